#include "vm/guest/FamilySteps.h"

#include <algorithm>
#include <cstring>

#include "vm/guest/GuestKernel.h"

namespace vorlanguest {

namespace {

// How long a DMA wait may take while the board's host process runs the
// engine beside the guest (milliseconds).
constexpr uint32_t kDmaWait = 20000;

}  // namespace

const std::vector<Step>& FamilySteps::steps() {
  static const std::vector<Step> running = testsupport::levelTwentySteps(testsupport::Engine::kRunning);
  return running;
}

const Step* FamilySteps::begin() { return steps().data(); }
const Step* FamilySteps::end() { return steps().data() + steps().size(); }

std::string FamilySteps::familyOf(const Step& step) {
  const std::string name = step.request;
  return name.substr(0, name.find('_'));
}

// The variant is told by the board's subsystem identity.
void FamilySteps::forThisBoard(UserMemory& m) {
  const std::string subsystem = readFile(std::string(kBoardFolder) + "/properties/pciSubsystemID");
  uint32_t id = 0;
  std::memcpy(&id, subsystem.data(), std::min<size_t>(subsystem.size(), sizeof id));
  testsupport::routeEnds(m, id == 0x7A11 || id == 0x7A12 ? testsupport::kWrenInputs : testsupport::kLarkInputs);
  m.dmaWait = kDmaWait;
}

}  // namespace vorlanguest
