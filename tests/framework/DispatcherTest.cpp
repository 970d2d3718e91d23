/*
 * Publishes small fake objects by name in a real dispatcher and checks what lookups, removals and
 * listings answer. A name may carry a version, as in Tarn_Ver23.3.0f121, and the status code tells
 * a match (0) and a warning that still hands over the object (240000) from a refusal (negative).
 * The first fixture builds a fresh dispatcher for each test, counts live allocations and mutexes
 * before it, and compares them once it is destroyed. The second fixture publishes two names on top
 * of that and looks them up through names held in user memory, where the copy can fail before the
 * lookup begins.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/kivregitools/Dispatcher.h"
#include "framework/kivregitools/WrapperDispatcher.h"
#include "kal/include/kalStandIn.h"
#include "tests/support/allocationFailures.h"
#include "platform/containers/tString.h"
#include "platform/cppRuntime/cppRunTime.h"

using nKIVAPALS100::tStatus;
using vorlan_driver::nKIVAPAL000::tEventDescriptor;
using vorlan_driver::nKIVAPAL000::tMutex;
using vorlan_driver::nKIVAPAL000::tString;

namespace {

// Anything published by name answers its two version texts.
struct FakeMap {
  // The newest version the object offers; a lookup that asks for a later one still gets the
  // object, with the warning 240000.
  const char* version;
  // The lower end of the accepted range; a lookup that asks for anything older is refused with
  // -240000.
  const char* oldest;
  const char* getVersion() const { return version; }
  const char* getOldestCompatibleVersion() const { return oldest; }
};

// A type published without versions, whatever it might answer.
struct FakeWindow {
  // A well-formed version, so that a dispatcher which did ask the object would accept it and
  // register the type as versioned.
  const char* getVersion() const { return "9.9.9d9"; }
  const char* getOldestCompatibleVersion() const { return "9.9.9d9"; }
};

}  // namespace

// The specialization stands outside the unnamed namespace because C++ wants it in a namespace that
// encloses the primary template's. It must also come before the first use of a dispatcher for
// FakeWindow, which would otherwise instantiate the general traits.
template <>
struct kivregitools::RegisteredObjectTraits<FakeWindow> : kivregitools::UnversionedObjectTraits<FakeWindow> {};

namespace {

using MapDispatcher = kivregitools::Dispatcher<FakeMap, kivregitools::WrapperDispatcher>;
using MapWrapper = kivregitools::RegistrationWrapper<FakeMap>;

// The request descriptor is only passed through to the user-buffer copy.
const tEventDescriptor& someRequest() {
  // Static storage keeps the returned reference valid after the function returns. The tests
  // themselves read nothing from these bytes.
  alignas(16) static unsigned char bytes[64];
  return *reinterpret_cast<const tEventDescriptor*>(bytes);
}

class DispatcherTest : public ::testing::Test {
 protected:
  // The counts are taken before the dispatcher is built, so its own storage is part of what
  // TearDown expects to be given back.
  void SetUp() override {
    kalsim::reset();
    vorlan_driver::nKIVAPAL000::initializeRunTime();
    // The stand-in's own registry of bad user ranges allocates through the
    // same counter; give it its room before counting.
    kalsim::markUserRangeBad(nullptr, 0);
    kalsim::clearBadUserRanges();
    liveAllocations_ = kalsim::liveAllocations();
    liveMutexes_ = kalsim::liveMutexes();
    dispatcher_ = std::make_unique<MapDispatcher>();
  }
  // The dispatcher has to go before the counts are compared, and the run time is finalized last. A
  // test that already destroyed the dispatcher itself is fine here, as resetting an empty
  // unique_ptr does nothing.
  void TearDown() override {
    dispatcher_.reset();
    EXPECT_EQ(kalsim::liveAllocations(), liveAllocations_) << "a dispatcher leaves nothing behind";
    EXPECT_EQ(kalsim::liveMutexes(), liveMutexes_);
    vorlan_driver::nKIVAPAL000::finalizeRunTime();
  }

  // Takes the map by reference because the tests compare addresses: a lookup must give back this
  // very object. A failed ASSERT here leaves this helper but does not stop the calling test.
  void publish(const char* name, FakeMap& map) {
    tStatus status;
    dispatcher_->add(name, map, status);
    ASSERT_EQ(status.getCode(), 0) << name;
  }

  FakeMap* lookUp(const char* name, int64_t expectedCode) {
    // Starts from a marker address that is not null and is never dereferenced, so a null result
    // proves that the failed lookup cleared the pointer itself.
    FakeMap* object = reinterpret_cast<FakeMap*>(0x1);
    tStatus status;
    dispatcher_->getRegistration(name, &object, status, nullptr);
    EXPECT_EQ(status.getCode(), expectedCode) << name;
    return object;
  }

  std::string list() {
    tString text;
    tStatus status;
    dispatcher_->getRegistrationList(text, status);
    EXPECT_EQ(status.getCode(), 0);
    // The returned std::string is built while the local text still exists, so the caller gets its
    // own copy.
    return text.text();
  }

  std::unique_ptr<MapDispatcher> dispatcher_;
  // Both texts are equal, so exactly one version matches without a warning: f122 warns and f120 is
  // refused.
  FakeMap tarn_{"23.3.0f121", "23.3.0f121"};
  // A real range: 2.0.0d0, 2.5.0b3 and 3.0.0d0 all match with code 0.
  FakeMap ranged_{"3.0.0d0", "2.0.0d0"};
  FakeMap unversioned_{"", nullptr};
  uint64_t liveAllocations_ = 0;
  uint64_t liveMutexes_ = 0;
};

TEST_F(DispatcherTest, LookupNamesWithAndWithoutVersions) {
  publish("Tarn", tarn_);
  publish("Ranged", ranged_);
  publish("flashWindow", unversioned_);
  // A versioned object needs a version (-240023), an unversioned one refuses it (-240022), and an
  // unknown name answers -240024. The first _Ver ends the name: with it doubled, the rest no
  // longer parses and answers -240008, whereas a split at the last one would have looked for an
  // unknown name. 1.15.15f16383 is a valid version and so is refused as too old (-240000), not as
  // out of range like 256.0.0d0 (-240026). Names match whole and by case, so Tar, TarnX and tarn
  // all miss.
  struct Case {
    const char* name;
    int64_t code;
    FakeMap* object;
  } const cases[] = {
      {"Tarn", -240023, nullptr},
      {"Tarn_Ver23.3.0f121", 0, &tarn_},
      {"Tarn_Ver", -240023, nullptr},
      {"Tarn_Ver23.3.0f122", 240000, &tarn_},
      {"Tarn_Ver23.3.0f120", -240000, nullptr},
      {"Tarn_Ver23.3.0", -240008, nullptr},
      {"Tarn_Ver256.0.0d0", -240026, nullptr},
      {"Tarn_Ver23.3.0f121_Ver23.3.0f121", -240008, nullptr},
      {"Ranged_Ver2.0.0d0", 0, &ranged_},
      {"Ranged_Ver2.5.0b3", 0, &ranged_},
      {"Ranged_Ver1.15.15f16383", -240000, nullptr},
      {"Ranged_Ver3.0.0d1", 240000, &ranged_},
      {"flashWindow", 0, &unversioned_},
      {"flashWindow_Ver", 0, &unversioned_},
      {"flashWindow_Ver1.0.0d0", -240022, nullptr},
      {"tarn_Ver23.3.0f121", -240024, nullptr},
      {"Tar_Ver23.3.0f121", -240024, nullptr},
      {"Tarn _Ver23.3.0f121", -240024, nullptr},
      {"TarnX", -240024, nullptr},
      {"", -240024, nullptr},
      {"_Ver1.0.0d0", -240024, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookUp(c.name, c.code), c.object) << c.name;
  }
}

TEST_F(DispatcherTest, LookupHandsOverTheRegistrationsMutexUnlocked) {
  publish("Tarn", tarn_);
  publish("DO", ranged_);
  // Asking for the wrapper instead of the object gives the registration itself, whose own mutex
  // the handed-over pointer can be compared with.
  MapWrapper* wrappers[2] = {};
  const char* const names[2] = {"Tarn_Ver23.3.0f121", "DO_Ver3.0.0d0"};
  for (int i = 0; i < 2; ++i) {
    tStatus status;
    tMutex* mutex = nullptr;
    dispatcher_->getRegistration(names[i], &wrappers[i], status, &mutex);
    ASSERT_EQ(status.getCode(), 0);
    ASSERT_NE(wrappers[i], nullptr);
    EXPECT_EQ(mutex, &wrappers[i]->getMutex());
    // Depth 0 means that the lookup did not leave the mutex locked; locking it is up to the
    // caller.
    EXPECT_EQ(mutex->getDepth(), 0u);
  }
  EXPECT_NE(&wrappers[0]->getMutex(), &wrappers[1]->getMutex()) << "each registration has its own mutex";
  EXPECT_TRUE(wrappers[0]->getSupportsVersioning());
  EXPECT_EQ(wrappers[0]->getObject(), &tarn_);

  tStatus status;
  tMutex* mutex = nullptr;
  FakeMap* object = nullptr;
  dispatcher_->getRegistration("Tarn_Ver23.3.0f122", &object, status, &mutex);
  EXPECT_EQ(status.getCode(), 240000);
  EXPECT_EQ(object, &tarn_);
  EXPECT_EQ(mutex, &wrappers[0]->getMutex()) << "a warning still hands over the mutex";

  // A fresh status, since the one above still holds the warning 240000 and the code checked must
  // be this lookup's own.
  tStatus failed;
  // Unlike the object pointer, which a failed lookup by name sets to null, the mutex pointer is
  // not written at all; the marker address shows it.
  tMutex* untouched = reinterpret_cast<tMutex*>(0x1);
  dispatcher_->getRegistration("Tarn", &object, failed, &untouched);
  EXPECT_EQ(failed.getCode(), -240023);
  EXPECT_EQ(untouched, reinterpret_cast<tMutex*>(0x1)) << "a failed lookup hands over no mutex";
}

TEST_F(DispatcherTest, UnversionedTypesIgnoreWhatTheObjectAnswers) {
  // Local to the test, so it is destroyed before TearDown compares the counts.
  kivregitools::WrapperDispatcher<FakeWindow> windows;
  FakeWindow window;
  tStatus status;
  windows.add("flashWindow", window, status);
  FakeWindow* found = nullptr;
  windows.getRegistration("flashWindow", &found, status, nullptr);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(found, &window);
  // Asks for exactly the version the object would answer. Had the dispatcher read it, this would
  // succeed with 0; the traits make it -240022 instead.
  windows.getRegistration("flashWindow_Ver9.9.9d9", &found, status, nullptr);
  EXPECT_EQ(status.getCode(), -240022);
  EXPECT_EQ(found, nullptr);
}

TEST_F(DispatcherTest, SameNameTwiceFirstIsFoundAndRemovedFirst) {
  // Same version as tarn_, so nothing but the order of publication can decide which of the two a
  // lookup finds.
  FakeMap second{"23.3.0f121", "23.3.0f121"};
  publish("Tarn", tarn_);
  publish("Tarn", second);
  EXPECT_EQ(lookUp("Tarn_Ver23.3.0f121", 0), &tarn_);
  tStatus status;
  // The return value is null even when the removal succeeds, so the status is what tells success
  // from an unknown name.
  EXPECT_EQ(dispatcher_->remove("Tarn", status), nullptr);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(lookUp("Tarn_Ver23.3.0f121", 0), &second);
  dispatcher_->remove("Tarn", status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 0u);
  // Both registrations are gone by now, so the third removal of the same name finds nothing and
  // answers -240024.
  dispatcher_->remove("Tarn", status);
  EXPECT_EQ(status.getCode(), -240024);
}

TEST_F(DispatcherTest, RemovalKeepsTheOrderOfTheOthers) {
  FakeMap maps[4] = {tarn_, tarn_, tarn_, tarn_};
  publish("A", maps[0]);
  publish("B", maps[1]);
  publish("C", maps[2]);
  publish("D", maps[3]);
  EXPECT_EQ(dispatcher_->remove("B"), nullptr) << "the wrapper dispatcher deletes, never hands back";
  EXPECT_EQ(list(), "A\tC\tD");
  // The overload without a status has no way to report an unknown name; the list must simply stay
  // as it was.
  EXPECT_EQ(dispatcher_->remove("nothing"), nullptr);
  EXPECT_EQ(list(), "A\tC\tD");
}

TEST_F(DispatcherTest, RemovalWithdrawsWhateverTheStatusHolds) {
  publish("Tarn", tarn_);
  tStatus status;
  // add and getRegistration do nothing when they are given an error, but a removal still runs. It
  // also keeps the earlier code instead of replacing it with its own result.
  status.setCode(-52007, "c", "f", 1);
  dispatcher_->remove("Tarn", status);
  EXPECT_EQ(status.getCode(), -52007);
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 0u);
  EXPECT_EQ(kalsim::liveMutexes(), liveMutexes_);
}

TEST_F(DispatcherTest, NullNamesAndBuffersAreRefused) {
  publish("Tarn", tarn_);
  tStatus add;
  dispatcher_->add(nullptr, tarn_, add);
  EXPECT_EQ(add.getCode(), -240031);
  tStatus remove;
  dispatcher_->remove(nullptr, remove);
  EXPECT_EQ(remove.getCode(), -240031);
  EXPECT_EQ(dispatcher_->remove(nullptr), nullptr);
  // The helper returns null here, so the object pointer is cleared for a null name too.
  EXPECT_EQ(lookUp(nullptr, -240031), nullptr);
  tStatus names;
  dispatcher_->getRegistrationNames(nullptr, names);
  EXPECT_EQ(names.getCode(), -240031);
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 1u);
}

TEST_F(DispatcherTest, AnErrorOnEntryPublishesAndFindsNothing) {
  publish("Tarn", tarn_);
  // Counts allocation calls, not live blocks: a block that was allocated and freed again would
  // leave the live count unchanged and go unnoticed.
  const uint64_t calls = kalsim::allocationCallsOnThisThread();
  tStatus status;
  status.setCode(-52007, "c", "f", 1);
  dispatcher_->add("DO", ranged_, status);
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 1u);
  EXPECT_EQ(kalsim::allocationCallsOnThisThread(), calls);
  // Starts as a valid but wrong object, so the null below shows that the lookup clears the pointer
  // even when it enters with an error. The overload for user memory leaves it untouched in that
  // case.
  FakeMap* object = &ranged_;
  dispatcher_->getRegistration("Tarn_Ver23.3.0f121", &object, status, nullptr);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(status.getCode(), -52007);
}

TEST_F(DispatcherTest, MalformedVersionTextsPublishNothing) {
  // Either text can spoil the registration: the first case lacks the letter and number in the
  // version, the second has an unknown letter in the oldest version, and the third has a 16 where
  // 15 is still accepted.
  struct Case {
    FakeMap map;
    int64_t code;
  } cases[] = {
      {{"2.1.0", "2.1.0d19"}, -240008},
      {{"2.1.0d19", "2.1.0x19"}, -240008},
      {{"2.16.0d19", "2.1.0d19"}, -240026},
  };
  for (Case& c : cases) {
    const uint64_t liveAllocations = kalsim::liveAllocations();
    tStatus status;
    dispatcher_->add("Bad", c.map, status);
    const int64_t code = status.getCode();
    // Whatever was built before the text was refused must be freed again by the time add returns.
    EXPECT_EQ(kalsim::liveAllocations(), liveAllocations) << c.map.version << " " << c.map.oldest;
    EXPECT_EQ(code, c.code) << c.map.version << " " << c.map.oldest;
    EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 0u);
    EXPECT_EQ(kalsim::liveMutexes(), liveMutexes_);
  }
}

TEST_F(DispatcherTest, AnyFailedAllocationLeavesNoHalfRegistration) {
  // Four entries fill the list's first block, so publishing a fifth also
  // needs a larger list.
  FakeMap maps[4] = {tarn_, tarn_, tarn_, tarn_};
  // The temporary string dies at the end of this statement, so the dispatcher must keep its own
  // copy of the name, which the list below then reads.
  for (int i = 0; i < 4; ++i) publish(("M" + std::to_string(i)).c_str(), maps[i]);
  const std::string before = list();
  const uint64_t liveAllocations = kalsim::liveAllocations();
  const uint64_t liveMutexes = kalsim::liveMutexes();
  // The callback runs once for each allocation that add makes, with that one failing, and once
  // more with none failing. Every failed run must restore the earlier state, as the next one
  // starts from it; the last run really publishes Triggers, which the lookup at the end relies on.
  const uint32_t failures = testsupport::forEveryAllocationFailure([&](testsupport::AllocationFailure& failure) {
    tStatus status;
    dispatcher_->add("Triggers", ranged_, status);
    // Disarmed before any check, because list() and the assertions may allocate and must not run
    // into the injected failure.
    failure.disarm();
    if (!failure.hit()) {
      EXPECT_EQ(status.getCode(), 0);
      return;
    }
    const uint32_t nth = failure.nth();
    EXPECT_EQ(status.getCode(), -52000) << nth;
    EXPECT_EQ(list(), before) << nth;
    EXPECT_EQ(kalsim::liveAllocations(), liveAllocations) << nth;
    EXPECT_EQ(kalsim::liveMutexes(), liveMutexes) << nth;
  });
  EXPECT_EQ(failures, 3u) << "wrapper, name copy, larger list (the kernel mutex is the layer's)";
  EXPECT_EQ(lookUp("Triggers_Ver3.0.0d0", 0), &ranged_);
}

TEST_F(DispatcherTest, AFailedKernelMutexPublishesNothing) {
  const uint64_t liveAllocations = kalsim::liveAllocations();
  // The mutex fails for a reason other than memory, yet add answers the same -52000 and must free
  // what it had already allocated.
  kalsim::failMutexCreation(1);
  tStatus status;
  dispatcher_->add("Tarn", tarn_, status);
  EXPECT_EQ(kalsim::liveAllocations(), liveAllocations);
  EXPECT_EQ(status.getCode(), -52000);
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 0u);
}

TEST_F(DispatcherTest, ListingJoinsNamesWithTabs) {
  publish("DO", ranged_);
  publish("Triggers", tarn_);
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 2u);
  EXPECT_EQ(list(), "DO\tTriggers");
  // DO, a tab and Triggers make 2 + 1 + 8 = 11 characters; the size also counts the terminating
  // NUL, hence 12.
  EXPECT_EQ(dispatcher_->getSizeOfRegistrationList(), 12u);

  publish("", unversioned_);
  publish("Tarn", tarn_);
  EXPECT_EQ(list(), "DO\tTriggers\tTarn") << "empty names add nothing";
  EXPECT_EQ(dispatcher_->getSizeOfRegistrationList(), list().size() + 1);

  tString text;
  tStatus status;
  text.append("stale", status);
  // Set after the append, which takes the same status and has to succeed for there to be stale
  // text to empty.
  status.setCode(-52007, "c", "f", 1);
  dispatcher_->getRegistrationList(text, status);
  EXPECT_EQ(text.length(), 0u) << "emptied even when the status holds an error";

  tString fresh;
  tStatus growth;
  // Fails the second allocation made while joining. The text keeps what was appended until then,
  // so a caller has to check the status before taking the list as complete.
  kalsim::failAllocationOnThisThread(2);
  dispatcher_->getRegistrationList(fresh, growth);
  // Disarmed before the text is copied into a std::string, which may allocate.
  kalsim::failAllocationOnThisThread(0);
  EXPECT_EQ(growth.getCode(), -52000);
  const std::string partial = fresh.text();
  EXPECT_EQ(partial, "DO\t") << "names stop at the failed append";
}

TEST_F(DispatcherTest, AnEmptyDispatcherListsNothing) {
  EXPECT_EQ(dispatcher_->getNumberOfRegistrations(), 0u);
  // An empty list still needs one byte for its NUL.
  EXPECT_EQ(dispatcher_->getSizeOfRegistrationList(), 1u);
  EXPECT_EQ(list(), "");
  char buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
  tStatus status;
  dispatcher_->getRegistrationNames(buffer, status);
  EXPECT_EQ(status.getCode(), 0);
  for (char c : buffer) EXPECT_EQ(c, 0x5A);
}

TEST_F(DispatcherTest, NamesGoIntoSixtyFourByteSlots) {
  const std::string exactly64(64, 'x');
  const std::string longer(70, 'y');
  publish("DO", ranged_);
  publish(exactly64.c_str(), tarn_);
  publish(longer.c_str(), tarn_);
  publish("Triggers", tarn_);
  // Four slots of 64 bytes plus 8 guard bytes, all prefilled so that every byte the call does not
  // write can be recognised.
  std::vector<char> buffer(64 * dispatcher_->getNumberOfRegistrations() + 8, 0x5A);
  tStatus status;
  dispatcher_->getRegistrationNames(buffer.data(), status);
  ASSERT_EQ(status.getCode(), 0);
  EXPECT_EQ(std::string(buffer.data(), 3), std::string("DO\0", 3));
  EXPECT_EQ(buffer[3], 0x5A) << "the rest of a slot is not written";
  EXPECT_EQ(buffer[63], 0x5A);
  EXPECT_EQ(std::string(buffer.data() + 64, 64), exactly64) << "a full slot has no terminator";
  // The 70-character name is cut to 64 and has no NUL either, so a reader must stop at the slot's
  // end or run into the next name.
  EXPECT_EQ(std::string(buffer.data() + 128, 64), longer.substr(0, 64));
  EXPECT_EQ(std::string(buffer.data() + 192, 9), std::string("Triggers\0", 9));
  // Triggers and its NUL take bytes 192 to 200; the rest of the last slot and the guard bytes, 201
  // to 263, must be unwritten.
  for (size_t i = 192 + 9; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0x5A) << i;
}

TEST_F(DispatcherTest, DestructionWithdrawsEveryRegistration) {
  FakeMap same = tarn_;
  publish("Tarn", tarn_);
  publish("Tarn", same);
  publish("", unversioned_);
  publish("DO", ranged_);
  // Shows that registrations do hold mutexes, without which the equal counts after the destruction
  // would prove nothing.
  EXPECT_GT(kalsim::liveMutexes(), liveMutexes_);
  dispatcher_.reset();
  EXPECT_EQ(kalsim::liveMutexes(), liveMutexes_);
  EXPECT_EQ(kalsim::liveAllocations(), liveAllocations_);
  EXPECT_STREQ(tarn_.version, "23.3.0f121") << "objects are left alone";
}

// ---- names in user memory

class UserNameTest : public DispatcherTest {
 protected:
  void SetUp() override {
    // Must come first, as it creates the dispatcher that the two publications go to.
    DispatcherTest::SetUp();
    publish("Tarn", tarn_);
    publish("flashWindow", unversioned_);
  }

  // Takes the object pointer by reference so that the caller chooses its starting value and can
  // see whether the lookup wrote it.
  int64_t lookUpUser(const void* name, uint64_t length, FakeMap*& object, tMutex** mutex = nullptr) {
    tStatus status;
    dispatcher_->getRegistration(someRequest(), const_cast<void*>(name), length, &object, status, mutex);
    return status.getCode();
  }

  // Tells two kinds of failure apart: when the name never got as far as the lookup the pointer
  // keeps this value, and when the lookup itself fails it becomes null. It is never dereferenced.
  FakeMap* const kUntouched = reinterpret_cast<FakeMap*>(0x1);
};

TEST_F(UserNameTest, NamesAreCopiedAndLookedUp) {
  // The length and a NUL both bound the name: 11 bytes of flashWindowXYZ give flashWindow, and so
  // do 16 bytes in which a NUL follows the eleventh. After the copy, the codes are those of a
  // lookup by kernel string.
  struct Case {
    std::string bytes;
    uint64_t length;
    int64_t code;
    FakeMap* object;
  } const cases[] = {
      {"Tarn_Ver23.3.0f121", 18, 0, &tarn_},
      {"Tarn_Ver23.3.0f122", 18, 240000, &tarn_},
      {"Tarn", 4, -240023, nullptr},
      {"flashWindowXYZ", 11, 0, &unversioned_},
      {std::string("flashWindow\0junk", 16), 16, 0, &unversioned_},
      {"flashWindow_Ver1.0.0d0", 22, -240022, nullptr},
      {"flash", 5, -240024, nullptr},
      {"", 0, -240024, nullptr},
  };
  for (const Case& c : cases) {
    FakeMap* object = kUntouched;
    const uint64_t liveAllocations = kalsim::liveAllocations();
    const int64_t code = lookUpUser(c.bytes.data(), c.length, object);
    EXPECT_EQ(kalsim::liveAllocations(), liveAllocations) << "the copy is freed: " << c.bytes;
    EXPECT_EQ(code, c.code) << c.bytes;
    EXPECT_EQ(object, c.object) << c.bytes;
  }
}

TEST_F(UserNameTest, AFailedCopyLeavesTheObjectUntouched) {
  const std::string name = "Tarn_Ver23.3.0f121";
  // One bad byte, the V at index 5 of 18, is enough to fail the whole copy. The lookup answers its
  // own -52006, not the code given for the range.
  kalsim::markUserRangeBad(name.data() + 5, 1, -51101);
  FakeMap* object = kUntouched;
  tMutex* mutex = nullptr;
  EXPECT_EQ(lookUpUser(name.data(), name.size(), object, &mutex), -52006);
  EXPECT_EQ(object, kUntouched);
  EXPECT_EQ(mutex, nullptr);

  // As a kernel's layer answers it: user memory the copy cannot reach.
  EXPECT_EQ(lookUpUser(nullptr, 4, object), -52001) << "a null user pointer fails in the copy";
  EXPECT_EQ(object, kUntouched);
}

// The length sizes the kernel's copy of the name: past the longest name
// taken, it is refused before anything is allocated or copied. As a
// kernel's allocator would, the layer refuses large blocks, so a length that
// got through fails instead of taking the machine's memory.
TEST_F(UserNameTest, LengthsPastTheLongestNameAreRefusedBeforeAllocating) {
  const std::string name = "Tarn_Ver23.3.0f121";
  const uint64_t longest = MapDispatcher::kMaximumUserNameLength;
  // Values at which careless arithmetic would wrap: adding one for the NUL turns UINT64_MAX into
  // 0, and so does UINT32_MAX in 32 bits, while UINT32_MAX + 1 cut to 32 bits is already 0. The
  // last is the first length past the limit.
  for (uint64_t length : {UINT64_MAX, UINT64_MAX - 1, uint64_t{UINT32_MAX} + 1, uint64_t{UINT32_MAX}, longest + 1}) {
    const uint64_t allocations = kalsim::allocationCallsOnThisThread();
    const uint64_t copies = kalsim::userCopies();
    FakeMap* object = kUntouched;
    kalsim::refuseAllocationsAboveOnThisThread(1u << 20);
    const int64_t code = lookUpUser(name.data(), length, object);
    kalsim::refuseAllocationsAboveOnThisThread(0);
    EXPECT_EQ(code, -52005) << length;
    EXPECT_EQ(object, kUntouched);
    EXPECT_EQ(kalsim::allocationCallsOnThisThread(), allocations) << length;
    EXPECT_EQ(kalsim::userCopies(), copies) << length;
  }
  // A caller's buffer of the longest length, the name and its NUL first:
  // a copy of that length is a small block.
  ASSERT_LT(longest, uint64_t{1} << 20);
  std::string buffer(longest, 'x');
  // Copies the name with its NUL, 19 bytes, over the start. The x characters behind it must not
  // become part of the name.
  buffer.replace(0, name.size() + 1, name.c_str(), name.size() + 1);
  FakeMap* object = kUntouched;
  EXPECT_EQ(lookUpUser(buffer.data(), buffer.size(), object), 0);
  EXPECT_EQ(object, &tarn_);
}

TEST_F(UserNameTest, ShortNamesAreCopiedToTheStackAndLongOnesToTheHeap) {
  const std::string name = "Tarn_Ver23.3.0f121";
  const uint64_t allocations = kalsim::allocationCallsOnThisThread();
  FakeMap* object = nullptr;
  EXPECT_EQ(lookUpUser(name.data(), name.size(), object), 0);
  EXPECT_EQ(object, &tarn_);
  EXPECT_EQ(kalsim::allocationCallsOnThisThread(), allocations) << "a lookup by a short name allocates nothing";

  // 255 characters and the NUL still fit; one more goes to the heap.
  for (uint64_t length : {255u, 256u}) {
    const std::string longName = "Tarn" + std::string(length - 4, 'x');
    const uint64_t before = kalsim::allocationCallsOnThisThread();
    const uint64_t live = kalsim::liveAllocations();
    EXPECT_EQ(lookUpUser(longName.data(), longName.size(), object), -240024) << length;
    // With 255 characters the NUL is the 256th byte and the count stays; 256 characters need 257
    // bytes and cost exactly one allocation.
    EXPECT_EQ(kalsim::allocationCallsOnThisThread(), before + (length == 256u ? 1u : 0u)) << length;
    EXPECT_EQ(kalsim::liveAllocations(), live) << "the copy is freed";
  }

  const std::string longName = "Tarn" + std::string(300, 'x');
  const uint64_t copies = kalsim::userCopies();
  kalsim::failAllocationOnThisThread(1);
  object = kUntouched;
  EXPECT_EQ(lookUpUser(longName.data(), longName.size(), object), -52000);
  kalsim::failAllocationOnThisThread(0);
  EXPECT_EQ(object, kUntouched);
  // The heap block is obtained before user memory is read, so a failed allocation leaves the copy
  // count unchanged.
  EXPECT_EQ(kalsim::userCopies(), copies);
}

TEST_F(UserNameTest, AnErrorOnEntryCopiesNothing) {
  const std::string name = "Tarn_Ver23.3.0f121";
  const uint64_t allocations = kalsim::allocationCallsOnThisThread();
  tStatus status;
  status.setCode(-52007, "c", "f", 1);
  FakeMap* object = kUntouched;
  dispatcher_->getRegistration(someRequest(), const_cast<char*>(name.data()), name.size(), &object, status, nullptr);
  EXPECT_EQ(status.getCode(), -52007);
  // Neither the lookup nor the copy ran, so the pointer keeps its marker instead of becoming null.
  EXPECT_EQ(object, kUntouched);
  EXPECT_EQ(kalsim::allocationCallsOnThisThread(), allocations);
}

}  // namespace
