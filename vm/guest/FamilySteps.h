// The request-family pass's steps at level 20 as the guest programs send
// them: the table the user-space sweep sends too
// (tests/support/levelTwentySteps.h), less the steps that move the board's
// DMA engine (the board's host process runs it beside the guest), with the
// caller's memory set for the board the guest has.
#pragma once

#include <string>
#include <vector>

#include "tests/support/levelTwentySteps.h"

namespace vorlanguest {

using testsupport::Act;
using testsupport::Slot;
using testsupport::Step;
using testsupport::RequestRecords;
using testsupport::UserMemory;

class FamilySteps {
 public:
  static const Step* begin();
  static const Step* end();
  // The family of a step's request: its name before the first '_' (the
  // notifier's "listen" is a family of its own).
  static std::string familyOf(const Step& step);
  // The memory's settings for the guest's board: the route's ends for its
  // variant, from the board's properties, and how long a DMA wait may take
  // while the board's host process runs the engine.
  static void forThisBoard(UserMemory& m);

 private:
  static const std::vector<Step>& steps();
};

}  // namespace vorlanguest
