// Which answers the fail-nth walk takes for a landed fault: the allocation
// codes anywhere, and the layer's refusal only where the driver documents
// it for an allocation the layer makes, a start-up's interrupt path.
#include <gtest/gtest.h>

#include <cstdint>

#include "vm/guest/FaultAnswers.h"

namespace vmtest {
namespace {

using vorlanguest::FaultAnswers;

TEST(FaultAnswersTest, TheLayersRefusalStopsAStartUpButAnswersNoRequest) {
  struct Case {
    const char* what;
    int32_t status;
    bool request;
    bool startUp;
  };
  const Case cases[] = {
      {"the layer's no memory", -51352, true, true},
      {"the driver's out of memory", -52000, true, true},
      {"a resource not made", -52010, true, true},
      {"a buffer the layer could not describe", -52001, true, true},
      {"the layer refused a deferred call or a thread", -52008, false, true},
      {"served", 0, false, false},
      {"the layer's failure translated back", -51202, false, false},
      {"hardware not there", -52020, false, false},
      {"the port's state time-out", -1074102150, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FaultAnswers::isAllocationCode(c.status), c.request);
    EXPECT_EQ(FaultAnswers::stopsTheStartUp(c.status), c.startUp);
  }
}

}  // namespace
}  // namespace vmtest
