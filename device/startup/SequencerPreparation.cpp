#include "device/startup/SequencerPreparation.h"

#include "controllers/localRAMController/localRamLayout.h"
#include "controllers/subroutine/SubroutineDownload.h"
#include "controllers/subroutine/SubroutinePackageFactory.h"
#include "controllers/subroutine/SubroutineRegisters.h"
#include "framework/armki/tMapStep.h"
#include "platform/containers/tVector.h"
#include "platform/debug/kivsdbg.h"
#include "platform/driver/pciIdentity.h"
#include "platform/memory/tUserBuffer.h"

namespace vorlan_driver {

using nKIVAPALS100::tStatus;

namespace {

// The most bytes one copy through the kernel layer carries.
constexpr uint64_t kCopyPiece = 1u << 30;

// Deletes the package it holds when the operation ends, whatever happened.
class PackageHolder {
 public:
  explicit PackageHolder(SubroutinePackageInterface* package) : package_(package) {}
  ~PackageHolder() { delete package_; }
  PackageHolder(const PackageHolder&) = delete;
  PackageHolder& operator=(const PackageHolder&) = delete;
  SubroutinePackageInterface* get() const { return package_; }

 private:
  SubroutinePackageInterface* package_;
};

// The registers the board runs a subroutine from by itself, each with the
// subroutine it runs there.
struct OwnRegister {
  // SubroutineRegisters' bit.
  uint32_t bit;
  // The vector's command type; none for the macro.
  uint32_t type;
  const char* subroutine;
  const char* name;
};
constexpr uint32_t kNoType = 0xFFFFFFFFu;
constexpr OwnRegister kOwnRegisters[] = {
    {1u << IsoInterruptGeneratorController::kErrorResponseType0, IsoInterruptGeneratorController::kErrorResponseType0,
     "type-0 error response", "vector 0"},
    {1u << IsoInterruptGeneratorController::kErrorResponseType1, IsoInterruptGeneratorController::kErrorResponseType1,
     "type-1 error response", "vector 1"},
    {SubroutineRegisters::kAlarmMacro, kNoType, "alarm response", "the alarm macro (0x5C)"},
};

// A table out to user memory, in pieces a single copy can carry.
template <typename T>
void copyOut(const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t pointer,
             const nKIVAPAL000::tVector<T>& table, tStatus& status) {
  const uint64_t bytes = table.count() * sizeof(T);
  const nKIVAPAL000::tUserBuffer user(descriptor, pointer, bytes);
  for (uint64_t done = 0; done < bytes && status.isNotFatal(); done += kCopyPiece) {
    const uint64_t piece = bytes - done < kCopyPiece ? bytes - done : kCopyPiece;
    user.copyToUser(done, reinterpret_cast<const uint8_t*>(table.data()) + done, static_cast<uint32_t>(piece),
                    status);
  }
}

}  // namespace

SequencerPreparation::SequencerPreparation(IsolatedControllers& controllers,
                                           vorlan_regmaps::tTheQuillIsoFpgaRegMap& iso,
                                           vorlan_regmaps::tTheQuillIsoChannelRegMap* const* channels,
                                           SubroutineRegistrar& registrar, uint32_t pciSubsystemId,
                                           nKIVAPAL000::tLineBound* unmovedLine, const char* board,
                                           nKIVAPAL000::tLineBound* keptLine)
    : controllers_(controllers),
      iso_(iso),
      channels_(channels),
      registrar_(registrar),
      pciSubsystemId_(pciSubsystemId),
      ids_(subroutineIds::forSubsystem(pciSubsystemId)),
      unmovedLine_(unmovedLine),
      board_(board),
      keptLine_(keptLine) {}

bool SequencerPreparation::isLark() const { return !nKIVAPAL000::isWrenSubsystemID(pciSubsystemId_); }

SubroutinePackageInterface* SequencerPreparation::createStartupPackage(
    const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t imagePointer, uint64_t wordCount, uint64_t idPointer,
    uint64_t addressPointer, uint64_t idCount, tStatus& status) {
  if (status.isFatal()) return nullptr;
  SubroutinePackageFactory factory;
  if (!isCallersPackage(imagePointer, wordCount, idPointer, addressPointer, idCount)) {
    return factory.createDefaultPackage(status);
  }
  return factory.createCustomPackage(descriptor, imagePointer, wordCount, idPointer, addressPointer, idCount, status);
}

bool SequencerPreparation::isCallersPackage(uint64_t imagePointer, uint64_t wordCount, uint64_t idPointer,
                                            uint64_t addressPointer, uint64_t idCount) {
  return imagePointer != 0 && wordCount != 0 && idPointer != 0 && addressPointer != 0 && idCount != 0;
}

void SequencerPreparation::installSubroutinePackage(SubroutinePackageInterface& package, tStatus& status) {
  if (status.isFatal()) return;
  SubroutineDownload download(&controllers_.localRam);
  const bool written = download.download(package, status);
  // An image written part-way leaves the RAM neither the old package nor
  // the new one: the old table would run the new words at the old
  // addresses, and claim them the old package's.
  if (status.isFatal() && written) {
    withdrawPackage(status);
    return;
  }
  registrar_.registerPackage(package, status);
  // A table that could not be copied leaves the whole image with none: the
  // registers follow it away as after a part-way write.
  if (status.isFatal() && written) withdrawPackage(status);
}

void SequencerPreparation::withdrawPackage(tStatus& status) {
  registrar_.withdraw();
  // The board runs its error responses and the alarm response by itself,
  // from its registers: those follow the table away. The line gives the
  // parking's own status: the caller's is the fault that withdrew it.
  tStatus parking;
  const uint32_t unmoved = park(SubroutineRegisters::kEvery, parking);
  status.merge(parking);
  reportUnmoved(unmoved, parking);
}

uint32_t SequencerPreparation::park(uint32_t registers, tStatus& status) {
  // A suspension of I/O that ended the write is a reset's, whose start-up
  // loads the isolated FPGA and every one of these again, or a removal's,
  // whose board takes no more accesses.
  if (controllers_.localRam.isSuspended()) return 0;
  // The word first: an earlier package that reached the regions, or this
  // one, may have left its own there, and no register may point at a word
  // the driver could not write. A link down now fails this one access, not
  // seven more.
  tStatus word;
  const bool parked = writeCheckedEndWord(word);
  status.merge(word);
  if (!parked) return registers;
  const uint32_t vectors = registers & SubroutineRegisters::kVectors;
  tStatus loads;
  const uint32_t loaded =
      vectors != 0 ? controllers_.interruptGenerator.loadVectors(vectors, kNoTableAddress, loads) : 0;
  tStatus macro;
  if ((registers & SubroutineRegisters::kAlarmMacro) != 0) controllers_.loadAlarmMacro(kNoTableAddress, macro);
  status.merge(loads);
  status.merge(macro);
  uint32_t unmoved = vectors & ~loaded;
  // Every load writes the address register first, with the same word: one
  // load that went through left it there.
  if ((registers & SubroutineRegisters::kVectorAddress) != 0 && loaded == 0) {
    unmoved |= SubroutineRegisters::kVectorAddress;
  }
  if (macro.isFatal()) unmoved |= SubroutineRegisters::kAlarmMacro;
  return unmoved;
}

bool SequencerPreparation::writeCheckedEndWord(tStatus& status) {
  nKIVAPAL000::tVector<uint64_t> endWord;
  endWord.pushBack(channelRegionTrailerWord(), status);
  controllers_.localRam.write(endWord, static_cast<uint16_t>(kNoTableAddress), status);
  if (status.isFatal()) return false;
  // A write across the link is posted: only the word read back shows it
  // arrived.
  nKIVAPAL000::tVector<uint64_t> readBack;
  readBack.resizeExactly(1, status);
  if (status.isFatal()) return false;
  controllers_.localRam.read(readBack, static_cast<uint16_t>(kNoTableAddress), status);
  return status.isNotFatal() && readBack[0] == channelRegionTrailerWord();
}

void SequencerPreparation::reportUnmoved(uint32_t registers, const tStatus& status) {
  if (registers == 0 || unmovedLine_ == nullptr || board_ == nullptr) return;
  if (!unmovedLine_->admit(board_)) return;
  char names[SubroutineRegisters::kTextSize];
  SubroutineRegisters::describe(registers, names);
  kivsdbg_printf("board %s: could not park %s, which may still point into a failed subroutine package's image "
                 "until a board reset or a package that installs (status %lld)\n",
                 board_, names, static_cast<long long>(status.getCode()));
}

void SequencerPreparation::reportKept(uint32_t registers) {
  if (registers == 0 || keptLine_ == nullptr || board_ == nullptr) return;
  // Each with the word the driver last loaded it with.
  for (const OwnRegister& kept : kOwnRegisters) {
    if ((registers & kept.bit) == 0) continue;
    uint32_t word = 0;
    bool known = false;
    if (kept.type == kNoType) {
      known = !iso_.SeqMasterMacroAddress.isDirty();
      word = iso_.SeqMasterMacroAddress.getAddress();
    } else {
      known = controllers_.interruptGenerator.loadedVector(kept.type, word);
    }
    if (!keptLine_->admit(board_)) return;
    if (known) {
      kivsdbg_printf("board %s: a downloaded subroutine package without the %s covers the parking word %u: %s "
                     "stays on word %u, over its image, until a package with it installs or a board reset\n",
                     board_, kept.subroutine, kNoTableAddress, kept.name, word);
    } else {
      kivsdbg_printf("board %s: a downloaded subroutine package without the %s covers the parking word %u: %s "
                     "stays where it was, over its image, until a package with it installs or a board reset\n",
                     board_, kept.subroutine, kNoTableAddress, kept.name);
    }
  }
}

void SequencerPreparation::writeChannelRegionEndWords(tStatus& status) {
  if (status.isFatal()) return;
  // Both halves and the address go out for every word, even where a shadow
  // already holds the value: a read-back by name may have loaded another
  // word into the halves without their shadows knowing.
  nKIVAPAL000::tVector<uint64_t> endWord;
  endWord.pushBack(channelRegionTrailerWord(), status);
  for (uint32_t c = 0; c < kChannelCount && status.isNotFatal(); ++c) {
    controllers_.localRam.write(endWord, static_cast<uint16_t>(getLocalRamChannelRegion(c).trailerAddress()), status);
  }
  if (status.isFatal() && registrar_.getTable() != SubroutineRegistrar::Table::kNone) withdrawPackage(status);
}

void SequencerPreparation::runChannelStartupSubroutines(tStatus& status) {
  IsoInterruptGeneratorController& generator = controllers_.interruptGenerator;
  for (uint8_t c = 0; c < kChannelCount; ++c) {
    generator.issueSubroutine(c, ids_.channelStartup[c], kSubroutineType, status);
  }
  for (uint8_t c = 0; c < kChannelCount; ++c) {
    generator.waitForAcknowledge(c, kSubroutineType, kAcknowledgeMicroseconds, kChannelStartupNotAcknowledged,
                                 status);
  }
}

void SequencerPreparation::assignSequencerDataRamAddresses(tStatus& status) {
  for (uint32_t c = 0; c < kChannelCount && status.isNotFatal(); ++c) {
    channels_[c]->SequencerDataRamAddressRegType[0].writeAddress(static_cast<uint16_t>(c * kDataRamWordsPerChannel),
                                                                 status);
  }
}

void SequencerPreparation::configureDefaultResponses(tStatus& status) {
  controllers_.errorResponses.configureDefaultResponses(status);
}

void SequencerPreparation::runFinishStartupSubroutine(tStatus& status) {
  controllers_.interruptGenerator.executeSubroutine(0, ids_.finishStartup, kSubroutineType, kAcknowledgeMicroseconds,
                                                    kFinishOrShutdownNotAcknowledged, status);
}

void SequencerPreparation::configureAfterStartup(tStatus& status) {
  if (status.isFatal()) return;
  const bool lark = isLark();
  arm::tMapStep step(iso_.IsoMiscConfigReg.getLock(), status);
  iso_.IsoMiscConfigReg.setBit10(lark).writeBit11(true, status);
  iso_.IsoMiscConfigReg.setBit12(lark).writeBit13(true, status);
}

void SequencerPreparation::runShutdownSubroutine(tStatus& status) {
  controllers_.interruptGenerator.executeSubroutine(0, ids_.shutdown, kSubroutineType, kAcknowledgeMicroseconds,
                                                    kFinishOrShutdownNotAcknowledged, status);
}

void SequencerPreparation::strobeShutdown(tStatus& status) {
  iso_.IsoMiscConfigReg.writeShutdownStb(true, status);
  controllers_.interruptGenerator.waitForAcknowledge(0, kShutdownAcknowledgeBit, kAcknowledgeMicroseconds,
                                                     kFinishOrShutdownNotAcknowledged, status);
}

void SequencerPreparation::executeSubroutine(uint64_t channelMask, harrowtools::SubroutineId id,
                                             uint32_t timeoutMicroseconds, uint32_t commandType, tStatus& status,
                                             kdut::RequestWaitRelease* release) {
  if (status.isFatal()) return;
  if ((channelMask >> kChannelCount) != 0) {
    vorlanSetCode(status, kBadChannelMask);
    return;
  }
  for (uint8_t c = 0; c < kChannelCount && status.isNotFatal(); ++c) {
    if ((channelMask >> c & 1) == 0) continue;
    controllers_.interruptGenerator.executeSubroutine(c, id, commandType, timeoutMicroseconds,
                                                      kRequestedSubroutineNotAcknowledged, status, release);
  }
}

void SequencerPreparation::putInLocalRamCommandFifoAndExecute(const nKIVAPAL000::tEventDescriptor* descriptor,
                                                              uint8_t channel, uint64_t wordPointer,
                                                              uint32_t wordCount, tStatus& status) {
  if (status.isFatal()) return;
  if (channel >= kChannelCount) {
    vorlanSetCode(status, kBadChannelMask);
    return;
  }
  // The count is checked before anything is allocated or copied, so a
  // caller's number never sizes a kernel buffer beyond one region.
  if (wordCount > kChannelRegionCommandWords) {
    vorlanSetCode(status, kTooManyCommandWords);
    return;
  }
  const LocalRamRegion region = getLocalRamChannelRegion(channel);
  const uint32_t first = region.trailerAddress() - wordCount;
  if (wordCount != 0) {
    nKIVAPAL000::tVector<uint64_t> words;
    words.resizeExactly(wordCount, status);
    if (status.isFatal()) return;
    const nKIVAPAL000::tUserBuffer user(descriptor, wordPointer, static_cast<uint64_t>(wordCount) * sizeof(uint64_t));
    user.copyFromUser(0, words.data(), wordCount * static_cast<uint32_t>(sizeof(uint64_t)), status);
    controllers_.localRam.write(words, static_cast<uint16_t>(first), status);
  }
  // The RAM's lock is not held while the run is issued.
  controllers_.interruptGenerator.issueAddress(channel, first, status);
}

void SequencerPreparation::downloadSubroutines(const nKIVAPAL000::tEventDescriptor* descriptor,
                                               uint64_t imagePointer, uint32_t wordCount, uint64_t idPointer,
                                               uint64_t addressPointer, uint32_t idCount, tStatus& status) {
  if (status.isFatal()) return;
  SubroutinePackageFactory factory;
  const PackageHolder package(
      factory.createCustomPackage(descriptor, imagePointer, wordCount, idPointer, addressPointer, idCount, status));
  if (package.get() == nullptr || status.isFatal()) return;
  // One download at a time, from its image's first word to its last
  // register: another's image between this one's image and its table would
  // leave this table listed over that image, and another's table between
  // this one's withdrawal and its parking would be listed with every
  // register parked. The RAM's own mutex spans it (its lock order is beside
  // it, in LocalRAMController.h): the runs inside take it again, and a
  // download that waits for it ends at once, writing nothing, once a reset
  // or a removal has suspended I/O. A reset record's package takes no hold
  // at start-up's level 13: the reset drains every request before its
  // start-up, and nothing else downloads there.
  IsolatedControllers::tLocalRAMController::Hold alone(controllers_.localRam, status);
  if (!alone.holds()) return;
  // Installed as the caller gave it, no test of its content: what the
  // caller downloads at run time is its own code. The copy is what goes in.
  installSubroutinePackage(*package.get(), status);
  if (status.isFatal()) return;
  followPackage(wordCount, status);
}

void SequencerPreparation::followPackage(uint64_t imageWords, tStatus& status) {
  // The new package may have moved every subroutine the board runs by
  // itself: the two error responses and the alarm response. Each follows it
  // on a status of its own, so a package that lacks one id still moves the
  // others; a register left behind would point into the new image.
  constexpr uint32_t kOwn = sizeof(kOwnRegisters) / sizeof(kOwnRegisters[0]);
  tStatus own[kOwn];
  for (uint32_t i = 0; i < kOwn; ++i) {
    if (kOwnRegisters[i].type == kNoType) {
      controllers_.reloadAlarmMacro(own[i]);
    } else {
      controllers_.errorResponses.configureDefaultResponse(kOwnRegisters[i].type, own[i]);
    }
  }
  uint32_t missing = 0;
  tStatus failure;
  for (uint32_t i = 0; i < kOwn; ++i) {
    if (own[i].isNotFatal()) continue;
    if (own[i].getCode() == SubroutineRegistrar::kUnknownSubroutine) {
      missing |= kOwnRegisters[i].bit;
    } else {
      failure.merge(own[i]);
    }
  }
  // A register whose id the package lacks goes to the parking word, where
  // the image stops short of it; where the image covers that word too, no
  // word of the RAM is known to be safe for it, and it stays where it was,
  // named in the board's line.
  if (missing != 0 && failure.isNotFatal()) {
    if (imageWords <= kNoTableAddress) {
      tStatus parking;
      park(missing, parking);
      failure.merge(parking);
    } else {
      reportKept(missing);
    }
  }
  // A package without an id the board runs by itself stays installed, with
  // the registrar's answer. Any other failure leaves registers on the old
  // package's addresses, over the new words: the new package goes, and the
  // answer is that failure's.
  if (failure.isNotFatal()) {
    for (const tStatus& each : own) status.merge(each);
    return;
  }
  status.merge(failure);
  withdrawPackage(status);
}

void SequencerPreparation::getSubroutines(const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t idPointer,
                                          uint64_t addressPointer, uint32_t count, tStatus& status) {
  if (status.isFatal()) return;
  if (idPointer == 0 || addressPointer == 0) {
    vorlanSetCode(status, kMissingObject);
    return;
  }
  // One snapshot for the count check and both copies: a download between
  // them cannot make the copies read past a shorter table.
  nKIVAPAL000::tVector<harrowtools::SubroutineId> ids;
  nKIVAPAL000::tVector<uint32_t> addresses;
  registrar_.getSubroutines(ids, addresses, status);
  if (status.isFatal()) return;
  if (ids.count() != count) {
    vorlanSetCode(status, kSubroutineCountMismatch);
    return;
  }
  copyOut(descriptor, idPointer, ids, status);
  copyOut(descriptor, addressPointer, addresses, status);
}

uint32_t SequencerPreparation::getNumSubroutines(tStatus& status) { return registrar_.getNumSubroutines(status); }

}  // namespace vorlan_driver
