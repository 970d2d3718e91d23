// The device's DMA side on the whole simulated board: the 48 channel sets
// over the non-isolated maps and the isolated channel maps, the interrupt
// path, the waits and the dispatcher, driven the way the DMA requests drive
// them, with a session's cleanup composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceDMA.h"
#include "device/NonIsolatedRegMaps.h"
#include "device/frontEndAccessors/QuillChannelBaseAddressCalculator.h"
#include "device/frontEndAccessors/WindowedFrontEndAccessor.h"
#include "dma/addressing/configureDMAAddressing.h"
#include "framework/armki/ARMDispatcher.h"
#include "framework/frontEndAccessors/ChannelBasedFrontEndAccessor.h"
#include "framework/kdut/CleanupOperationComposite.h"
#include "kal/include/kalDma.h"
#include "kal/include/kalPci.h"
#include "kal/include/kalStandIn.h"
#include "platform/cppRuntime/cppRunTime.h"
#include "platform/device/tEventDescriptor.h"
#include "regmaps/nonisolated/nTheQuillConstants.h"
#include "simboard/QuillBoard.h"
#include "tests/framework/frontEndTestSupport.h"
#include "tests/platform/pciTestSupport.h"

namespace {

using nKIVAPALS100::tStatus;
using simboard::Access;
using simboard::Direction;
using simboard::NisoFpgaDmaBlock;
using simboard::Space;
using tarntools::SGLController;
using vorlan_driver::DeviceDMA;
using vorlan_driver::NonIsolatedRegMaps;
using vorlan_driver::nKIVAPAL000::tDMAConfiguration;
using vorlan_driver::nKIVAPAL000::tPCIDevice;

// The same number goes into the PCI function's setup and into raiseInterrupt(), so an interrupt
// the board delivers lands on the line that the device under test was described with.
constexpr uint32_t kLine = 17;
// Status codes are negative, while some are written here as 32-bit words with the top bit set.
// Going through int32_t keeps the sign: 0xBFFA806C becomes -1074102164. Widened directly it would
// be 3220865132 and would not equal what getCode() returns.
constexpr int64_t code(uint32_t word) { return static_cast<int32_t>(word); }
// The board's log records offsets from the start of BAR 0, so register offsets of this block need
// this base added. The block's own peek() takes the bare offset.
constexpr uint64_t kFpga = NisoFpgaDmaBlock::kBar0Offset;

// A page-aligned user buffer holding a counting pattern.
struct UserBuffer {
  // The extra 4096 bytes leave room for rounding up, which moves the start by at most 4095:
  // storage at 0x1010 gives data at 0x2000. With an aligned start the page count follows from the
  // size alone, so 3 * 4096 bytes are exactly three pages. The factor 7 is odd, so 256
  // neighbouring bytes all differ and a shifted or swapped piece shows up in a comparison.
  explicit UserBuffer(uint64_t bytes, uint8_t seed = 0) : storage(bytes + 4096) {
    data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 4095) & ~uintptr_t{4095});
    size = bytes;
    for (uint64_t i = 0; i < bytes; ++i) data[i] = static_cast<uint8_t>(seed + i * 7);
  }
  uint64_t address() const { return reinterpret_cast<uintptr_t>(data); }
  std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(data, data + size); }
  // Owns the memory that data points into. A copy of the struct would still point into the first
  // one's storage, which is why buffers are handed around by reference.
  std::vector<uint8_t> storage;
  uint8_t* data;
  uint64_t size;
};

// SetUp() prepares the simulated kernel and the board, and build() is a separate call, so that a
// test can change the board first, such as taking away 64-bit addressing. Tests then go through
// add(), start() and stop(), with one session's cleanup composite collecting what is left to undo.
class DeviceDmaTest : public ::testing::Test {
 protected:
  // Also called by hand from a test that runs several rounds. The board is a member and is not
  // made anew here, so its engines and counters carry over from one round to the next.
  void SetUp() override {
    kalsim::reset();
    vorlan_driver::nKIVAPAL000::initializeRunTime();
    kalsim::PciFunctionSetup setup;
    setup.lineInterrupt = kLine;
    description_ = pcitest::describe(kalsim::addPciFunction(setup));
    board.bridgeCore().interrupts().onDeliver([] { kalsim::raiseInterrupt(kLine); });
    board.nisoFpga().isolatedSide().setPowered(true);
  }
  // Takes things down from user to used: the DMA side first, since it was given the device, the
  // maps and the channel table, then the channel maps, their accessors, the windows and the
  // register maps beneath them. Resetting an empty pointer does nothing, so tests that dropped
  // some of these themselves, or never called build(), pass through as well. The leak checks have
  // to come after the last release and before kalsim::reset().
  void TearDown() override {
    dma.reset();
    composite.reset();
    channels_.clear();
    channelAccessors_.clear();
    windows_.clear();
    niso.reset();
    device.reset();
    EXPECT_EQ(kalsim::livePageLists(), 0u) << "every pinned buffer and link block released";
    EXPECT_EQ(kalsim::liveSGLs(), 0u);
    vorlan_driver::nKIVAPAL000::finalizeRunTime();
    kalsim::reset();
  }

  // The device with its DMA addressing, the maps and the DMA side.
  void build() {
    tStatus status;
    device = std::make_unique<tPCIDevice>(description_, status);
    coreSpace_ = std::make_unique<tSpace>(board.bar0Address(), 0x518);
    core = std::make_unique<tarntools::tTarnWithOffset<0u>>(*coreSpace_);
    // Has to run before any buffer is mapped: it reads what the bridge can address and sets the
    // device's DMA type, on which the bus addresses of later mappings depend.
    vorlan_driver::configureDMAAddressing(*core, *device, status);
    niso = std::make_unique<NonIsolatedRegMaps>(board.bar0Address(), dispatcher_, status);
    ASSERT_EQ(status.getCode(), 0);
    auto& fpga = niso->getFpgaMap();
    // One window per port. The four registers are taken at the same index p, so a port's status,
    // address and data registers stay together.
    for (uint32_t p = 0; p < vorlan_regmaps::nTheQuillConstants::kChPortCount; ++p) {
      windows_.push_back(std::make_unique<vorlan_driver::tNisoWindowedFrontEndAccessor>(
          fpga.IsoRegAccessStatusRegType[p], fpga.IsoRegAccessAddrRegType[p], fpga.IsoRegAccessWriteDataRegType[p],
          fpga.IsoRegAccessReadDataRegType[p], &checker_, status));
    }
    // Instrument channel c goes through window c, so the loop above must have made at least 24
    // windows. The 48 DMA channels share these 24 in pairs: DMA channels 2c and 2c + 1 belong to
    // instrument channel c.
    for (uint32_t c = 0; c < 24; ++c) {
      channelAccessors_.push_back(
          std::make_unique<voltarissharedsource::ChannelBasedFrontEndAccessor>(c, windows_[c].get(), calculator_));
      channels_.push_back(std::make_unique<tChannelMap>(*channelAccessors_[c], 0u, 0u, 0xFFFFFFFFu));
      // The table holds plain pointers and channels_ keeps the ownership, so the maps must stay in
      // place until the DMA side is gone.
      channelTable_[c] = channels_[c].get();
    }
    dma = std::make_unique<DeviceDMA>(*device, board.bar0Address(), *niso, channelTable_, unclaimedLine_, status);
    ASSERT_EQ(status.getCode(), 0);
    composite = std::make_unique<kdut::CleanupOperationComposite>(kdut::CleanupOperationComposite::kSessionCapacity,
                                                                  status);
    ASSERT_EQ(status.getCode(), 0);
    // Drops the accesses made while building, so that a test finds just its own in the log.
    board.log().clear();
  }

  // Both accessors reach through dma and are not to be used after a test has reset it.
  meridandma::DMADispatcher& dispatcher() { return *dma->getDmaDispatcher(); }
  vorlan_driver::TarnDMAControllers& controllers() { return *dma->getDmaControllers(); }

  // Queues the buffer with the direction that belongs to the channel, so this helper cannot
  // produce a direction mismatch; the refusal test calls addTransfer() itself for that. A list
  // kind of 1 makes the engine loop over the chain until it is stopped. The status is new on each
  // call, so an earlier error cannot show up in the result.
  int64_t add(uint32_t channel, const UserBuffer& buffer, uint32_t repeat = 1, uint32_t listKind = 0) {
    tStatus status;
    dispatcher().addTransfer(descriptor_, channel, listKind, buffer.address(), buffer.size,
                             TarnDirection(channel), repeat, *composite, status);
    return status.getCode();
  }
  static uint32_t TarnDirection(uint32_t channel) { return vorlan_driver::TarnDMAControllers::direction(channel); }
  int64_t start(uint32_t channel) {
    tStatus status;
    dispatcher().startDMA(channel, true, *composite, status);
    return status.getCode();
  }
  // The composite must be the one passed to start(), because stopping also withdraws the cleanup
  // that the start registered there; without that registration the call ends in -52006.
  int64_t stop(uint32_t channel) {
    tStatus status;
    dispatcher().stopDMA(channel, *composite, status);
    return status.getCode();
  }

  // BAR 0 writes of the FPGA's FIFO-reset registers, in order.
  std::vector<Access> fifoResetWrites() {
    // The range takes in the two reset registers, 0x50 for even DMA channels and 0x54 for odd
    // ones. Reads are filtered out, so the result counts strobes.
    std::vector<Access> out;
    for (const Access& a : board.log().between(Space::kBar0, kFpga + 0x50, kFpga + 0x58)) {
      if (a.direction == Direction::kWrite) out.push_back(a);
    }
    return out;
  }
  // Where in the board's log the first access matching `match` lies.
  template <typename Match>
  std::ptrdiff_t firstIndex(Match match) {
    // The index serves to compare the order of two accesses. A missing access gives -1, which
    // sorts before everything, so a caller must check that the earliest one was found before it
    // trusts a "less than".
    const std::vector<Access>& entries = board.log().entries();
    auto found = std::find_if(entries.begin(), entries.end(), match);
    return found == entries.end() ? -1 : found - entries.begin();
  }

  using tSpace = vorlan_driver::nKIVAPAL000::tPCIMemorySpaceAccessorDebug<false>;
  using tChannelMap = vorlan_regmaps::tTheQuillIsoChannelRegMap;

  // Declared first and therefore destroyed last: the device side below works on this object's BAR
  // 0 address.
  simboard::QuillBoard board;
  std::unique_ptr<tPCIDevice> device;
  std::unique_ptr<tarntools::tTarnWithOffset<0u>> core;
  std::unique_ptr<NonIsolatedRegMaps> niso;
  // The board's bound on the interrupt path's line, as QuillDevice keeps it.
  vorlan_driver::nKIVAPAL000::tLineBound unclaimedLine_{"unclaimed notification interrupt"};
  std::unique_ptr<DeviceDMA> dma;
  std::unique_ptr<kdut::CleanupOperationComposite> composite;

  // Kept beyond SetUp() because the PCI device is constructed from it later, in build() or by a
  // test that makes its own.
  vorlan_driver::nKIVAPAL000::tPCIDescription description_{};

 private:
  vorlan_driver::nKIVAPAL000::tEventDescriptor descriptor_;
  std::unique_ptr<tSpace> coreSpace_;
  armki::ARMDispatcher dispatcher_;
  frontendtest::FakeChecker checker_;
  vorlan_driver::tQuillChannelBaseAddressCalculator calculator_;
  std::vector<std::unique_ptr<vorlan_driver::tNisoWindowedFrontEndAccessor>> windows_;
  std::vector<std::unique_ptr<voltarissharedsource::ChannelBasedFrontEndAccessor>> channelAccessors_;
  std::vector<std::unique_ptr<tChannelMap>> channels_;
  tChannelMap* channelTable_[24] = {};
};

TEST_F(DeviceDmaTest, OddChannelStreamsABufferAddedManyTimesAndAWaitSeesTheBytes) {
  build();
  constexpr uint32_t kChannel = 5;  // commands to instrument channel 2
  const UserBuffer buffer(100);
  // The 100 bytes are queued 256 times in one call, which makes the 25600 bytes that the wait
  // below asks for.
  ASSERT_EQ(add(kChannel, buffer, 256), 0);
  EXPECT_TRUE(composite->contains(controllers().getSGLController(kChannel)));
  ASSERT_EQ(start(kChannel), 0);
  const auto& stream = board.nisoFpga().isolatedSide().channelEngines().commandStream(2);
  EXPECT_TRUE(stream.running);
  EXPECT_EQ(stream.starts, 1u);

  // The wait sleeps until the engine, stepped here, reaches its target.
  kalsim::useRealClock();
  std::atomic<bool> waiting{false};
  tStatus waitStatus;
  // Starts at 1 so that the 0 checked after the join must have been written by the wait.
  uint8_t timedOut = 1;
  // The thread blocks with the longest time-out value, so it is the interrupt that has to end the
  // wait. Its status and flag are read after join(), not before, since nothing else orders the two
  // threads.
  std::thread waiter([&] {
    waiting = true;
    dma->waitUntilBytesTransferred(kChannel, 0, 25600, 0xFFFFFFFFu, &timedOut, waitStatus);
  });
  simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(kChannel);
  // Asleep: its threshold is set and its interrupt enabled.
  while (!waiting || kalsim::interruptibleWaiters() == 0) std::this_thread::yield();
  EXPECT_EQ(engine.run(10000), 10000u);
  EXPECT_EQ(board.bridgeCore().interrupts().queued(), 0u) << "below the threshold";
  // The engine is offered far more than is left and stops at the end of the chain: 25600 - 10000 =
  // 15600.
  EXPECT_EQ(engine.run(1u << 20), 15600u);
  // Delivery runs the hook from SetUp(), which raises the kernel's line and wakes the waiter. It
  // must come before join(), which would otherwise block on a thread that is still asleep.
  EXPECT_EQ(board.bridgeCore().interrupts().deliverInterrupts(), 1u);
  waiter.join();
  EXPECT_EQ(waitStatus.getCode(), 0);
  EXPECT_EQ(timedOut, 0);

  std::vector<uint8_t> expected;
  for (int i = 0; i < 256; ++i) expected.insert(expected.end(), buffer.data, buffer.data + buffer.size);
  EXPECT_EQ(engine.sink(), expected);
  tStatus status;
  EXPECT_EQ(dispatcher().getTransferCount(kChannel, status), 25600u);

  // One stop ends the command stream, stops the DMA channel and resets the command FIFO of
  // instrument channel 2, which the four checks below look at one by one.
  ASSERT_EQ(stop(kChannel), 0);
  EXPECT_FALSE(stream.running);
  EXPECT_EQ(stream.stops, 1u);
  EXPECT_FALSE(controllers().getDMAStreamController(kChannel)->isStarted());
  EXPECT_EQ(board.nisoFpga().fifoResets(true, 2), 1u);
  // Only the buffers are left to release.
  EXPECT_TRUE(composite->contains(controllers().getSGLController(kChannel)));
  // The stop already withdrew its own cleanups, so what runs here is the release of the buffers.
  composite->cleanup(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(controllers().getSGLController(kChannel)->hasBuffers());
}

TEST_F(DeviceDmaTest, ClosingASessionStopsTheCommandStreamThenTheChannelThenResetsTheFifoThenReleases) {
  build();
  constexpr uint32_t kChannel = 7;  // instrument channel 3
  const UserBuffer buffer(3000);
  ASSERT_EQ(add(kChannel, buffer), 0);
  ASSERT_EQ(start(kChannel), 0);
  const uint64_t pinned = kalsim::livePageLists();
  // From here on the log holds just what the cleanup does, so the first match of each kind is the
  // cleanup's.
  board.log().clear();

  tStatus status;
  composite->cleanup(status);
  EXPECT_EQ(status.getCode(), 0);
  // A write through channel 3 with bit 9 set is the stop of the command stream. The instrument
  // channel is the DMA channel halved: 7 / 2 = 3.
  const std::ptrdiff_t streamStop = firstIndex([](const Access& a) {
    return a.space == Space::kIsolated && a.via == 3 && a.direction == Direction::kWrite && (a.value & (1u << 9)) != 0;
  });
  const std::ptrdiff_t channelStop = firstIndex([](const Access& a) {
    return a.space == Space::kBar0 && a.offset == simboard::DmaChannelBlock::bar0Offset(kChannel) + 0x58 &&
           a.direction == Direction::kWrite && a.value == 2;
  });
  const std::ptrdiff_t fifoReset = firstIndex([](const Access& a) {
    return a.space == Space::kBar0 && a.offset == kFpga + 0x54 && a.direction == Direction::kWrite;
  });
  // Checking this one index is enough: the two comparisons that follow can hold only if the later
  // accesses were found too, because a missing one is -1.
  ASSERT_GE(streamStop, 0);
  EXPECT_LT(streamStop, channelStop);
  EXPECT_LT(channelStop, fifoReset);
  EXPECT_FALSE(controllers().getSGLController(kChannel)->hasBuffers());
  EXPECT_LT(kalsim::livePageLists(), pinned) << "the buffer's pages are unpinned";
}

TEST_F(DeviceDmaTest, EachFifoResetStrobesItsInstrumentChannelInItsDirectionsRegister) {
  build();
  struct Case {
    uint32_t dmaChannel;
    uint64_t offset;
    uint32_t mask;
  };
  // The bit is the DMA channel halved, and the register follows from whether the number is even or
  // odd. Channel 5 is odd and 5 / 2 = 2, so it strobes bit 2 at 0x54; channel 46 is even and gives
  // bit 23 at 0x50.
  const Case cases[] = {{0, 0x50, 1u << 0}, {1, 0x54, 1u << 0}, {5, 0x54, 1u << 2},
                        {46, 0x50, 1u << 23}, {47, 0x54, 1u << 23}};
  for (const Case& c : cases) {
    board.log().clear();
    tStatus status;
    // Twice: the strobe drops out of the register's shadow, so each reset goes out.
    controllers().getFifoController(c.dmaChannel)->resetFifo(status);
    controllers().getFifoController(c.dmaChannel)->resetFifo(status);
    EXPECT_EQ(status.getCode(), 0);
    const std::vector<Access> writes = fifoResetWrites();
    ASSERT_EQ(writes.size(), 2u) << c.dmaChannel;
    for (const Access& a : writes) {
      EXPECT_EQ(a.offset, kFpga + c.offset) << c.dmaChannel;
      // The value must be the channel's own bit alone. Channel 5 is reset after channel 1 on the
      // same register, so a strobe left in the shadow would turn the 4 into a 5 and reset a
      // neighbour's FIFO.
      EXPECT_EQ(a.value, c.mask) << c.dmaChannel;
    }
    EXPECT_EQ(board.nisoFpga().peek(c.offset, 32), 0u) << "the strobes clear themselves";
  }
}

TEST_F(DeviceDmaTest, ClearingTheCommandFifoRestartsTheStreamNoSoonerThanTheHoldOff) {
  build();
  constexpr uint32_t kChannel = 9;  // instrument channel 4
  tStatus status;
  // Starts the command stream without a DMA transfer, which makes it the first of the two starts
  // counted below.
  dispatcher().restartSequencerStream(kChannel, *composite, status);
  ASSERT_EQ(status.getCode(), 0);
  const uint64_t before = kalsim::virtualNanoseconds();
  dispatcher().clearApplicationFIFO(kChannel, *composite, status);
  // Taken after the clear has returned, so the time measured from here does not include the clear
  // itself. The clock is the simulated one; no real time has to pass.
  const uint64_t stopped = kalsim::virtualNanoseconds();
  dispatcher().restartSequencerStream(kChannel, *composite, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_GE(kalsim::virtualNanoseconds() - stopped, 100000u) << "the start waited out the hold-off";
  EXPECT_GT(stopped, before);
  const auto& stream = board.nisoFpga().isolatedSide().channelEngines().commandStream(4);
  EXPECT_TRUE(stream.running);
  // The two restarts give two starts, and the clear in between gives the one stop.
  EXPECT_EQ(stream.starts, 2u);
  EXPECT_EQ(stream.stops, 1u);
  const std::vector<Access> writes = fifoResetWrites();
  // The single strobe comes from the clear; neither restart resets the FIFO. DMA channel 9 is odd
  // and 9 / 2 = 4, hence bit 4 at 0x54.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].offset, kFpga + 0x54);
  EXPECT_EQ(writes[0].value, 1u << 4);
  // The restarted stream's stop is the session's again.
  EXPECT_TRUE(composite->contains(&controllers().getSequencerStreamController(kChannel, status)->getCleanupOperation()));
  composite->cleanup(status);
  EXPECT_FALSE(stream.running);
}

TEST_F(DeviceDmaTest, RefusalsOfTheDispatcherAndTheBufferOwner) {
  build();
  const UserBuffer buffer(64);
  struct Case {
    const char* what;
    uint32_t channel;
    uint32_t listKind;
    uint64_t bytes;
    uint32_t direction;
    uint32_t repeat;
    int64_t expected;
  };
  // Channel 48 is one past the last, and list kinds end at 1. In the last row the size is so near
  // the top of 64 bits that rounding it up to pages would wrap round to a small count, so it has
  // to be refused before anything is pinned.
  const Case cases[] = {
      {"channel 48", 48, 0, 64, 0, 1, -52005},
      {"no bytes", 1, 0, 0, 0, 1, -52019},
      {"list kind 2", 1, 2, 64, 0, 1, -52005},
      {"repeat count 0", 1, 0, 64, 0, 0, code(0xBFFA806Cu)},
      {"from the device on an odd channel", 1, 0, 64, 1, 1, code(0xBFFA806Fu)},
      {"to the device on an even channel", 2, 1, 64, 0, 1, code(0xBFFA806Fu)},
      {"a size whose page count overflows", 1, 0, ~0ull - 10, 0, 1, -52005},
  };
  for (const Case& c : cases) {
    tStatus status;
    dispatcher().addTransfer(vorlan_driver::nKIVAPAL000::tEventDescriptor(), c.channel, c.listKind,
                             buffer.address(), c.bytes, c.direction, c.repeat, *composite, status);
    EXPECT_EQ(status.getCode(), c.expected) << c.what;
  }
  // Six of the refused rows named channel 1 or 2, and a refusal must leave nothing behind: no
  // buffer held and no release registered with the session.
  EXPECT_FALSE(composite->contains(controllers().getSGLController(1)));
  EXPECT_FALSE(controllers().getSGLController(1)->hasBuffers());

  tStatus status;
  EXPECT_EQ(dispatcher().getTransferCount(48, status), 0u);
  EXPECT_EQ(status.getCode(), -52005);

  // Stopping what this session did not start: an odd channel stops its
  // command stream and then fails, leaving the DMA channel alone; an even
  // one stops the channel and fails on the withdrawal.
  board.log().clear();
  EXPECT_EQ(stop(3), -52006);
  EXPECT_EQ(board.log().between(Space::kBar0, simboard::DmaChannelBlock::bar0Offset(3),
                                simboard::DmaChannelBlock::bar0Offset(4)).size(), 0u);
  // DMA channel 3 belongs to instrument channel 1, whose stream was told to stop although the call
  // as a whole failed.
  EXPECT_EQ(board.nisoFpga().isolatedSide().channelEngines().commandStream(1).stops, 1u);
  EXPECT_EQ(stop(2), -52006);
  // Both stops failed before their FIFO reset, so no strobe went out for either channel.
  EXPECT_TRUE(fifoResetWrites().empty());
  tStatus cleared;
  dispatcher().clearTransfers(2, *composite, cleared);
  EXPECT_EQ(cleared.getCode(), -52006) << "cleared, then told the session held no buffers";
}

TEST_F(DeviceDmaTest, ABufferThatCouldNotBePinnedOrMappedIsDroppedAndALaterAddStillRegistersTheRelease) {
  build();
  const UserBuffer buffer(5000);
  // Counted after build(), so whatever the DMA side itself holds is part of the baseline.
  const uint64_t before = kalsim::livePageLists();
  // Makes the next pinning fail, once. The second add therefore gets past the pinning and fails at
  // the mapping instead, which also has to undo the pinning.
  kalsim::failUserPinning(1);
  EXPECT_EQ(add(1, buffer), -52001);
  kalsim::failSGLMap(1);
  EXPECT_NE(add(1, buffer), 0);
  EXPECT_FALSE(controllers().getSGLController(1)->hasBuffers());
  EXPECT_EQ(kalsim::livePageLists(), before) << "nothing stays pinned";
  // A release registered for a buffer that was dropped would run over an empty owner, so
  // registration has to wait until there is something to release. The next add must still do it,
  // despite the two failures before.
  EXPECT_FALSE(composite->contains(controllers().getSGLController(1)));

  ASSERT_EQ(add(1, buffer), 0);
  EXPECT_TRUE(composite->contains(controllers().getSGLController(1)));
  // A second buffer on a channel whose release is already registered. The one cleanup has to unpin
  // both, as the comparison with the baseline shows.
  ASSERT_EQ(add(1, buffer, 3), 0);
  tStatus status;
  composite->cleanup(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(kalsim::livePageLists(), before);
}

TEST_F(DeviceDmaTest, ABufferKeptAfterAnAppendThatFailedPartWayIsReleasedByTheSession) {
  build();
  // 256 scattered pages make 256 entries: the last needs a second link,
  // whose link memory cannot be had.
  kalsim::fragmentUserBuffers(true);
  const UserBuffer buffer(256 * 4096);
  const uint64_t before = kalsim::livePageLists();
  // The user pages are pinned by another route, so the allocation that fails is the one for the
  // second link, after part of the buffer is already in the chain.
  kalsim::failPageListAllocation(1);
  EXPECT_EQ(add(1, buffer), -52000);
  // The segments already linked still point at the buffer's pages, so the buffer stays pinned
  // although add() reported -52000, and its release must be registered as if the add had
  // succeeded.
  ASSERT_TRUE(controllers().getSGLController(1)->hasBuffers()) << "the chain holds some of its segments";
  EXPECT_TRUE(composite->contains(controllers().getSGLController(1)));

  tStatus status;
  composite->cleanup(status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_FALSE(controllers().getSGLController(1)->hasBuffers());
  EXPECT_EQ(kalsim::livePageLists(), before) << "no pages stay pinned for the next session";
}

TEST_F(DeviceDmaTest, BuffersOfAChannelThatWouldNotStopAreKeptUntilTheTeardownResetsIt) {
  build();
  constexpr uint32_t kChannel = 4;  // measurements of instrument channel 2
  const UserBuffer buffer(8192);
  ASSERT_EQ(add(kChannel, buffer), 0);
  ASSERT_EQ(start(kChannel), 0);
  // The engine ignores the stop request, so the driver's wait for it to go idle has to run out.
  board.nisoFpga().dmaChannel(kChannel).setNeverStops(true);
  // A reset, too, lets the engine finish what it has in flight.
  board.nisoFpga().dmaChannel(kChannel).setStopDrain(4);
  const uint64_t pinned = kalsim::livePageLists();

  tStatus status;
  composite->cleanup(status);
  EXPECT_EQ(status.getCode(), code(0xBFFA807Cu)) << "the stop timed out";
  EXPECT_TRUE(controllers().getSGLController(kChannel)->hasBuffers()) << "the engine may still write them";
  EXPECT_EQ(kalsim::livePageLists(), pinned);
  tStatus refused;
  // Asking the owner directly is refused as well, with the same code that checkDmaChannel() gives
  // for a channel that must be idle and is not.
  controllers().getSGLController(kChannel)->cleanup(refused);
  EXPECT_EQ(refused.getCode(), code(0xBFFA806Eu));

  board.log().clear();
  // Destroying the DMA side resets the channel, waits for the engine to go idle and then frees
  // links and buffers. The engine needs four more steps after the reset, so freeing straight after
  // it would be too early.
  dma.reset();
  EXPECT_FALSE(board.log().between(Space::kBar0, simboard::DmaChannelBlock::bar0Offset(kChannel) + 0x54,
                                   simboard::DmaChannelBlock::bar0Offset(kChannel) + 0x55).empty())
      << "the channel is reset before its buffers go";
  simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(kChannel);
  EXPECT_FALSE(engine.isRunning()) << "idle before its links and buffers were freed";
  // More steps than the drain allows. An engine that was still walking would fetch a link or a
  // page that is gone and record a fault.
  for (int step = 0; step < 8; ++step) engine.run(4096);
  EXPECT_TRUE(engine.faults().empty()) << engine.faults().front().what;
  EXPECT_EQ(kalsim::pageListsDestroyedWhileMapped(), 0u);
}

// The lines of memory kept for an engine that never stopped, and of its
// release as the device goes, are the only record of either: they are
// written whatever a member flooded, here with the board's bound on the
// interrupt path's line spent a moment before.
TEST_F(DeviceDmaTest, TheKeptMemorysLinesAreWrittenWhateverWasFlooded) {
  build();
  constexpr uint32_t kChannel = 4;  // measurements of instrument channel 2
  // Spends the bound on the interrupt line; the check that follows confirms that some lines were
  // really dropped.
  for (int i = 0; i < 1000; ++i) unclaimedLine_.admit("0000:01:00.0");
  ASSERT_GT(unclaimedLine_.getDropped(), 0u);
  const UserBuffer buffer(8192);
  ASSERT_EQ(add(kChannel, buffer), 0);
  ASSERT_EQ(start(kChannel), 0);
  board.nisoFpga().dmaChannel(kChannel).setNeverStops(true);
  // With a drain this long not even the reset brings the engine to idle, unlike in the test
  // before, so the teardown has to keep the memory instead of freeing it.
  board.nisoFpga().dmaChannel(kChannel).setStopDrain(0xFFFFFFFFu);
  tStatus status;
  composite->cleanup(status);
  // Cleared after the failed cleanup, so the line looked for next must have been printed by the
  // teardown.
  kalsim::clearPrintedLines();
  dma.reset();
  const auto holds = [](const std::vector<std::string>& lines, const std::string& words) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(words) != std::string::npos; });
  };
  EXPECT_TRUE(holds(kalsim::printedLines(), "DMA channel 4 never showed it stopped"));
  composite.reset();
  // The kept memory is released as the device goes, with a line of its own. The leak checks in
  // TearDown() then confirm that nothing was left pinned.
  device.reset();
  EXPECT_TRUE(holds(kalsim::printedLines(), "the device goes: "));
  EXPECT_TRUE(holds(kalsim::printedLines(), "never showed it stopped are released"));
}

// An engine asked to stop goes on walking its loop, links included, for a
// few steps (here while the driver polls its status) before it shows it is
// idle. Whatever ends the stream, no link or buffer may be rewritten or
// freed before that: afterwards the engine must not fault on a stale bus
// address, and must not be found still walking.
TEST_F(DeviceDmaTest, LinksAndBuffersOutliveAStoppingEnginesLastFetches) {
  constexpr uint32_t kChannel = 4;  // measurements of instrument channel 2
  enum class Ending { kSessionCloses, kStopThenClear, kTeardown };
  // Three ways for a stream to end, each of which leads to links and buffers being freed and so
  // has to wait for the engine first.
  const struct {
    Ending ending;
    const char* name;
  } rows[] = {
      {Ending::kSessionCloses, "the session closes"},
      {Ending::kStopThenClear, "stop, then clear at once"},
      {Ending::kTeardown, "the controller set is torn down"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Gives each row a new kernel state and driver. In the first round this undoes the SetUp()
    // that the test framework has already run.
    TearDown();
    SetUp();
    build();
    simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(kChannel);
    const UserBuffer buffer(3 * 4096);
    // List kind 1 makes the chain a loop, so the engine does not run out of work by itself and is
    // still walking when it is told to stop.
    ASSERT_EQ(add(kChannel, buffer, 1, 1), 0);
    ASSERT_EQ(start(kChannel), 0);
    // Puts the engine inside the second page, 904 bytes past the first 4096, so it is in the
    // middle of a walk.
    engine.run(5000);
    engine.setStopDrain(4);

    tStatus status;
    switch (row.ending) {
      case Ending::kSessionCloses:
        composite->cleanup(status);
        break;
      case Ending::kStopThenClear:
        EXPECT_EQ(stop(kChannel), 0);
        // Follows the stop with nothing in between: if the stop returned before the engine was
        // idle, the clear would free pages that are still being fetched.
        dispatcher().clearTransfers(kChannel, *composite, status);
        break;
      case Ending::kTeardown:
        dma.reset();
        break;
    }
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_FALSE(engine.isRunning()) << "idle before anything was freed";
    for (int step = 0; step < 8; ++step) engine.run(4096);
    EXPECT_TRUE(engine.faults().empty()) << engine.faults().front().what;
    EXPECT_EQ(kalsim::pageListsDestroyedWhileMapped(), 0u);
  }
}

// The engines run on a thread of their own, as hardware runs beside the
// driver, while driver threads (one channel each, as one session holds a
// channel) add, start, wait on, stop and clear transfers. Under the thread
// sanitizer nothing the engines touch may race the driver.
TEST_F(DeviceDmaTest, EnginesOnTheirOwnThreadBesideDriverThreadsOnEveryStep) {
  build();
  kalsim::useRealClock();
  // Two odd and two even channels, so both directions run. They belong to four different
  // instrument channels, 0, 2, 1 and 3 in the pairing by halves, so no two threads share a command
  // stream.
  constexpr uint32_t kChannels[] = {1, 2, 5, 6};
  constexpr int kRounds = 8;
  std::atomic<bool> done{false};
  std::thread engines([&] {
    while (!done) {
      for (uint32_t channel : kChannels) {
        simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(channel);
        engine.run(1000);
        // Empties what the engine has collected, which would otherwise grow for as long as the
        // looping rounds run.
        engine.clearSink();
      }
    }
  });
  std::vector<std::thread> drivers;
  std::atomic<uint32_t> failures{0};
  for (uint32_t channel : kChannels) {
    drivers.emplace_back([&, channel] {
      // Three pages and 100 bytes, so the chain has a short last piece. The seed gives each
      // channel its own pattern.
      const UserBuffer buffer(3 * 4096 + 100, static_cast<uint8_t>(channel));
      for (int round = 0; round < kRounds; ++round) {
        // Odd rounds loop: the engine walks the chain until it is stopped.
        if (add(channel, buffer, 1, round & 1) != 0 || start(channel) != 0) ++failures;
        tStatus status;
        // The engines are already running, so the count may have moved on since the start. The
        // wait asks for one byte beyond this value.
        const uint64_t from = dispatcher().getTransferCount(channel, status);
        uint8_t timedOut = 1;
        // With a time-out of 0 the wait returns at once, so this polls. Giving up after 500 polls
        // is not counted as a failure: in an even round the engine may have finished the whole
        // buffer before the count was read, and then no further byte comes.
        for (int poll = 0; poll < 500 && timedOut != 0 && status.isNotFatal(); ++poll) {
          dma->waitUntilBytesTransferred(channel, from, 1, 0, &timedOut, status);
          std::this_thread::yield();
        }
        if (status.isFatal() || stop(channel) != 0) ++failures;
        tStatus cleared;
        dispatcher().clearTransfers(channel, *composite, cleared);
        if (cleared.isFatal()) ++failures;
      }
    });
  }
  // The drivers are joined while the engines still run, because a stop waits for its engine to go
  // idle and needs that thread to step it. Setting done first could leave a driver waiting.
  for (std::thread& driver : drivers) driver.join();
  done = true;
  engines.join();
  EXPECT_EQ(failures.load(), 0u);
  for (uint32_t channel : kChannels) {
    EXPECT_TRUE(board.nisoFpga().dmaChannel(channel).faults().empty()) << channel;
    EXPECT_FALSE(controllers().getSGLController(channel)->hasBuffers()) << channel;
  }
}

TEST_F(DeviceDmaTest, ChannelChecksOfTheRequestsAndTheWaitsShortCuts) {
  build();
  const UserBuffer buffer(256);
  ASSERT_EQ(add(1, buffer), 0);
  ASSERT_EQ(start(1), 0);
  struct Case {
    uint32_t channel;
    bool mustBeIdle;
    int64_t expected;
  };
  // Channel 1 is running, so it passes unless it must be idle. Channel 0 was never started and
  // passes even then. Channel 48 is out of range whatever is asked.
  const Case cases[] = {{48, false, code(0xBFFA4300u)}, {1, true, code(0xBFFA806Eu)}, {1, false, 0}, {0, true, 0}};
  for (const Case& c : cases) {
    nKIVAPALS100::tStatusExtended status;
    // The caller hands in its own place in the source, so a refusal is recorded where the request
    // was made and not inside the check.
    dma->checkDmaChannel(c.channel, c.mustBeIdle, status, "vorlan_driver", "caller.cpp", 42);
    EXPECT_EQ(status.getCode(), c.expected) << c.channel;
    EXPECT_EQ(status.getLine(), c.expected != 0 ? 42u : 0u) << "at the caller's line";
  }

  // Already reached: at once, not timed out. Not reached with time-out 0:
  // at once, timed out, no error. A cancel without a waiter leaves no trace.
  board.nisoFpga().dmaChannel(1).run(256);
  tStatus status;
  uint8_t timedOut = 1;
  dma->waitUntilBytesTransferred(1, 0, 256, 0, &timedOut, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(timedOut, 0);
  dma->cancelWaitUntilBytesTransferred(1);
  dma->cancelWaitUntilBytesTransferred(256);
  // The 256 bytes are all through, so one more after byte 256 cannot come. The cancels before must
  // not leave a mark that turns this wait into an error.
  dma->waitUntilBytesTransferred(1, 256, 1, 0, &timedOut, status);
  EXPECT_EQ(status.getCode(), 0);
  EXPECT_EQ(timedOut, 1);
  EXPECT_EQ(stop(1), 0);
}

TEST_F(DeviceDmaTest, ABridgeWithoutSixtyFourBitAddressingGetsThirtyTwoBitDma) {
  struct Case {
    uint32_t capabilities;
    tDMAConfiguration::tDMAType type;
    uint32_t control;
  };
  // The two capability words differ in bit 5 alone, and that decides between 64-bit and 32-bit
  // DMA.
  const Case cases[] = {{0x120u, tDMAConfiguration::kDMAType64Bit, 0x8000C000u},
                        {0x100u, tDMAConfiguration::kDMAType32Bit, 0x80000000u}};
  for (const Case& c : cases) {
    board.bridgeCore().setCapabilities(c.capabilities);
    // Starts with bits 14, 15 and 0 set. In the 32-bit row 14 and 15 must be cleared, giving
    // 0x80000001, and in both rows bit 0 must survive, since the register is changed and not
    // overwritten.
    board.bridgeCore().poke(0xA4, 32, 0x0000C001u);
    tStatus status;
    tPCIDevice pci(description_, status);
    tSpace space(board.bar0Address(), 0x518);
    tarntools::tTarnWithOffset<0u> bridge(space);
    vorlan_driver::configureDMAAddressing(bridge, pci, status);
    EXPECT_EQ(status.getCode(), 0);
    EXPECT_EQ(pci.getDMAConfiguration().getType(), c.type);
    EXPECT_EQ(board.bridgeCore().peek(0xA4, 32), c.control | 1u) << "bit 31 always, 14 and 15 as the bridge can";
  }
}

TEST_F(DeviceDmaTest, ThirtyTwoBitBoardStreamsThroughLowBusAddresses) {
  // Must come before build(), which reads the capabilities when it configures the addressing.
  board.bridgeCore().setCapabilities(0x100u);
  build();
  EXPECT_EQ(device->getDMAConfiguration().getType(), tDMAConfiguration::kDMAType32Bit);
  const UserBuffer buffer(6000);
  ASSERT_EQ(add(3, buffer), 0);
  ASSERT_EQ(start(3), 0);
  simboard::DmaChannelBlock& engine = board.nisoFpga().dmaChannel(3);
  // The chain's links need low addresses too, not just the data, so the full 64-bit link address
  // is read and compared with 4 GiB.
  EXPECT_LT(engine.peek(simboard::DmaChannelBlock::kLinkAddressOffset, 64), 0x100000000ull);
  EXPECT_EQ(engine.run(1u << 20), 6000u);
  EXPECT_TRUE(engine.faults().empty());
  EXPECT_EQ(engine.sink(), buffer.bytes());
  EXPECT_EQ(stop(3), 0);
}

}  // namespace
