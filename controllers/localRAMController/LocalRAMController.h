// The sequencer's local RAM, reached one 64-bit word at a time through four
// registers of the isolated FPGA: a word is written as its high half, its
// low half, then its address, whose write commits it; a word is read by
// writing its address and reading both halves back. Every register write
// goes to the hardware, even when the value equals the shadow. The mutex is
// held across a whole run of words, so runs never interleave word by word.
//
// The four registers are the isolated map's, which by-name requests reach
// too: a by-name write of the read address loads another word into the
// halves, and one of a half replaces it. So each word, written or read, is
// one step of that map (its lock held from the first register to the last),
// and a by-name access lands between words, never inside one. The lock is
// given back after each word, so a long run does not shut requests out.
//
// A run's length is its caller's, up to the whole RAM (a download request's
// image), and a reset or a removal drains every request in flight: a run
// asks the release the device's suspension of I/O releases once it holds
// the RAM's mutex, and again every so many words, where it also gives the
// CPU back (kdut::LongWork). A run that had not begun writes nothing; one
// that had ends between two words, with the release's code. The RAM then
// holds part of the run, as after a failure part way, and the reset that
// suspended I/O installs the start-up package over it.
//
// A subroutine download holds the mutex (Hold) from its image's first word
// through what follows the package on the board, so that two downloads
// never cross: its table, the error responses' re-issue, the alarm macro's
// reload and, on a failure, the withdrawal and the parking. The mutex is
// recursive, so the runs inside take it again; a download waiting for
// another waits as a run waits for the RAM, and one that gets it after the
// device suspended I/O writes nothing (its first run's mayBegin).
//
// Lock order: this mutex, then the interrupt generator's, then the
// registrar's, then the maps' locks (each word's step). Nothing that holds
// the generator's or the registrar's mutex, or a map's lock, takes it: a
// put's run is issued with the RAM given back, and the session's own error
// responses and channel runs never reach the RAM.
#pragma once

#include <stdint.h>

#include "controllers/ControllerGuard.h"
#include "framework/armki/tMapStep.h"
#include "framework/kdut/LongWork.h"
#include "framework/kdut/RequestWaitRelease.h"
#include "platform/containers/tVector.h"
#include "platform/status/statusCodes.h"
#include "platform/status/tStatus.h"
#include "platform/synchronization/tMutex.h"

namespace harrowtools {

template <typename RegMap>
class LocalRAMController {
 public:
  using tHighReg = typename RegMap::tSeqLocalCommandHighReg;
  using tLowReg = typename RegMap::tSeqLocalCommandLowReg;
  using tWriteAddressReg = typename RegMap::tSeqLocalRamWriteAddressReg;
  using tReadAddressReg = typename RegMap::tSeqLocalRamReadAddressReg;

  // The registers are the map's and, like the release, must outlive the
  // controller. The release is the one the device's suspension of I/O
  // releases; without one nothing ends a run early.
  LocalRAMController(tHighReg& high, tLowReg& low, tWriteAddressReg& writeAddress, tReadAddressReg& readAddress,
                     uint64_t sizeInWords, nKIVAPALS100::tStatus& status,
                     const kdut::RequestWaitRelease* release = nullptr)
      : high_(high), low_(low), writeAddress_(writeAddress), readAddress_(readAddress), size_(sizeInWords),
        mutex_(status), release_(release) {}
  virtual ~LocalRAMController() {}
  LocalRAMController(const LocalRAMController&) = delete;
  LocalRAMController& operator=(const LocalRAMController&) = delete;

  // Holds the RAM for more than one run and what goes with them (a
  // subroutine download, above). A mutex that could not be made refuses
  // with -52000; nothing is taken on a failed status.
  class Hold {
   public:
    Hold(LocalRAMController& ram, nKIVAPALS100::tStatus& status) : guard_(ram.mutex_, status) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    bool holds() const { return guard_.holds(); }

   private:
    vorlan_driver::ControllerGuard guard_;
  };

  uint64_t getSize() const { return size_; }
  // Whether the device's suspension of I/O holds: a run now writes nothing.
  bool isSuspended() const {
    nKIVAPALS100::tStatus probe;
    return release_ != nullptr && release_->isReleased(probe);
  }

  // Writes the words to start, start + 1, ...; a run past the RAM's end is
  // refused (-52005) before any register is touched. A suspension of I/O
  // ends the run before its first word or between two words. Answers how
  // many words it began: after a failure, the RAM from start on may differ
  // from what it held in that many words, and holds what it held beyond.
  virtual uint64_t write(const vorlan_driver::nKIVAPAL000::tVector<uint64_t>& words, uint16_t start,
                         nKIVAPALS100::tStatus& status) {
    if (!fits(start, words.count(), status)) return 0;
    vorlan_driver::ControllerGuard guard(mutex_, status);
    kdut::LongWork run(release_, kWordsBetweenYields);
    if (!run.mayBegin(status)) return 0;
    uint64_t begun = 0;
    for (; begun < words.count() && run.mayGoOn(status); ++begun) {
      arm::tMapStep word(high_.getLock(), status);
      if (!word.holds()) break;
      high_.writeRegister(static_cast<uint32_t>(words[begun] >> 32), status, true);
      low_.writeRegister(static_cast<uint32_t>(words[begun]), status, true);
      writeAddress_.writeRegister(static_cast<uint32_t>(start + begun), status, true);
    }
    return begun;
  }

  // Fills the vector, as sized by the caller, from start on. After a failure
  // or a suspension of I/O the remaining entries hold the two halves'
  // shadows.
  virtual void read(vorlan_driver::nKIVAPAL000::tVector<uint64_t>& words, uint16_t start,
                    nKIVAPALS100::tStatus& status) {
    if (!fits(start, words.count(), status)) return;
    vorlan_driver::ControllerGuard guard(mutex_, status);
    if (!guard.holds()) return;
    kdut::LongWork run(release_, kWordsBetweenYields);
    run.mayBegin(status);
    for (uint64_t i = 0; i < words.count(); ++i) {
      if (run.mayGoOn(status)) {
        arm::tMapStep word(high_.getLock(), status);
        readAddress_.writeRegister(static_cast<uint32_t>(start + i), status, true);
        const uint64_t upper = high_.readRegister(status);
        const uint64_t lower = low_.readRegister(status);
        if (status.isNotFatal()) {
          words[i] = upper << 32 | lower;
          continue;
        }
      }
      words[i] = static_cast<uint64_t>(high_.getRegister()) << 32 | low_.getRegister();
    }
  }

  // Several register accesses a word, with no wait that sleeps when the
  // window is ready at once: a run gives the CPU back, and asks whether I/O
  // is suspended, every so many words (outside a word's step), as flash
  // work does every sector.
  static constexpr uint64_t kWordsBetweenYields = 1024;

 private:
  bool fits(uint64_t start, uint64_t count, nKIVAPALS100::tStatus& status) const {
    if (status.isFatal()) return false;
    if (count > size_ || start > size_ - count) {
      vorlanSetCode(status, vorlan_driver::statusCodes::kInvalidArgument);
      return false;
    }
    return true;
  }

  tHighReg& high_;
  tLowReg& low_;
  tWriteAddressReg& writeAddress_;
  tReadAddressReg& readAddress_;
  uint64_t size_;
  vorlan_driver::nKIVAPAL000::tMutex mutex_;
  const kdut::RequestWaitRelease* release_;
};

}  // namespace harrowtools
