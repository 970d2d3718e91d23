/*
 * Loads the error-response vectors of types 0 and 1 by handing subroutine ids to the generator,
 * which finds each address and writes the registers. The default pair is chosen once, at
 * construction. A session's pair replaces it from configureResponses until resetResponses or the
 * composite's cleanup, and both of those come back through configureDefaultResponses.
 */
#include "controllers/sequencer/ErrorResponseSubroutineController.h"

#include "controllers/subroutine/subroutineIds.h"

namespace vorlan_driver {

ErrorResponseSubroutineController::ErrorResponseSubroutineController(IsoInterruptGeneratorController& generator,
                                                                     uint32_t pciSubsystemID)
    : generator_(generator),
      defaults_{subroutineIds::forSubsystem(pciSubsystemID).errorResponse[0],
                subroutineIds::forSubsystem(pciSubsystemID).errorResponse[1]} {}

void ErrorResponseSubroutineController::issueResponses(harrowtools::SubroutineId type0,
                                                       harrowtools::SubroutineId type1,
                                                       nKIVAPALS100::tStatus& status) {
  generator_.issueToBoard(IsoInterruptGeneratorController::kErrorResponseType0, type0, status);
  generator_.issueToBoard(IsoInterruptGeneratorController::kErrorResponseType1, type1, status);
}

void ErrorResponseSubroutineController::configureDefaultResponses(nKIVAPALS100::tStatus& status) {
  issueResponses(defaults_[0], defaults_[1], status);
}

void ErrorResponseSubroutineController::configureDefaultResponse(uint32_t type, nKIVAPALS100::tStatus& status) {
  // The mask keeps the index within the two defaults, and the same masked value is the type
  // issued.
  generator_.issueToBoard(type & 1, defaults_[type & 1], status);
}

void ErrorResponseSubroutineController::cleanup(nKIVAPALS100::tStatus& status) { configureDefaultResponses(status); }

void ErrorResponseSubroutineController::configureResponses(kdut::CleanupOperationComposite& composite,
                                                           harrowtools::SubroutineId type0,
                                                           harrowtools::SubroutineId type1,
                                                           nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return;
  issueResponses(type0, type1, status);
  if (status.isNotFatal()) {
    composite.add(this, status);
    return;
  }
  // Type 0 may already point at the session's subroutine when type 1 fails, so both defaults are
  // issued again. They need a status of their own, since issueToBoard writes nothing once its
  // status is fatal; the merge then brings the outcome back to the caller.
  nKIVAPALS100::tStatus scratch;
  configureDefaultResponses(scratch);
  status.merge(scratch);
}

void ErrorResponseSubroutineController::resetResponses(kdut::CleanupOperationComposite& composite,
                                                       nKIVAPALS100::tStatus& status) {
  composite.withdrawAndUndo(this, status, [this](nKIVAPALS100::tStatus& undo) { configureDefaultResponses(undo); });
}

}  // namespace vorlan_driver
