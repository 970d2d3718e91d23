// The driver's load with each of its allocations failing in turn: a load
// either refuses and leaves the layer as it found it, or it serves every
// board it is given as a clean load would, up to setup level 20. A load
// that took a failure in its stride and came up unable to start a board
// would look loaded to the system and to udev and serve nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "kal/host/tHostHarness.h"
#include "kal/include/kalStandIn.h"
#include "simboard/QuillBoard.h"
#include "tests/requests/RequestEnvelopeFixture.h"
#include "tests/support/allocationFailures.h"
#include "tests/support/layerObjects.h"

namespace {

using requesttest::kMainInterface;
using requesttest::kTopLevel;

// The setup level the main interface answers, or 0 when it does not.
uint32_t setupLevel(kalsim::tHostHarness& host) {
  const auto* row = &requesttest::row("vorlan_getSetupLevel");
  void* session = nullptr;
  if (host.open(kMainInterface, &session) != 0) return 0;
  uint8_t inbound[8] = {};
  uint8_t outbound[8] = {};
  uint32_t returned = 0;
  const int32_t result = host.request(session, row->code, inbound, row->inboundSize, outbound, row->outboundSize,
                                      &returned);
  host.close(session);
  uint32_t level = 0;
  int32_t status = 0;
  std::memcpy(&level, outbound, sizeof level);
  std::memcpy(&status, outbound + row->outboundStatusOffset, sizeof status);
  return result == 0 && status >= 0 ? level : 0;
}

TEST(LoadFailureTest, ALoadThatAFailedAllocationDidNotRefuseServesABoardToTheTop) {
  kalsim::reset();
  uint32_t refused = 0;
  uint32_t loaded = 0;
  const uint32_t failing = testsupport::forEveryAllocationFailure([&](testsupport::AllocationFailure& failure) {
    std::unique_ptr<kalsim::tHostHarness> host;
    std::unique_ptr<simboard::QuillBoard> board;
    testsupport::LayerObjects before;
    {
      kalsim::HostAllocations test;
      before = testsupport::layerObjects();
      host = std::make_unique<kalsim::tHostHarness>();
      board = std::make_unique<simboard::QuillBoard>();
    }
    // Only the load is armed: the board's add and what follows run clean.
    const int32_t status = host->load();
    failure.disarm();
    // The test's own allocations are counted as the driver's outside such a
    // scope (the host build's operator new is the layer's).
    std::string at;
    {
      kalsim::HostAllocations test;
      at = "allocation " + std::to_string(failure.nth()) + (failure.hit() ? "" : " (clean)");
    }
    if (status != 0) {
      EXPECT_TRUE(failure.hit()) << at << ": the load refused with " << status << " and nothing failed";
      kalsim::HostAllocations test;
      host.reset();
      EXPECT_EQ(testsupport::leftBehind(before, testsupport::layerObjects()), "") << at << ": refused";
      ++refused;
      return;
    }
    ++loaded;
    ASSERT_EQ(host->addSimulatedBoard(board->bar0(), simboard::SimBoard::kBar0Size), 0) << at;
    EXPECT_EQ(setupLevel(*host), kTopLevel) << at << ": loaded, and a board's start-up stopped below the top";
    host->removeDevice();
    host->deleteDevice();
    host->unload();
    kalsim::HostAllocations test;
    host.reset();
    board.reset();
    EXPECT_EQ(testsupport::leftBehind(before, testsupport::layerObjects()), "") << at << ": loaded";
  });
  // The clean run loads; a failure before the registration refuses.
  EXPECT_GT(failing, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(loaded, 0u);
}

}  // namespace
