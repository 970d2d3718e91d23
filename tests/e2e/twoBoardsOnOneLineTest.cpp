// Two boards, one of each variant, served by one loaded driver and sharing
// one line interrupt (neither is granted a message interrupt), as boards in
// neighbouring slots may. Each board's DMA wait must wake through its own
// board's interrupt whichever of the two routines the line calls first; a
// reset and then a removal of the second board must not reach the first
// while its stream runs and a wait of its sleeps, and the first must go on
// answering afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kal/include/kalStandIn.h"
#include "simboard/DmaChannelBlock.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/layerObjects.h"
#include "tests/support/lockHooks.h"

namespace requesttest {
namespace {

constexpr uint32_t kSharedLine = 11;
// The second board's handle as the layer holds it (the harness's own device
// has tHostHarness::kLayerDeviceHandle).
constexpr uint64_t kSecondLayerDevice = kalsim::tHostHarness::kLayerDeviceHandle + 0x1000;
// Instrument channel 2 and its to-device DMA channel, on each board.
constexpr uint64_t kInstrumentChannel = uint64_t{1} << 2;
constexpr uint32_t kDmaChannel = 5;
// Only a wake ends a wait: on the virtual clock a timed wait would expire at
// once. A wait that no wake reaches is cancelled after the bounded spin.
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr int32_t kIONotAccepted = -52022;
constexpr uint32_t kBridgeSignature = 0xC0107AD0u;

template <typename T>
T get(const std::vector<uint8_t>& record, uint32_t offset) {
  T value;
  std::memcpy(&value, record.data() + offset, sizeof value);
  return value;
}

// A board of the given variant on the shared line, with no message interrupt.
kalsim::PciFunctionSetup onTheSharedLine(uint16_t subsystemID, uint16_t bus) {
  kalsim::PciFunctionSetup setup;
  setup.subsystemID = subsystemID;
  setup.bus = bus;
  setup.grantMSI = false;
  setup.lineInterrupt = kSharedLine;
  return setup;
}

// What the board's log holds, for a failure message.
std::string accesses(simboard::QuillBoard& board) {
  kalsim::HostAllocations test;
  std::string text = std::to_string(board.log().size()) + " accesses";
  if (board.log().size() != 0) text += ", the first at offset " + std::to_string(board.log().entries()[0].offset);
  return text;
}

struct Waited {
  int32_t result = -1;
  int32_t status = -1;
  uint8_t timedOut = 0xFF;
  uint32_t raised = 0;
  bool woke = false;
};

class TwoBoardsOnOneLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kTopLevel < 20) GTEST_SKIP() << "DMA and a reset to full setup need a fully set-up device";
    kalsim::reset();
    before = testsupport::layerObjects();
  }

  template <typename Fill>
  std::pair<int32_t, int32_t> send(void* on, const char* name, Fill fill, std::vector<uint8_t>* out = nullptr) {
    return sendHostRecords(host, on, name, fill, out);
  }

  // A session on the main interface of the device the layer holds as
  // `layerDevice`: both devices publish the same names.
  void* openOn(uint64_t layerDevice) {
    void* context = nullptr;
    {
      kalsim::HostAllocations layer;
      for (const kalsim::RegisteredInterface& interface : kalsim::registeredInterfaces()) {
        if (interface.layerDevice == reinterpret_cast<void*>(layerDevice) && interface.name == kMainInterface) {
          context = interface.interfaceObject;
        }
      }
    }
    if (context == nullptr) {
      ADD_FAILURE() << "no main interface for device " << layerDevice;
      return nullptr;
    }
    EXPECT_EQ(host.record().open(nullptr, &context), 0);
    return context;
  }

  // Holds the instrument channel and starts its DMA channel on `bytes`
  // repeated `repeat` times; the engine moves only what the test steps.
  void startStream(void* on, const std::vector<uint8_t>& bytes, uint32_t repeat) {
    EXPECT_EQ(send(on, "kdut_reserveResources", [](auto& in) { put<uint64_t>(in, 0, kInstrumentChannel); }),
              std::make_pair(0, 0));
    EXPECT_EQ(send(on, "tarnTools_addTransferToDevice",
                   [&](auto& in) {
                     put<uint32_t>(in, 0, kDmaChannel);
                     put<uint64_t>(in, 8, address(bytes.data()));
                     put<uint64_t>(in, 16, bytes.size());
                     put<uint32_t>(in, 24, repeat);
                   }),
              std::make_pair(0, 0));
    EXPECT_EQ(send(on, "tarnTools_startDMA",
                   [](auto& in) {
                     put<uint32_t>(in, 0, kDmaChannel);
                     put<uint8_t>(in, 4, 1);
                   }),
              std::make_pair(0, 0));
  }

  // A wait for `count` bytes past `reference` is put to sleep on its own
  // thread; once it sleeps, `between` runs, then the board's engine moves
  // the bytes and the board raises the shared line until its level drops.
  template <typename Between>
  Waited waitThroughInterrupt(simboard::QuillBoard& board, void* on, uint64_t reference,
                              uint32_t count, Between between) {
    Waited waited;
    std::vector<uint8_t> out;
    std::atomic<bool> returned{false};
    std::thread waiter;
    {
      kalsim::HostAllocations test;
      waiter = std::thread([&] {
        const auto answer = send(
            on, "tarnTools_waitUntilBytesTransferred",
            [&](auto& in) {
              put<uint32_t>(in, 0, kDmaChannel);
              put<uint64_t>(in, 8, reference);
              put<uint32_t>(in, 16, count);
              put<uint32_t>(in, 20, kWaitForever);
            },
            &out);
        waited.result = answer.first;
        waited.status = answer.second;
        returned = true;
      });
    }
    EXPECT_TRUE(testsupport::spinUntil([] { return kalsim::interruptibleWaiters() == 1; })) << "the wait sleeps";
    between();
    {
      // The board's own allocations (the sink the bytes go to).
      kalsim::HostAllocations moved;
      EXPECT_EQ(board.nisoFpga().dmaChannel(kDmaChannel).run(count), count);
    }
    waited.raised = board.bridgeCore().interrupts().deliverInterrupts();
    waited.woke = testsupport::spinUntil([&] { return returned.load(); });
    if (!waited.woke) {
      // From the session that holds the channel, as only it may.
      send(on, "tarnTools_cancelWaitUntilBytesTransferred",
           [](auto& in) { put<uint32_t>(in, 0, kDmaChannel); });
    }
    waiter.join();
    if (!out.empty()) waited.timedOut = get<uint8_t>(out, 0);
    return waited;
  }

  // The wait woke through its board's interrupt, which the board raised
  // once: one routine on the line took it and the level dropped.
  static void expectWokeThroughItsInterrupt(const Waited& waited, const char* what) {
    EXPECT_TRUE(waited.woke) << what << ": the wait still slept after its board raised the shared line "
                             << waited.raised << " times";
    EXPECT_EQ(waited.result, 0) << what;
    EXPECT_EQ(waited.status, 0) << what;
    EXPECT_EQ(waited.timedOut, 0) << what;
    EXPECT_EQ(waited.raised, 1u) << what;
  }

  uint64_t transferCount(void* on) {
    std::vector<uint8_t> out;
    EXPECT_EQ(send(
                  on, "tarnTools_getTransferCount", [](auto& in) { put<uint32_t>(in, 0, kDmaChannel); }, &out),
              std::make_pair(0, 0));
    return out.empty() ? 0 : get<uint64_t>(out, 0);
  }

  uint32_t bridgeSignature(void* on) {
    std::vector<uint8_t> out;
    const std::string name = "Tarn_Ver23.3.0f121";
    EXPECT_EQ(send(
                  on, "arm_read",
                  [&](auto& in) {
                    put<uint64_t>(in, 0, address(name.data()));
                    put<uint64_t>(in, 8, name.size());
                    put<uint32_t>(in, 16, 0xC0000000u);
                  },
                  &out),
              std::make_pair(0, 0));
    return out.empty() ? 0 : get<uint32_t>(out, 0);
  }

  uint32_t setupLevel(void* on) {
    std::vector<uint8_t> out;
    EXPECT_EQ(send(on, "vorlan_getSetupLevel", [](auto&) {}, &out), std::make_pair(0, 0));
    return out.empty() ? 0 : get<uint32_t>(out, 0);
  }

  static uint32_t onTheLine() {
    uint32_t reserved = 0;
    for (const kalsim::ReservedInterrupt& r : kalsim::reservedInterrupts()) reserved += r.interrupt == kSharedLine;
    return reserved;
  }

  testsupport::LayerObjects before;
  simboard::QuillBoard first;
  simboard::QuillBoard second;
  kalsim::tHostHarness host;
};

// The first board's routine is reserved first, so the line's last routine
// is the second board's: the first board's wait shows whether the line
// calls more than its last routine.
TEST_F(TwoBoardsOnOneLineTest, EachWaitWakesThroughItsOwnBoardAndTheOtherBoardsResetAndRemovalLeaveTheFirstAlone) {
  ASSERT_EQ(host.load(), 0);
  ASSERT_EQ(host.addSimulatedBoard(first.bar0(), simboard::SimBoard::kBar0Size, onTheSharedLine(0x7A01, 1)), 0);
  kalsim::PciFunctionSetup secondSetup = onTheSharedLine(0x7A11, 2);
  const uint64_t physical = address(second.bar0());
  kalsim::mapPhysicalRangeTo(physical, simboard::SimBoard::kBar0Size, second.bar0());
  secondSetup.resources[0] = kalsim::PciResource{physical, simboard::SimBoard::kBar0Size, 1u << 1};
  uint64_t secondDevice = kSecondLayerDevice;
  ASSERT_EQ(host.record().addDevice(kalsim::addPciFunction(secondSetup).record(), nullptr, &secondDevice), 0);
  ASSERT_NE(secondDevice, 0u);
  ASSERT_EQ(onTheLine(), 2u) << "both devices reserve the one line";
  first.bridgeCore().interrupts().onDeliver([] { kalsim::raiseInterrupt(kSharedLine); });
  second.bridgeCore().interrupts().onDeliver([] { kalsim::raiseInterrupt(kSharedLine); });

  void* onFirst = openOn(kalsim::tHostHarness::kLayerDeviceHandle);
  void* onSecond = openOn(kSecondLayerDevice);
  ASSERT_TRUE(onFirst != nullptr && onSecond != nullptr);

  // Each session reaches its own board only.
  first.log().clear();
  second.log().clear();
  EXPECT_EQ(bridgeSignature(onFirst), kBridgeSignature);
  EXPECT_FALSE(first.log().in(simboard::Space::kBar0).empty());
  EXPECT_TRUE(second.log().in(simboard::Space::kBar0).empty()) << accesses(second);
  first.log().clear();
  EXPECT_EQ(bridgeSignature(onSecond), kBridgeSignature);
  EXPECT_TRUE(first.log().in(simboard::Space::kBar0).empty()) << accesses(first);

  // Streams of different lengths and patterns, one per board.
  constexpr uint32_t kStep = 4096;
  std::vector<uint8_t> firstBytes;
  std::vector<uint8_t> secondBytes;
  {
    kalsim::HostAllocations caller;
    firstBytes.assign(256, 0);
    secondBytes.assign(384, 0);
    for (size_t i = 0; i < firstBytes.size(); ++i) firstBytes[i] = static_cast<uint8_t>(0x11 + i);
    for (size_t i = 0; i < secondBytes.size(); ++i) secondBytes[i] = static_cast<uint8_t>(0xE7 - 3 * i);
  }
  startStream(onFirst, firstBytes, 64);
  startStream(onSecond, secondBytes, 16);

  // Both on the line: each wait wakes through its own board's interrupt,
  // the other board's routine declining it.
  expectWokeThroughItsInterrupt(waitThroughInterrupt(first, onFirst, 0, kStep, [] {}),
                                "the first board, both on the line");
  expectWokeThroughItsInterrupt(waitThroughInterrupt(second, onSecond, 0, 3072, [] {}),
                                "the second board, both on the line");
  EXPECT_EQ(transferCount(onFirst), kStep);
  EXPECT_EQ(transferCount(onSecond), 3072u);

  // The second board is reset while the first's stream runs and a wait of
  // its sleeps: nothing reaches the first board, and its wait still wakes
  // through its own interrupt with both routines on the line again.
  void* resetting = openOn(kSecondLayerDevice);
  const auto resetTheSecond = [&] {
    first.log().clear();
    EXPECT_EQ(send(resetting, "kdut_reset", [](auto& in) { put<uint32_t>(in, 0, 20); }), std::make_pair(0, 0));
    EXPECT_EQ(first.log().size(), 0u) << "during the other board's reset: " << accesses(first);
    EXPECT_EQ(onTheLine(), 2u);
  };
  expectWokeThroughItsInterrupt(waitThroughInterrupt(first, onFirst, kStep, kStep, resetTheSecond),
                                "the first board, across the second's reset");
  void* afterReset = openOn(kSecondLayerDevice);
  EXPECT_EQ(setupLevel(afterReset), 20u);
  EXPECT_EQ(bridgeSignature(afterReset), kBridgeSignature);

  // The second board is removed the same way.
  const auto removeTheSecond = [&] {
    first.log().clear();
    host.record().remove(reinterpret_cast<void*>(secondDevice));
    EXPECT_EQ(first.log().size(), 0u) << "during the other board's removal: " << accesses(first);
    EXPECT_EQ(onTheLine(), 1u);
  };
  expectWokeThroughItsInterrupt(waitThroughInterrupt(first, onFirst, 2 * kStep, kStep, removeTheSecond),
                                "the first board, across the second's removal");
  EXPECT_EQ(send(afterReset, "vorlan_getSetupLevel", [](auto&) {}), std::make_pair(0, kIONotAccepted))
      << "the removed device takes no more requests";
  for (void* session : {onSecond, resetting, afterReset}) host.close(session);
  host.record().deleteDevice(reinterpret_cast<void*>(secondDevice));

  // The first board answers as before, with exactly its own bytes moved.
  EXPECT_EQ(transferCount(onFirst), 3 * kStep);
  EXPECT_EQ(bridgeSignature(onFirst), kBridgeSignature);
  EXPECT_EQ(setupLevel(onFirst), 20u);
  EXPECT_EQ(send(onFirst, "tarnTools_stopDMA", [](auto& in) { put<uint32_t>(in, 0, kDmaChannel); }),
            std::make_pair(0, 0));
  {
    kalsim::HostAllocations test;
    std::vector<uint8_t> expected;
    while (expected.size() < 3 * kStep) expected.insert(expected.end(), firstBytes.begin(), firstBytes.end());
    EXPECT_TRUE(first.nisoFpga().dmaChannel(kDmaChannel).sink() == expected) << "the first board's own bytes";
    EXPECT_TRUE(first.nisoFpga().dmaChannel(kDmaChannel).faults().empty());
  }

  host.close(onFirst);
  host.removeDevice();
  host.deleteDevice();
  host.unload();
  EXPECT_EQ(testsupport::leftBehind(before, testsupport::layerObjects()), "");
}

}  // namespace
}  // namespace requesttest
