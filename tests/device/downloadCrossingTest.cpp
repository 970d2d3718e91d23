// Two subroutine downloads on one board at once, as two sessions' requests
// make them: the first stops at a chosen point of its download while the
// second is let run on a thread of its own, as far as the driver lets it,
// then the first goes on. Whatever the point, the download that ends last
// wins whole: the local RAM holds its words, the driver lists its table,
// and every register the board runs a subroutine from (the vectors of
// types 0-4 as the board latched them, their address register 0x171 and
// the alarm macro 0x5C) points at its addresses or at the parking word,
// all read from the simulated board itself; and each caller's answer is
// true for what it did. Neither download's words or registers reach the
// board while the other's are on their way.
//
// The points are where the first download gives back one of the locks it
// takes on its road (the layer's mutex hooks, on the real clock): the
// isolated map's after its image's last word, the registrar's after its
// table, the interrupt generator's after each error response, and on a
// failure the generator's before the withdrawal and the registrar's once
// the table is withdrawn. The second is let run until it ends or waits for
// the local RAM; when it waits, the first goes on, and once the first
// gives the RAM back the second is let end.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "controllers/localRAMController/localRamLayout.h"
#include "controllers/subroutine/DefaultSubroutinePackage.h"
#include "device/startup/SequencerPreparation.h"
#include "kal/include/kalStandIn.h"
#include "tests/device/preparedBoard.h"
#include "tests/support/lockHooks.h"

namespace preparedtest {
namespace {

using vorlan_driver::SequencerPreparation;
using vorlan_driver::SubroutineRegistrar;

constexpr int64_t kLinkFault = code(0xBFFA4688u);
constexpr uint64_t kEndWord = 0x0C0D103200010000ull;
const uint32_t kParked = vorlan_driver::kNoTableAddress;

// The first download's thread.
thread_local bool tFirst = false;

// A package as its caller hands it over: the words tagged with its letter
// in their top byte; its table the board's own three subroutines (the two
// error responses and the alarm response) at words of its own, then
// subroutines of its own.
struct Package {
  char letter;
  std::vector<uint64_t> image;
  std::vector<uint32_t> ids;
  std::vector<uint32_t> addresses;
};

Package makePackage(char letter, uint32_t words, uint32_t base, uint32_t entries,
                    const vorlan_driver::subroutineIds::VariantIds& variant) {
  Package p{letter, {}, {variant.errorResponse[0], variant.errorResponse[1], variant.alarmResponse}, {}};
  for (uint32_t i = 0; i < words; ++i) p.image.push_back(uint64_t{static_cast<uint8_t>(letter)} << 56 | i);
  for (uint32_t i = 3; i < entries; ++i) p.ids.push_back(0x7E000000u + i);
  for (uint32_t i = 0; i < entries; ++i) p.addresses.push_back(base + i);
  return p;
}

enum class Point { kAfterImage, kAfterTable, kBetweenResponses, kBeforeMacro, kBeforeWithdrawal, kAfterWithdrawal };

class DownloadCrossing : public PreparedBoard {
 protected:
  DownloadCrossing()
      : first(*controllers, *iso, channelPointers.data(), *registrar, subsystem),
        second(*controllers, *iso, channelPointers.data(), *registrar, subsystem) {
    kalsim::useRealClock();
  }
  ~DownloadCrossing() override {
    kalsim::setMutexHook(nullptr, nullptr);
    side().observeWrites(nullptr);
    checker.afterCheck = nullptr;
    kalsim::useVirtualClock();
  }

  // The board as start-up leaves it: the built-in package, every region's
  // end word, the error responses and the macro on its table, and a vector
  // of each other type loaded by a run.
  void asStartupLeavesIt() {
    countOnly();
    tStatus status;
    vorlan_driver::DefaultSubroutinePackage builtIn;
    first.installSubroutinePackage(builtIn, status);
    first.writeChannelRegionEndWords(status);
    first.configureDefaultResponses(status);
    controllers->reloadAlarmMacro(status);
    controllers->interruptGenerator.issueSubroutine(0, 0x24EA160Bu, 2, status);
    controllers->interruptGenerator.issueAddress(0, vorlan_driver::getLocalRamChannelRegion(0).start, status);
    controllers->interruptGenerator.issueSubroutine(0, ids().channelStartup[0], 4, status);
    ASSERT_EQ(status.getCode(), 0);
  }

  // The kernel mutexes under the driver's locks on the download's road.
  void* ramMutex() {
    vorlan_driver::nKIVAPAL000::tVector<uint64_t> none;
    tStatus status;
    controllers->localRam.write(none, 0, status);
    return kalsim::lastMutexAcquiredOnThisThread();
  }
  void* registrarMutex() {
    tStatus status;
    registrar->getNumSubroutines(status);
    return kalsim::lastMutexAcquiredOnThisThread();
  }
  void* generatorMutex() {
    // The generator's lock is the one it holds around the registrar's and
    // the map's: the last one it gives back.
    tStatus status;
    controllers->interruptGenerator.issueToBoard(0, ids().errorResponse[0], status);
    return kalsim::lastMutexReleasedOnThisThread();
  }

  struct Outcome {
    int64_t first = 1;
    int64_t second = 1;
    bool reached = false;
    // Writes of the first download that reached the board after one of the
    // second's.
    uint64_t firstAfterSecond = 0;
  };

  // The first package's download on this thread, the second's let in at
  // the point; the first one fails its type-0 error response's strobe
  // (a link fault of one access) when `firstFails`.
  Outcome cross(const Package& a, const Package& b, Point point, bool firstFails) {
    void* const ram = ramMutex();
    void* const registrarLock = registrarMutex();
    void* const generator = generatorMutex();
    void* const isoMap = testsupport::kernelMutexOf(*iso->getLock());
    asStartupLeavesIt();
    for (uint32_t type = 0; type <= 4; ++type) vectorsBefore[type] = interrupts().vector(type).address;

    void* pointMutex = nullptr;
    uint32_t nth = 1;
    bool whenWithdrawn = false;
    switch (point) {
      case Point::kAfterImage:
        pointMutex = isoMap;
        nth = static_cast<uint32_t>(a.image.size());
        break;
      case Point::kAfterTable:
        pointMutex = registrarLock;
        break;
      case Point::kBetweenResponses:
      case Point::kBeforeWithdrawal:
        pointMutex = generator;
        break;
      case Point::kBeforeMacro:
        pointMutex = generator;
        nth = 2;
        break;
      case Point::kAfterWithdrawal:
        pointMutex = registrarLock;
        whenWithdrawn = true;
        break;
    }

    Outcome out;
    std::atomic<bool> secondWrote{false};
    std::atomic<uint64_t> firstAfterSecond{0};
    bool armed = false;
    side().observeWrites([&](uint32_t address, uint32_t) {
      if (!tFirst) {
        secondWrote = true;
        return;
      }
      if (secondWrote) ++firstAfterSecond;
      if (firstFails && !armed && address == 0x171) {
        armed = true;
        block.setErrorBit(kIsoWindow, true);
        checker.setCode(kLinkFault);
      }
    });
    checker.afterCheck = [this] {
      block.setErrorBit(kIsoWindow, false);
      checker.setCode(0);
    };

    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<int64_t> secondCode{1};
    std::thread secondThread;
    uint32_t seen = 0;
    bool looking = false;
    auto letTheSecondEnd = [&](kalsim::MutexPoint at) {
      if (!tFirst || at != kalsim::MutexPoint::kReleased) return;
      testsupport::spinUntil([&] { return ended.load(); });
    };
    kalsim::setMutexHook(pointMutex, [&](kalsim::MutexPoint at) {
      if (!tFirst || at != kalsim::MutexPoint::kReleased || looking || started) return;
      if (whenWithdrawn) {
        looking = true;
        const bool withdrawn = registrar->getTable() == SubroutineRegistrar::Table::kNone;
        looking = false;
        if (!withdrawn) return;
      } else if (++seen < nth) {
        return;
      }
      started = true;
      {
        kalsim::HostAllocations test;
        secondThread = std::thread([&] {
          tStatus status;
          second.downloadSubroutines(nullptr, pointer(b.image.data()), static_cast<uint32_t>(b.image.size()),
                                     pointer(b.ids.data()), pointer(b.addresses.data()),
                                     static_cast<uint32_t>(b.ids.size()), status);
          secondCode = status.getCode();
          ended = true;
        });
      }
      testsupport::spinUntil([&] { return ended.load() || kalsim::mutexWaiters(ram) > 0; });
      // Once the first gives the RAM back, the second may end.
      kalsim::setMutexHook(ram, letTheSecondEnd);
    });

    tFirst = true;
    tStatus status;
    first.downloadSubroutines(nullptr, pointer(a.image.data()), static_cast<uint32_t>(a.image.size()),
                              pointer(a.ids.data()), pointer(a.addresses.data()), static_cast<uint32_t>(a.ids.size()),
                              status);
    tFirst = false;
    kalsim::setMutexHook(nullptr, nullptr);
    out.first = status.getCode();
    out.reached = started;
    if (started) {
      EXPECT_TRUE(testsupport::spinUntil([&] { return ended.load(); })) << "the second download never ended";
      secondThread.join();
    }
    out.second = secondCode;
    out.firstAfterSecond = firstAfterSecond;
    side().observeWrites(nullptr);
    checker.afterCheck = nullptr;
    block.setErrorBit(kIsoWindow, false);
    checker.setCode(0);
    return out;
  }

  // The board and the list as the callers find them, in words: the
  // answers, the table listed, the RAM's words by package, each register.
  std::string describe(const Outcome& out, const Package& a, const Package& b) {
    std::ostringstream text;
    text << "answers " << out.first << " and " << out.second << "; ";
    vorlan_driver::nKIVAPAL000::tVector<uint32_t> ids;
    vorlan_driver::nKIVAPAL000::tVector<uint32_t> addresses;
    tStatus listed;
    registrar->getSubroutines(ids, addresses, listed);
    const std::vector<uint32_t> gotIds(ids.data(), ids.data() + ids.count());
    const std::vector<uint32_t> gotAddresses(addresses.data(), addresses.data() + addresses.count());
    if (gotIds.empty()) {
      text << "lists none; ";
    } else if (gotIds == a.ids && gotAddresses == a.addresses) {
      text << "lists " << a.letter << "'s " << a.ids.size() << "; ";
    } else if (gotIds == b.ids && gotAddresses == b.addresses) {
      text << "lists " << b.letter << "'s " << b.ids.size() << "; ";
    } else {
      text << "lists " << gotIds.size() << " of neither; ";
    }
    // The RAM's words as runs of one package's, up to the longer image.
    text << "RAM";
    const uint32_t span = static_cast<uint32_t>(a.image.size() > b.image.size() ? a.image.size() : b.image.size());
    char run = 0;
    uint32_t length = 0;
    auto endRun = [&] {
      if (length != 0) text << " " << run << "x" << length;
    };
    for (uint32_t w = 0; w < span; ++w) {
      const uint64_t word = ram().word(w);
      const bool ownWord = (word & 0x00FFFFFFFFFFFFFFull) == w;
      const char whose = ownWord && (word >> 56) == static_cast<uint8_t>(a.letter)   ? a.letter
                         : ownWord && (word >> 56) == static_cast<uint8_t>(b.letter) ? b.letter
                                                                                    : '?';
      if (whose != run) {
        endRun();
        run = whose;
        length = 0;
      }
      ++length;
    }
    endRun();
    const char* const names[] = {"type-0", "type-1", "alarm"};
    auto label = [&](uint32_t address) {
      if (address == kParked) return std::string("end word");
      for (const Package* p : {&a, &b}) {
        for (uint32_t i = 0; i < 3; ++i) {
          if (address == p->addresses[i]) return std::string(1, p->letter) + "'s " + names[i];
        }
      }
      std::ostringstream other;
      other << "0x" << std::hex << address;
      return other.str();
    };
    for (uint32_t type = 0; type <= 4; ++type) {
      text << "; vector " << type << " " << label(interrupts().vector(type).address);
    }
    text << "; 0x171 " << label(side().writeView(0x171)) << "; 0x5C " << label(side().writeView(0x05C));
    return text.str();
  }

  SequencerPreparation first;
  SequencerPreparation second;
  // The vectors as start-up left them, before the downloads.
  uint32_t vectorsBefore[5] = {};
};

// Two good packages, and a failing one crossed by a good one, at each
// point: the second ends last and wins whole; the failing one's answer is
// its fault, its withdrawal and parking touch nothing of the good one's.
TEST_F(DownloadCrossing, TheDownloadThatEndsLastWinsWholeAndEachAnswerIsTrue) {
  struct Case {
    const char* name;
    Point point;
    uint32_t secondWords;
    bool firstFails;
  };
  const Case cases[] = {
      {"after the first's image", Point::kAfterImage, 3000, false},
      {"after the first's table", Point::kAfterTable, 3000, false},
      {"between the first's error responses", Point::kBetweenResponses, 3000, false},
      {"before the first's alarm macro", Point::kBeforeMacro, 3000, false},
      {"after the first's image, the second shorter", Point::kAfterImage, 2000, false},
      {"after the first's table, the second shorter", Point::kAfterTable, 2000, false},
      {"between the first's error responses, the second shorter", Point::kBetweenResponses, 2000, false},
      {"before the first's alarm macro, the second shorter", Point::kBeforeMacro, 2000, false},
      {"a failing first, before its withdrawal", Point::kBeforeWithdrawal, 3000, true},
      {"a failing first, after its withdrawal", Point::kAfterWithdrawal, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Package a = makePackage('A', 3000, 0x100, 172, ids());
    const Package b = makePackage('B', c.secondWords, 0x300, 100, ids());
    const Outcome out = cross(a, b, c.point, c.firstFails);
    ASSERT_TRUE(out.reached) << "the first download never came to the point";
    // Neither download touched vectors 2-4; a failing one parked them.
    std::ostringstream expected;
    expected << "answers " << (c.firstFails ? kLinkFault : 0) << " and 0; lists B's 100; RAM B" << "x"
             << c.secondWords;
    if (c.secondWords < a.image.size()) expected << " Ax" << a.image.size() - c.secondWords;
    expected << "; vector 0 B's type-0; vector 1 B's type-1";
    if (c.firstFails) {
      expected << "; vector 2 end word; vector 3 end word; vector 4 end word";
    } else {
      for (uint32_t type = 2; type <= 4; ++type) {
        expected << "; vector " << type << " 0x" << std::hex << vectorsBefore[type] << std::dec;
      }
    }
    expected << "; 0x171 B's type-1; 0x5C B's alarm";
    EXPECT_EQ(describe(out, a, b), expected.str());
    EXPECT_EQ(out.firstAfterSecond, 0u) << "the first download's writes reached the board after the second's began";
    if (c.firstFails) {
      EXPECT_EQ(ram().word(kParked), kEndWord) << "the first one's parking word";
    }
  }
}

}  // namespace
}  // namespace preparedtest
