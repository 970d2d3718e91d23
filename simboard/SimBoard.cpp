/*
 * Reserves BAR 0's address range, fills it with its first blocks and ties it to the access layer
 * for the board's lifetime.
 */
#include "simboard/SimBoard.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

namespace simboard {

SimBoard::SimBoard() : space_(Space::kBar0, kBar0Size, 2) {
  bar0_ = mmap(nullptr, kBar0Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (bar0_ == MAP_FAILED) {
    std::perror("simboard: mmap of BAR 0");
    std::abort();
  }
  bridgeCore_ = &addBlock(0, std::make_unique<BridgeCoreBlock>());
  // The bridge core must exist first, since this block feeds its loader.
  loadData_ = &addBlock(FpgaLoadDataBlock::kOffset, std::make_unique<FpgaLoadDataBlock>(bridgeCore_->loader()));
  bridgeCore_->attachLoadPort(addBlock(BridgeCoreBlock::kLoadPortBlockOffset,
                                       std::make_unique<RegisterBlock>(BridgeCoreBlock::kLoadPortBlockSize)));
  // Registered last, so accesses find the blocks in place.
  kalsim::registerMmioRange(bar0_, kBar0Size, *this);
}

SimBoard::~SimBoard() {
  // Routing ends before the address range is given back.
  kalsim::unregisterMmioRange(bar0_);
  munmap(bar0_, kBar0Size);
}

std::vector<Access> SimBoard::accessLog() const {
  Guard guard(*this);
  return space_.log().in(Space::kBar0);
}

void SimBoard::clearAccessLog() {
  Guard guard(*this);
  space_.log().clear(Space::kBar0);
}

}  // namespace simboard
