// The DMA channel and stream controllers over the simulated channel blocks,
// stream circuits and DMA engine; chains reach the engine through the fake
// IOMMU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "dma/memory/pinUserBuffer.h"
#include "dma/memory/tStandardDMAMap.h"
#include "dma/sgl/FiniteAndContinuousSGL.h"
#include "dma/stream/TarnDMAStreamController.h"
#include "simboard/DmaChannelBlock.h"
#include "simboard/DmaCompanionBlock.h"
#include "simboard/StreamCircuitBlock.h"
#include "tests/dma/DmaMemoryFixture.h"
#include "tests/simboard/BoardTestSupport.h"

using nKIVAPALS100::tStatus;
using simboard::Access;
using simboard::DmaChannelBlock;
using simboard::R;
using simboard::StreamCircuitBlock;
using simboard::W;
using tarntools::FiniteAndContinuousSGL;
using tarntools::TarnDMAStreamController;
using vorlan_driver::nKIVAPAL000::tPageList;
using vorlan_driver::nKIVAPAL000::tStandardDMAMap;

namespace {

using tSpace = vorlan_driver::nKIVAPAL000::tPCIMemorySpaceAccessorDebug<false>;
using tCircuitMap = tarntools::tStreamCircuitRegMapWithOffset<0u>;

// The unsigned literal goes through int32_t first, so widening to int64_t keeps the sign:
// 0xBFFA806E becomes -1074102162, not 3220865134. Without that cast the comparisons with getCode()
// would be against positive numbers.
constexpr int64_t kAlreadyStarted = static_cast<int32_t>(0xBFFA806Eu);
constexpr int64_t kCircuitStarted = static_cast<int32_t>(0xBFFA806Du);
constexpr int64_t kNotReady = static_cast<int32_t>(0xBFFA8079u);
// Shared by more than the stop wait: a start whose circuit does not raise its data path gives this
// code too, as the switch table below expects.
constexpr int64_t kStopTimedOut = static_cast<int32_t>(0xBFFA807Cu);

// A pinned, mapped user buffer of `size` bytes starting `offset` bytes into
// a page, filled with a pattern of its own.
struct UserBuffer {
  // Owns the memory that data points into. It must not be resized after construction, because
  // data, the page list and the mapping all refer to its present address.
  std::vector<uint8_t> storage;
  uint8_t* data;
  uint64_t size;
  tPageList pages{0, 0, nullptr};
  std::unique_ptr<tStandardDMAMap> map;

  // The 8192 spare bytes cover the alignment below, which skips up to 4095 bytes before offset is
  // added. fromDevice is 0 for buffers the engine reads and 1 for buffers it fills.
  UserBuffer(const vorlan_driver::nKIVAPAL000::tDMAConfiguration& configuration, uint64_t size, uint64_t offset,
             uint32_t fromDevice, uint8_t seed)
      : storage(size + offset + 8192), size(size) {
    // Rounds up to a page boundary, then steps into the page. With offset 300 the first page holds
    // 4096 - 300 = 3796 bytes of the buffer, so the chain begins with a partial page.
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t{4095}) + offset;
    // The narrowing cast wraps the pattern at 256. As 7 is odd, all 256 values appear before it
    // repeats, so a chunk moved from the wrong place within a page shows up, and different seeds
    // tell two buffers apart.
    for (uint64_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
    tStatus status;
    vorlan_driver::nKIVAPAL000::pinUserBuffer(reinterpret_cast<uintptr_t>(data), size, pages, status);
    map = std::make_unique<tStandardDMAMap>(configuration);
    map->map(pages, 0, size, fromDevice, status);
    EXPECT_EQ(status.getCode(), 0);
  }
  ~UserBuffer() { release(); }
  // The mapping goes before the page list it was made from. Clearing map lets a later call, such
  // as the destructor's, skip the unmap.
  void release() {
    if (map) map->unmap();
    map.reset();
    vorlan_driver::nKIVAPAL000::destroyPageList(pages);
  }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + size); }
};

// Board with one companion and six complete channels, each with its own simulated blocks, register
// maps, controllers and chains. Members are destroyed in reverse order of declaration, so the
// controllers go before the maps and address spaces they were built on.
struct DmaStreamTest : simboard::BoardTest, dmatest::DmaDevice {
  // The hardware switch test takes one channel per case, starting at 2, so its four cases use up
  // channels 2 to 5. A fifth case needs a larger count here, or it indexes past these arrays.
  static constexpr uint32_t kChannels = 6;
  tSpace companion;
  simboard::DmaCompanionBlock* companionBlock;
  DmaChannelBlock* blocks[kChannels];
  StreamCircuitBlock* circuits[kChannels];
  // Two per channel, the channel's then the circuit's. Each is held by pointer so that its address
  // stays put when the vector grows; the register maps are constructed from references to them.
  std::vector<std::unique_ptr<tSpace>> spaces;
  std::unique_ptr<TarnDMAStreamController::tChannelMap> channelMaps[kChannels];
  std::unique_ptr<tCircuitMap> circuitMaps[kChannels];
  std::unique_ptr<TarnDMAStreamController::tStreamCircuit> circuitControllers[kChannels];
  std::unique_ptr<TarnDMAStreamController> controllers[kChannels];
  std::unique_ptr<FiniteAndContinuousSGL> lists[kChannels];

  DmaStreamTest() : companion(board.bar0Address() + simboard::DmaCompanionBlock::kBar0Offset, 0x8000) {
    // The companion has to be on the board before the controllers below are built, because their
    // constructors read it to find their channel's block.
    companionBlock =
        &board.addBlock(simboard::DmaCompanionBlock::kBar0Offset, std::make_unique<simboard::DmaCompanionBlock>());
    for (uint32_t c = 0; c < kChannels; ++c) {
      blocks[c] = &board.addBlock(DmaChannelBlock::bar0Offset(c), std::make_unique<DmaChannelBlock>(c));
      circuits[c] = &board.addBlock(StreamCircuitBlock::bar0Offset(c), std::make_unique<StreamCircuitBlock>());
      spaces.push_back(std::make_unique<tSpace>(board.bar0Address() + DmaChannelBlock::bar0Offset(c), 0x100));
      channelMaps[c] = std::make_unique<TarnDMAStreamController::tChannelMap>(*spaces.back());
      spaces.push_back(std::make_unique<tSpace>(board.bar0Address() + StreamCircuitBlock::bar0Offset(c), 0x938));
      circuitMaps[c] = std::make_unique<tCircuitMap>(*spaces.back());
      circuitControllers[c] = std::make_unique<TarnDMAStreamController::tStreamCircuit>(*circuitMaps[c]);
      tStatus status;
      controllers[c] = std::make_unique<TarnDMAStreamController>(companion, *channelMaps[c], *circuitControllers[c],
                                                                 c, status);
      EXPECT_EQ(status.getCode(), 0);
      lists[c] = std::make_unique<FiniteAndContinuousSGL>(true);
      lists[c]->finite().initialize(configuration, 4096, status);
      lists[c]->continuous().initialize(configuration, 4096, status);
    }
    // Drops the accesses made by the six constructions, which read the companion and reset their
    // channels.
    board.clearAccessLog();
  }
  // Frees the chains while the simulated kernel still has its state. Left to member destruction,
  // they would go after this body, and so after the reset.
  ~DmaStreamTest() override {
    for (auto& list : lists) list.reset();
    kalsim::reset();
  }

  // The access log records offsets from the start of BAR0, so the expected traces need a block's
  // register offsets translated to that base.
  static uint64_t channelAt(uint32_t c, uint64_t offset) { return DmaChannelBlock::bar0Offset(c) + offset; }
  static uint64_t circuitAt(uint32_t c, uint64_t offset) { return StreamCircuitBlock::bar0Offset(c) + offset; }

  // Commit comes first because start hands the engine the address of the chain's first link. One
  // status passes through both calls, so a caller checks once for either failure.
  void commitAndStart(uint32_t c, tStatus& status, bool flag = true) {
    lists[c]->commit(status);
    controllers[c]->start(*lists[c], flag, status);
  }
};

TEST_F(DmaStreamTest, ConstructionResetsTheChannelAtTheBlockTheCompanionNames) {
  tStatus status;
  // The controller lives just inside the lambda, so the trace covers its destruction as well and
  // shows that this adds no register access.
  const std::vector<Access> seen = logOf([&](tStatus& s) {
    TarnDMAStreamController controller(companion, *channelMaps[1], *circuitControllers[1], 1, s);
    EXPECT_EQ(controller.getBlockAddress(), board.bar0Address() + DmaChannelBlock::bar0Offset(1));
    EXPECT_EQ(controller.getBlockSize(), 0x100u);
  });
  const uint64_t companionAt = simboard::DmaCompanionBlock::kBar0Offset;
  // The two reads locate the block: the first block at 0x4000 plus one block of 0x100 puts channel
  // 1 at 0x4100 in the companion's window. The reset writes come after them, so a failed lookup
  // can end construction before anything is written.
  EXPECT_EQ(seen, (std::vector<Access>{R(companionAt + 0xC, 32, 0x8C000), R(companionAt + 0x1C, 32, 0x4000),
                                       W(channelAt(1, 0x54), 32, 1), W(channelAt(1, 0x58), 32, 2),
                                       W(channelAt(1, 0x54), 32, 2)}));
  EXPECT_EQ(blocks[1]->readSide(DmaChannelBlock::kStatusOffset), DmaChannelBlock::kStatusStopped);
}

TEST_F(DmaStreamTest, StartAndStopRegisterTraces) {
  UserBuffer buffer(configuration, 3000, 0, 0, 1);
  tStatus status;
  lists[1]->finite().addSGL(*buffer.map, status);
  lists[1]->commit(status);
  const auto first = lists[1]->finite().getFirstLink();
  // Order matters here: the first link's address is in place before the channel is started, and
  // the status read must show 0x4000 before the first circuit write. The circuit is switched on
  // last and then read until its data path shows 0x100.
  EXPECT_EQ(logOf([&](tStatus& s) { controllers[1]->start(*lists[1], false, s); }),
            (std::vector<Access>{W(channelAt(1, 0x48), 64, first.busAddress), W(channelAt(1, 0x50), 32, 32),
                                 W(channelAt(1, 0x58), 32, 5), R(channelAt(1, 0x60), 32, 0x4000),
                                 W(circuitAt(1, 0x800), 32, 4), W(circuitAt(1, 0x800), 32, 2),
                                 W(circuitAt(1, 0x800), 32, 0x100), R(circuitAt(1, 0x800), 32, 0x100)}));
  EXPECT_TRUE(controllers[1]->isStarted());
  EXPECT_EQ(circuits[1]->mode(), 2u);
  // The reverse of start: the circuit is shut down and its 0x400 awaited before the channel gets
  // its stop, and the final read waits for the stopped status 0x8000.
  EXPECT_EQ(logOf([&](tStatus& s) { controllers[1]->stop(s); }),
            (std::vector<Access>{R(circuitAt(1, 0x800), 32, 0x100), W(circuitAt(1, 0x800), 32, 0x200),
                                 R(circuitAt(1, 0x800), 32, 0x400), W(channelAt(1, 0x58), 32, 2),
                                 R(channelAt(1, 0x60), 32, 0x8000)}));
  EXPECT_FALSE(controllers[1]->isStarted());
  EXPECT_FALSE(circuitControllers[1]->isStarted());
  // A channel that is not started: the circuit is left alone while its data
  // path is off, and the DMA registers are not touched.
  EXPECT_EQ(logOf([&](tStatus& s) { controllers[1]->stop(s); }),
            (std::vector<Access>{R(circuitAt(1, 0x800), 32, 0x400)}));
}

TEST_F(DmaStreamTest, AStopBitInAnInterruptStatusEndsTheStartedState) {
  tStatus status;
  // A bare bus address with no buffer behind it. That is enough here because the test does not run
  // the engine, so nothing is fetched from 0x1000.
  lists[0]->continuous().addAddress(0x1000, 64, status, false);
  commitAndStart(0, status);
  // 0x4000 is the ready status that start waits for, not a stop, so the started state must survive
  // it.
  controllers[0]->onInterrupt(0x4000);
  EXPECT_TRUE(controllers[0]->isStarted());
  controllers[0]->onInterrupt(0x08000000);
  EXPECT_FALSE(controllers[0]->isStarted());
  // Unlike stop, deactivate writes the channel's stop even though the controller no longer counts
  // as started, and it does not read the status to wait for the result.
  EXPECT_EQ(logOf([&](tStatus&) { controllers[0]->deactivate(); }),
            (std::vector<Access>{W(channelAt(0, 0x58), 32, 2)}));
}

TEST_F(DmaStreamTest, SecondStartWritesNothing) {
  tStatus status;
  lists[0]->continuous().addAddress(0x1000, 64, status, false);
  commitAndStart(0, status);
  ASSERT_EQ(status.getCode(), 0);
  // The second argument of logOf is the status code the call must end with. The empty log shows
  // the refusal comes before any register access, so the running chain's link address is not
  // overwritten.
  EXPECT_TRUE(logOf([&](tStatus& s) { controllers[0]->start(*lists[0], true, s); }, kAlreadyStarted).empty());
}

TEST_F(DmaStreamTest, EveryHardwareSwitchGivesItsCode) {
  struct Case {
    const char* name;
    void (*arm)(DmaChannelBlock&, StreamCircuitBlock&);
    int64_t startCode;
    int64_t stopCode;
    bool startedAfterStop;
  };
  // startedAfterStop follows the DMA channel, not the circuit. In the last case the circuit's
  // reset times out, yet stop still goes on to halt the channel: the error is reported and the
  // started state ends. When the engine itself does not stop, the state must stay.
  const Case cases[] = {
      {"engine never ready", [](DmaChannelBlock& b, StreamCircuitBlock&) { b.setNeverReady(true); }, kNotReady, 0,
       false},
      {"engine never stops", [](DmaChannelBlock& b, StreamCircuitBlock&) { b.setNeverStops(true); }, 0, kStopTimedOut,
       true},
      {"data path never enabled",
       [](DmaChannelBlock&, StreamCircuitBlock& s) { s.setDataTransferEnableNeverRises(true); }, kStopTimedOut, 0,
       false},
      {"circuit reset never completes",
       [](DmaChannelBlock&, StreamCircuitBlock& s) { s.setResetCompleteNeverRises(true); }, 0, kStopTimedOut, false},
  };
  // One channel per case, so no switch outlives its case.
  uint32_t channel = 2;
  for (const Case& c : cases) {
    c.arm(*blocks[channel], *circuits[channel]);
    tStatus start;
    lists[channel]->continuous().addAddress(0x1000, 64, start, false);
    commitAndStart(channel, start);
    EXPECT_EQ(start.getCode(), c.startCode) << c.name;
    // A fresh status, so that the code of a failed start cannot be taken for the result of the
    // stop.
    tStatus stop;
    controllers[channel]->stop(stop);
    EXPECT_EQ(stop.getCode(), c.stopCode) << c.name;
    EXPECT_EQ(controllers[channel]->isStarted(), c.startedAfterStop) << c.name;
    if (c.startedAfterStop) {
      tStatus again;
      EXPECT_TRUE(logOf([&](tStatus& s) { controllers[channel]->start(*lists[channel], true, s); }, kAlreadyStarted)
                      .empty())
          << c.name;
    }
    ++channel;
  }
}

// A channel reset the engine does not answer with the stopped status (it
// goes on with the fetches it has in flight) leaves the channel started:
// its chains may still be walked, so it cannot be started again, nor its
// chains freed, until a wait sees the engine stop.
TEST_F(DmaStreamTest, AResetTheEngineDoesNotAnswerLeavesTheChannelStarted) {
  // A real mapped buffer is needed, since the engine goes on moving data into it while it drains.
  // Being a local of the test, it outlives the drain.
  UserBuffer buffer(configuration, 3 * 4096, 0, 1, 0);
  tStatus status;
  lists[0]->continuous().addSGL(*buffer.map, status);
  commitAndStart(0, status);
  ASSERT_EQ(status.getCode(), 0);
  // Many more steps than one wait reads the status.
  blocks[0]->setStopDrain(1000);
  tStatus reset;
  controllers[0]->resetAndWait(reset);
  EXPECT_EQ(reset.getCode(), kStopTimedOut);
  EXPECT_TRUE(blocks[0]->isRunning());
  EXPECT_TRUE(controllers[0]->isStarted()) << "the wait saw nothing";
  EXPECT_TRUE(logOf([&](tStatus& s) { controllers[0]->start(*lists[0], true, s); }, kAlreadyStarted).empty());

  while (blocks[0]->isDraining()) blocks[0]->run(4096);
  tStatus again;
  // The engine has finished draining, so this second wait finds the stopped status and can end the
  // started state that the first one had to leave.
  controllers[0]->resetAndWait(again);
  EXPECT_EQ(again.getCode(), 0);
  EXPECT_FALSE(controllers[0]->isStarted());
  EXPECT_TRUE(blocks[0]->faults().empty());
}

TEST_F(DmaStreamTest, ACircuitThatDroppedItsDataPathCanBeStartedAgain) {
  tStatus status;
  lists[0]->continuous().addAddress(0x1000, 64, status, false);
  commitAndStart(0, status);
  // The circuit turns its data path off by itself, so stop finds it already down. Stop must clear
  // the circuit controller's started state all the same, or the next start would fail with
  // kCircuitStarted.
  circuits[0]->dropDataTransferEnable();
  controllers[0]->stop(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(circuitControllers[0]->isStarted());
  controllers[0]->start(*lists[0], true, status);
  EXPECT_EQ(status.getCode(), 0) << "not " << kCircuitStarted;
  tStatus twice;
  // Calls the circuit controller directly. Through the stream controller the refusal would be
  // kAlreadyStarted, and the circuit's own check would not be reached.
  circuitControllers[0]->start(true, twice);
  EXPECT_EQ(twice.getCode(), kCircuitStarted);
}

TEST_F(DmaStreamTest, ThresholdCreditAndCount) {
  UserBuffer buffer(configuration, 4 * 4096, 0, 1, 3);
  tStatus status;
  lists[0]->continuous().addSGL(*buffer.map, status);
  commitAndStart(0, status);
  // The 64-bit threshold is written before the command that puts it into effect, so the engine
  // does not act on an old value.
  EXPECT_EQ(logOf([&](tStatus& s) { controllers[0]->setThreshold(10000, s); }),
            (std::vector<Access>{W(channelAt(0, 0x90), 64, 10000), W(channelAt(0, 0x58), 32, 0x2000000)}));
  // A read-modify-write that adds one bit: 2 | 0x2000000 = 0x2000002. The 2 left by the channel
  // reset must survive. The repeated call below makes no access, not even a read, so the
  // controller remembers that the interrupt is on.
  EXPECT_EQ(logOf([&](tStatus&) { controllers[0]->enableThresholdInterrupt(); }),
            (std::vector<Access>{R(channelAt(0, 0x54), 32, 2), W(channelAt(0, 0x54), 32, 0x2000002)}));
  EXPECT_TRUE(logOf([&](tStatus&) { controllers[0]->enableThresholdInterrupt(); }).empty());
  std::vector<uint32_t> notified;
  blocks[0]->onNotification([&](uint32_t channel) { notified.push_back(channel); });
  EXPECT_EQ(blocks[0]->run(9999), 9999u);
  EXPECT_TRUE(notified.empty());
  // The count goes from 9999 to 14999 and passes 10000 inside this run, which gives the single
  // notification. The 50000 bytes after it give none, because the threshold has to be set again
  // first.
  EXPECT_EQ(blocks[0]->run(5000), 5000u);
  EXPECT_EQ(notified, (std::vector<uint32_t>{0}));
  EXPECT_EQ(blocks[0]->run(50000), 50000u);
  EXPECT_EQ(blocks[0]->thresholdNotifications(), 1u) << "armed once, notified once";
  // 9999 + 5000 + 50000 = 64999, nearly four passes over the 16384-byte buffer: the count runs on
  // across loops instead of starting over. It is fetched in one 64-bit read, so its halves cannot
  // come from different moments.
  EXPECT_EQ(logOf([&](tStatus& s) { EXPECT_EQ(controllers[0]->getTransferCount(s), 64999u); }),
            (std::vector<Access>{R(channelAt(0, 0xA0), 64, 64999)}));
  EXPECT_EQ(logOf([&](tStatus& s) { controllers[0]->addCredit(0x1234, s); }),
            (std::vector<Access>{W(circuitAt(0, 0x810), 32, 0x1234)}));
  // The largest credit a 32-bit write can carry. The total, 0x100001233, no longer fits in 32
  // bits, which is why the expected sum is formed in 64.
  controllers[0]->addCredit(0xFFFFFFFF, status);
  EXPECT_EQ(circuits[0]->creditTotal(), 0x1234ull + 0xFFFFFFFF);
  EXPECT_EQ(logOf([&](tStatus&) { controllers[0]->disableThresholdInterrupt(); }),
            (std::vector<Access>{R(channelAt(0, 0x54), 32, 0x2000002), W(channelAt(0, 0x54), 32, 2)}));
}

TEST_F(DmaStreamTest, CommittedChainMovesExactlyItsBytesToTheDevice) {
  // 4096-byte links, and 512-byte links of which a page-sized block holds eight.
  kalsim::fragmentUserBuffers(true);
  for (const uint32_t channel : {1u, 3u}) {
    const uint32_t linkSize = channel == 1 ? 4096 : 512;
    tStatus status;
    lists[channel]->finite().initialize(configuration, linkSize, status);
    // Starts 300 bytes into a page and so touches 3 pages; the second buffer touches 49. The
    // smaller link size needs a second link for them, so the engine also has to follow a link from
    // one block of entries to the next.
    UserBuffer first(configuration, 10000, 300, 0, 11);
    UserBuffer second(configuration, 200000, 0, 0, 99);
    lists[channel]->finite().addSGL(*first.map, status);
    lists[channel]->finite().addSGL(*second.map, status);
    commitAndStart(channel, status);
    ASSERT_EQ(status.getCode(), 0);
    EXPECT_EQ(lists[channel]->finite().countLinks(), channel == 1 ? 1u : 2u);
    // Stops 2345 bytes into the second buffer. The next run must resume there and deliver the
    // remaining 197655 bytes, with none lost or repeated at the break.
    EXPECT_EQ(blocks[channel]->run(12345), 12345u);
    EXPECT_EQ(blocks[channel]->run(1u << 30), 210000u - 12345);
    EXPECT_EQ(blocks[channel]->run(1u << 30), 0u);
    EXPECT_TRUE(blocks[channel]->atEndOfChain()) << "the open end of a finite chain idles the engine";
    std::vector<uint8_t> expected = first.bytes();
    const std::vector<uint8_t> more = second.bytes();
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(blocks[channel]->sink(), expected);
    EXPECT_EQ(controllers[channel]->getTransferCount(status), 210000u);
    EXPECT_TRUE(blocks[channel]->faults().empty());
    // Both buffers are unmapped at the end of this iteration, so the channel has to be stopped
    // first.
    controllers[channel]->stop(status);
    EXPECT_EQ(status.getCode(), 0);
  }
}

TEST_F(DmaStreamTest, LoopFillsTheBufferFromTheDeviceAgainAndAgain) {
  UserBuffer buffer(configuration, 3 * 4096 + 100, 0, 1, 0);
  tStatus status;
  lists[0]->continuous().addSGL(*buffer.map, status);
  commitAndStart(0, status);
  uint64_t n = 0;
  blocks[0]->setSource([](uint64_t index) { return static_cast<uint8_t>(index * 13 + 5); });
  EXPECT_EQ(blocks[0]->run(200 * buffer.size), 200 * buffer.size) << "a loop never ends";
  EXPECT_EQ(blocks[0]->transferCount(), 200 * buffer.size);
  // The loop holds the buffer many times over; the last pass wrote it whole.
  n = 199 * buffer.size;
  // Byte i of the last pass is stream byte 199 * 12388 + i. From one pass to the next the pattern
  // shifts by 12388 * 13 mod 256 = 20, so bytes left over from the pass before would not match.
  for (uint64_t i = 0; i < buffer.size; ++i) ASSERT_EQ(buffer.data[i], static_cast<uint8_t>((n + i) * 13 + 5)) << i;
  EXPECT_EQ(blocks[0]->linkInterrupts(), 0u) << "the second link, which carries the interrupt flag, was never finished";
}

TEST_F(DmaStreamTest, MemoryTheDeviceCannotReachIsADmaFault) {
  // Unmapped before the engine read it.
  UserBuffer buffer(configuration, 8192, 0, 0, 5);
  tStatus status;
  lists[1]->finite().addSGL(*buffer.map, status);
  commitAndStart(1, status);
  // The committed chain still holds the old bus addresses, so the engine finds out when it
  // fetches. The buffer's destructor unmaps a second time.
  buffer.map->unmap();
  EXPECT_EQ(blocks[1]->run(8192), 0u);
  ASSERT_EQ(blocks[1]->faults().size(), 1u);
  EXPECT_EQ(blocks[1]->readSide(DmaChannelBlock::kStatusOffset), DmaChannelBlock::kStatusFault);
  EXPECT_EQ(blocks[1]->transferCount(), 0u);
  controllers[1]->stop(status);
  EXPECT_EQ(status.getCode(), 0) << "a fault stop ends the stop wait";
  EXPECT_FALSE(controllers[1]->isStarted());

  // An address beyond a 32-bit device mask.
  UserBuffer high(configuration, 4096, 0, 1, 5);
  lists[0]->finite().addSGL(*high.map, status);
  commitAndStart(0, status);
  // Narrowed after the buffer was mapped and the channel started, so both succeed and the fault
  // comes from the engine's own access.
  nKIVKAL220_pciSetDMAMask(function->handle(), 0xFFFFFFFFull);
  EXPECT_EQ(blocks[0]->run(4096), 0u);
  EXPECT_EQ(blocks[0]->faults().size(), 1u);
}

TEST_F(DmaStreamTest, CleanupStopsTheChannelAndKeepsTheFirstError) {
  tStatus status;
  lists[0]->continuous().addAddress(0x1000, 64, status, false);
  commitAndStart(0, status);
  blocks[0]->setNeverStops(true);
  tStatus cleanup;
  // Stands for an error met before the cleanup. The stop inside the cleanup times out, but its
  // code must not replace this one.
  vorlanSetCode(cleanup, -52013);
  controllers[0]->getCleanupOperation().cleanup(cleanup);
  EXPECT_EQ(cleanup.getCode(), -52013);
  EXPECT_TRUE(blocks[0]->isRunning() || controllers[0]->isStarted());
  blocks[0]->setNeverStops(false);
  tStatus clean;
  // The failed attempt left the channel started, so the cleanup can be repeated and stops it once
  // the engine responds.
  controllers[0]->getCleanupOperation().cleanup(clean);
  EXPECT_EQ(clean.getCode(), 0);
  EXPECT_FALSE(controllers[0]->isStarted());
}

// A companion whose answers place a channel's block outside its window
// (all ones: a board gone from the bus) gives no block, and nothing is
// written anywhere.
TEST_F(DmaStreamTest, ABlockOutsideTheCompanionsWindowIsNoBlock) {
  struct Answer {
    const char* what;
    uint32_t coredr;
    uint32_t first;
    bool builds;
  };
  // With 0x100 blocks, channel 1 starts 0x100 after the first. From 0x7F00 that is 0x8000, just
  // outside the 0x8000-byte window; from 0x7E00 it is 0x7F00, and the block ends exactly at the
  // edge, which is accepted. A 32 KiB stride puts channel 1 at 0x8000 even when the first block is
  // at 0.
  const Answer answers[] = {
      {"the board's own", 0x8C000, 0x4000, true},
      {"all ones", 0xFFFFFFFFu, 0xFFFFFFFFu, false},
      {"channel 1 past the window's end", 0x8C000, 0x8000 - 0x100, false},
      {"channel 1 ends at the window's end", 0x8C000, 0x8000 - 0x200, true},
      {"a stride of 32 KiB", 0xFC000, 0, false},
  };
  // The last block the window holds.
  board.plainRegisters(simboard::DmaCompanionBlock::kBar0Offset + 0x7F00, 0x100);
  for (const Answer& a : answers) {
    SCOPED_TRACE(a.what);
    companionBlock->poke(0xC, 32, a.coredr);
    companionBlock->poke(0x1C, 32, a.first);
    const std::vector<Access> seen = logOf(
        [&](tStatus& s) {
          TarnDMAStreamController controller(companion, *channelMaps[1], *circuitControllers[1], 1, s);
          if (!a.builds) {
            EXPECT_EQ(controller.getBlockSize(), 0u);
          }
        },
        a.builds ? 0 : -52020);
    // Reading the companion is allowed in every case; what tells them apart is the reset writes,
    // which must be there exactly when the block was accepted.
    const bool wrote = std::any_of(seen.begin(), seen.end(),
                                   [](const Access& access) { return access.direction == simboard::Direction::kWrite; });
    EXPECT_EQ(wrote, a.builds);
  }
}

TEST_F(DmaStreamTest, ConstructionFailures) {
  kalsim::failMutexCreation(1);
  tStatus noMutex;
  TarnDMAStreamController withoutMutex(companion, *channelMaps[0], *circuitControllers[0], 0, noMutex);
  EXPECT_EQ(noMutex.getCode(), -52000);
  tStatus later;
  // A controller whose construction failed can still be called: stop reports the construction
  // error again, and the count reads as 0.
  withoutMutex.stop(later);
  EXPECT_EQ(later.getCode(), -52000);
  EXPECT_EQ(withoutMutex.getTransferCount(later), 0u);
  tStatus wide;
  board.clearAccessLog();
  // One more than the largest 32-bit channel number. Cut down to 32 bits it would become 0 and
  // pass for channel 0, so it has to be refused at its full width.
  TarnDMAStreamController tooWide(companion, *channelMaps[0], *circuitControllers[0], 1ull << 32, wide);
  EXPECT_EQ(wide.getCode(), -52003);
  EXPECT_EQ(tooWide.getChannel(), 0u);
}

}  // namespace
