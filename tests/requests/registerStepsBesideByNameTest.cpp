// Registers that go out together are one step of their map, so another
// session's by-name access of the same registers lands before or after them,
// never in between:
// - a word of the sequencer's local RAM: its high half (0x052), its low half
//   (0x053) and the address (0x050) whose write commits them. A by-name
//   write of the read address (0x051), which loads another word into the
//   halves, or of a half, would otherwise change what is committed.
// - an isolated register reached through access window 24: the data and
//   the address-and-type write that starts the access, or the start of a
//   read and the read of its data. A by-name write of the window's data
//   register (a register of the non-isolated map), or one of its address
//   register that starts another read, would otherwise ride on the access.
//
// To hit the gap every time, the layer's hook on the map's lock holds the
// stepping thread each time it gives that lock back, as a kernel thread may
// be preempted there, until the other session has had one more request
// served.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "controllers/localRAMController/localRamLayout.h"
#include "device/IsolatedRegMaps.h"
#include "device/NonIsolatedRegMaps.h"
#include "simboard/AccessLog.h"
#include "simboard/IsolatedRegisterSpace.h"
#include "simboard/SequencerLocalRam.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

const char* const kIsoMap = "TheQuillIsoFpgaRegMap_Ver2.1.0d19";
const char* const kNisoMap = "TheQuillNisoFpgaRegMap_Ver2.1.0d19";
// Whole-register IDs: the isolated FPGA's scratch register and the local
// RAM's read address and high half; window 24's address and write-data
// registers in the non-isolated map.
constexpr uint32_t kScratchId = 0x80000003u;
constexpr uint32_t kRamReadAddressId = 0x80000051u;
constexpr uint32_t kRamHighId = 0x80000052u;
constexpr uint32_t kWindowAddressId = 0x80000384u;
constexpr uint32_t kWindowWriteDataId = 0x80000388u;
constexpr uint32_t kWindowReadBit = 1u << 16;
constexpr uint32_t kIsoFpgaWindow = 24;
constexpr uint32_t kScratchAddress = 0x003;

constexpr uint32_t kChannel = 2;
constexpr uint32_t kPutWords = 8;
constexpr uint32_t kPuts = 12;
constexpr uint32_t kAccesses = 30;

class RegisterStepsBesideByNameTest : public ThreadedEnvelopeTest {
 protected:
  simboard::IsolatedRegisterSpace& side() { return board.nisoFpga().isolatedSide(); }
  vorlan_driver::QuillHelper& owner() { return *device().getHardwareOwner(); }

  int32_t writeByName(void* on, const std::string& map, uint32_t id, uint32_t value) {
    return request(on, "arm_write", [&](Exchange& e) {
      e.put<uint64_t>(0, address(map.data()));
      e.put<uint64_t>(8, map.size());
      e.put<uint32_t>(16, id);
      e.put<uint32_t>(20, value);
      e.put<uint8_t>(24, 1);
    });
  }
  int32_t readByName(void* on, const std::string& map, uint32_t id, uint32_t& value) {
    Exchange answer;
    const int32_t code = request(
        on, "arm_read",
        [&](Exchange& e) {
          e.put<uint64_t>(0, address(map.data()));
          e.put<uint64_t>(8, map.size());
          e.put<uint32_t>(16, id);
        },
        &answer);
    value = answer.get<uint32_t>(0);
    return code;
  }

  struct Outcome {
    bool otherKeptUp;
    uint32_t otherFailures;
  };
  // Runs `steps` on a thread whose every release of `lock` waits until
  // `other` has had one more request served; `other` runs on a session of
  // its own, round after round, until the steps are done.
  template <typename Steps, typename Other>
  Outcome interleave(void* lock, Steps steps, Other other) {
    static thread_local bool tStepping = false;
    std::atomic<uint32_t> served{0};
    std::atomic<uint32_t> failures{0};
    std::atomic<bool> done{false};
    bool keptUp = true;  // the stepping thread alone writes it
    kalsim::setMutexHook(lock, [&](kalsim::MutexPoint point) {
      if (!tStepping || point != kalsim::MutexPoint::kReleased) return;
      const uint32_t before = served.load();
      keptUp = testsupport::spinUntil([&] { return served.load() > before; }) && keptUp;
    });
    void* const on = open();
    std::thread otherThread([&] {
      for (uint32_t round = 0; !done.load(); ++round) {
        if (other(on, round) != 0) ++failures;
        ++served;
      }
    });
    std::thread stepping([&] {
      tStepping = true;
      steps();
      tStepping = false;
    });
    stepping.join();
    kalsim::setMutexHook(nullptr, nullptr);
    done = true;
    otherThread.join();
    return Outcome{keptUp, failures.load()};
  }

  void* isoMapMutex() { return testsupport::kernelMutexOf(*owner().getIsolatedRegMaps()->getIsoFpgaMap().getLock()); }
  void* nisoMapMutex() {
    return testsupport::kernelMutexOf(*owner().getNonIsolatedRegMaps()->getFpgaMap().getLock());
  }

  // The writes of the isolated scratch register through window 24 that the
  // board's isolated side took since the log held `from` entries.
  std::vector<uint32_t> scratchWritesSince(size_t from) {
    std::vector<uint32_t> values;
    for (size_t k = from; k < board.log().size(); ++k) {
      const simboard::Access& a = board.log().entries()[k];
      if (a.space == simboard::Space::kIsolated && a.via == kIsoFpgaWindow && a.offset == kScratchAddress &&
          a.direction == simboard::Direction::kWrite) {
        values.push_back(static_cast<uint32_t>(a.value));
      }
    }
    return values;
  }
};

TEST_F(RegisterStepsBesideByNameTest, EveryPutWordReachesTheLocalRamAsSent) {
  ASSERT_EQ(request(session, "kdut_reserveResources", [](Exchange& e) { e.put<uint64_t>(0, uint64_t{1} << kChannel); }),
            0);
  const std::string iso = kIsoMap;
  const uint32_t first = vorlan_driver::getLocalRamChannelRegion(kChannel).trailerAddress() - kPutWords;
  const simboard::SequencerLocalRam& ram = side().localRam();
  uint32_t failedPuts = 0;
  uint32_t wrongWords = 0;
  std::vector<uint64_t> words(kPutWords);
  const Outcome outcome = interleave(
      isoMapMutex(),
      [&] {
        for (uint32_t put = 0; put < kPuts; ++put) {
          for (uint32_t w = 0; w < kPutWords; ++w) words[w] = uint64_t{0xC0DE0000u + put} << 32 | (0x5EED0000u + w);
          if (request(session, "vorlan_putInLocalRAMCommandFIFOAndExecute", [&](Exchange& e) {
                e.put<uint64_t>(0, uint64_t{1} << kChannel);
                e.put<uint64_t>(8, address(words.data()));
                e.put<uint32_t>(16, kPutWords);
              }) != 0) {
            ++failedPuts;
          }
          for (uint32_t w = 0; w < kPutWords; ++w) {
            if (ram.word(first + w) != words[w]) ++wrongWords;
          }
        }
      },
      [&](void* on, uint32_t round) {
        // Another session reads word 0 by name (its read address first),
        // or writes a half.
        return round % 2 == 0 ? writeByName(on, iso, kRamReadAddressId, 0)
                              : writeByName(on, iso, kRamHighId, 0xBAD0BAD0u);
      });
  EXPECT_TRUE(outcome.otherKeptUp) << "the other session was not served while the putting thread stood aside";
  EXPECT_EQ(outcome.otherFailures, 0u);
  EXPECT_EQ(failedPuts, 0u);
  EXPECT_EQ(wrongWords, 0u) << "of " << kPuts * kPutWords << " words put";
}

TEST_F(RegisterStepsBesideByNameTest, EveryIsolatedWriteCarriesItsOwnData) {
  const std::string iso = kIsoMap;
  const std::string niso = kNisoMap;
  const size_t logStart = board.log().size();
  std::vector<uint32_t> sent;
  uint32_t failedWrites = 0;
  const Outcome outcome = interleave(
      nisoMapMutex(),
      [&] {
        for (uint32_t k = 0; k < kAccesses; ++k) {
          sent.push_back(0x5C000000u + k);
          if (writeByName(session, iso, kScratchId, sent.back()) != 0) ++failedWrites;
        }
      },
      [&](void* on, uint32_t round) { return writeByName(on, niso, kWindowWriteDataId, 0xBAD00000u + round); });
  EXPECT_TRUE(outcome.otherKeptUp) << "the other session was not served while the writing thread stood aside";
  EXPECT_EQ(outcome.otherFailures, 0u);
  EXPECT_EQ(failedWrites, 0u);
  EXPECT_EQ(scratchWritesSince(logStart), sent) << "what the isolated side took, write by write";
}

TEST_F(RegisterStepsBesideByNameTest, EveryIsolatedReadAnswersItsOwnRegister) {
  const std::string iso = kIsoMap;
  const std::string niso = kNisoMap;
  constexpr uint32_t kScratch = 0x5C5C5C5Cu;
  side().poke(kScratchAddress, kScratch);
  uint32_t failedReads = 0;
  uint32_t wrongAnswers = 0;
  const Outcome outcome = interleave(
      nisoMapMutex(),
      [&] {
        for (uint32_t k = 0; k < kAccesses; ++k) {
          uint32_t value = 0;
          if (readByName(session, iso, kScratchId, value) != 0) ++failedReads;
          if (value != kScratch) ++wrongAnswers;
        }
      },
      // Another session starts a read of the signature through the window.
      [&](void* on, uint32_t) {
        return writeByName(on, niso, kWindowAddressId,
                           kWindowReadBit | simboard::IsolatedRegisterSpace::kSignatureAddress);
      });
  EXPECT_TRUE(outcome.otherKeptUp) << "the other session was not served while the reading thread stood aside";
  EXPECT_EQ(outcome.otherFailures, 0u);
  EXPECT_EQ(failedReads, 0u);
  EXPECT_EQ(wrongAnswers, 0u) << "of " << kAccesses << " reads";
}

}  // namespace
}  // namespace requesttest
