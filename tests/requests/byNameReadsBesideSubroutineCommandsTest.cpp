// A subroutine command is programmed into the isolated FPGA's interrupt
// configuration (0x170) over several operations on its map: the address,
// the command type, its flags and the go strobe. The configuration reads
// back other than it was written, so a by-name read of it from another
// session that lands between them would refresh the shadow and the strobe
// would send that: another type, which rewrites one of the board's
// error-response vectors. Several sessions read 0x170 by name while one
// session runs a subroutine on channel 2 again and again; every command
// must reach the board as it was programmed.
//
// To hit the gap every time, the layer's hook on the isolated map's lock
// holds the commanding thread each time it gives that lock back, as a
// kernel thread may be preempted there, until a reader has read 0x170.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device/IsolatedRegMaps.h"
#include "simboard/AccessLog.h"
#include "simboard/InterruptGenerator.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

const char* const kIsoMap = "TheQuillIsoFpgaRegMap_Ver2.1.0d19";
constexpr uint32_t kConfigId = 0x80000170u;  // the whole configuration register
constexpr uint32_t kChannel = 2;
constexpr uint32_t kSubroutineType = 4;
constexpr uint32_t kSubroutineFlags = 1;  // the flags the generator takes with type 4
constexpr uint32_t kCommands = 40;
constexpr uint32_t kReaders = 3;

class ByNameReadsBesideSubroutineCommandsTest : public ThreadedEnvelopeTest {
 protected:
  simboard::InterruptGenerator& generator() { return board.nisoFpga().isolatedSide().interruptGenerator(); }

  template <typename Fill>
  int32_t request(void* on, const char* name, Fill fill) {
    const tRequestRow& r = row(name);
    Exchange exchange = recordsFor(r);
    fill(exchange);
    send(on, r.code, exchange);
    return exchange.result != 0 ? exchange.result : statusOf(r, exchange);
  }
  int32_t readConfig(void* on, const std::string& name) {
    return request(on, "arm_read", [&](Exchange& e) {
      e.put<uint64_t>(0, address(name.data()));
      e.put<uint64_t>(8, name.size());
      e.put<uint32_t>(16, kConfigId);
    });
  }
  int32_t execute(uint32_t id) {
    return request(session, "harrow_executeSubroutine", [&](Exchange& e) {
      e.put<uint64_t>(0, uint64_t{1} << kChannel);
      e.put<uint32_t>(8, id);
      e.put<uint32_t>(12, 100000u);
    });
  }

  // An installed subroutine whose address vector 4 does not hold yet, so
  // that a run from a vector the command failed to program shows.
  bool pickSubroutine(uint32_t& id, uint32_t& at) {
    const tRequestRow& counted = row("harrow_getNumSubroutines");
    const Exchange count = call(session, counted);
    if (statusOf(counted, count) != 0) return false;
    const uint32_t n = count.get<uint32_t>(0);
    std::vector<uint32_t> ids(n);
    std::vector<uint32_t> addresses(n);
    if (request(session, "harrow_getSubroutines", [&](Exchange& e) {
          e.put<uint64_t>(0, address(ids.data()));
          e.put<uint64_t>(8, address(addresses.data()));
          e.put<uint32_t>(16, n);
        }) != 0) {
      return false;
    }
    for (uint32_t k = 0; k < n; ++k) {
      if (addresses[k] != generator().vector(kSubroutineType).address) {
        id = ids[k];
        at = addresses[k];
        return true;
      }
    }
    return false;
  }

  // The kernel mutex under the isolated FPGA map's lock.
  void* isoMapMutex() {
    return testsupport::kernelMutexOf(*device().getHardwareOwner()->getIsolatedRegMaps()->getIsoFpgaMap().getLock());
  }
};

TEST_F(ByNameReadsBesideSubroutineCommandsTest, EveryCommandReachesTheBoardAsProgrammed) {
  uint32_t id = 0;
  uint32_t expectedAddress = 0;
  ASSERT_TRUE(pickSubroutine(id, expectedAddress));
  const std::string name = kIsoMap;
  ASSERT_EQ(readConfig(session, name), 0);
  const simboard::InterruptGenerator::Vector responses[2] = {generator().vector(0), generator().vector(1)};
  ASSERT_TRUE(responses[0].programmed && responses[1].programmed) << "start-up configured both responses";
  generator().clearRuns();
  const size_t logStart = board.log().size();

  void* const lock = isoMapMutex();
  ASSERT_NE(lock, nullptr);
  static thread_local bool tCommanding = false;
  std::atomic<uint32_t> reads{0};
  std::atomic<bool> done{false};
  std::atomic<uint32_t> failedReads{0};
  bool readersKeptUp = true;  // the commanding thread alone writes it
  kalsim::setMutexHook(lock, [&](kalsim::MutexPoint point) {
    if (!tCommanding || point != kalsim::MutexPoint::kReleased) return;
    const uint32_t before = reads.load();
    readersKeptUp = testsupport::spinUntil([&] { return reads.load() > before; }) && readersKeptUp;
  });

  std::vector<void*> on;
  for (uint32_t r = 0; r < kReaders; ++r) on.push_back(open());
  std::vector<std::thread> readers;
  for (uint32_t r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, reader = on[r]] {
      while (!done.load()) {
        if (readConfig(reader, name) != 0) ++failedReads;
        ++reads;
      }
    });
  }
  uint32_t failedCommands = 0;
  std::thread commander([&] {
    tCommanding = true;
    for (uint32_t c = 0; c < kCommands; ++c) {
      if (execute(id) != 0) ++failedCommands;
    }
    tCommanding = false;
  });
  commander.join();
  kalsim::setMutexHook(nullptr, nullptr);
  done = true;
  for (std::thread& reader : readers) reader.join();

  EXPECT_TRUE(readersKeptUp) << "a reader did not read while the commanding thread stood aside";
  EXPECT_EQ(failedCommands, 0u);
  EXPECT_EQ(failedReads.load(), 0u);
  // Each go strobe the board saw carried type 4 with its flags.
  uint32_t issued = 0;
  uint32_t wrong = 0;
  for (size_t k = logStart; k < board.log().size(); ++k) {
    const simboard::Access& a = board.log().entries()[k];
    if (a.space != simboard::Space::kIsolated || a.direction != simboard::Direction::kWrite ||
        a.offset != simboard::InterruptGenerator::kConfigAddress ||
        (a.value & simboard::InterruptGenerator::kGoBit) == 0) {
      continue;
    }
    ++issued;
    if ((a.value & 7u) != kSubroutineType || (a.value >> 4 & 7u) != kSubroutineFlags) ++wrong;
  }
  EXPECT_EQ(issued, kCommands);
  EXPECT_EQ(wrong, 0u) << "commands that reached the board with another type or flags";
  ASSERT_EQ(generator().runs().size(), kCommands);
  uint32_t misdirected = 0;
  for (const simboard::InterruptGenerator::Run& run : generator().runs()) {
    if (run.channel != kChannel || run.type != kSubroutineType || run.address != expectedAddress) ++misdirected;
  }
  EXPECT_EQ(misdirected, 0u) << "runs from another vector or address";
  for (uint32_t t = 0; t < 2; ++t) {
    EXPECT_EQ(generator().vector(t).address, responses[t].address) << "error-response vector " << t;
    EXPECT_EQ(generator().vector(t).flags, responses[t].flags) << "error-response vector " << t;
  }
}

}  // namespace
}  // namespace requesttest
