// The bound on one kind of line for one board: a burst of kBurst lines in
// each interval of kIntervalMicroseconds (the kernel's defaults for what a
// user triggers, DEFAULT_RATELIMIT_BURST and DEFAULT_RATELIMIT_INTERVAL), the
// rest dropped and counted. The first line written after drops is preceded
// by a line of its own that says how many of which kind were dropped, and
// for which board.
//
// The state lives with the per-board object that makes the line, one for
// each kind of line, as the kernel's rate-limited prints keep theirs at the
// call site: a member who floods one line on one board spends only that
// line's burst on that board, never another board's or another line's.
// The owner releases it where the board goes (kdut::Device's stop, at a
// removal and at the module's unload, and the device's destruction): the
// count of what was dropped since the last line is written then, not lost.
// Lock-free: admit() takes no lock and never waits (the state is one word
// changed by compare-and-swap, the count another), and the tick count it
// reads is the layer's, legal in any context; so it may be called with
// spinlocks held and in interrupt context.
//
// Which lines are bounded, and which must be written whatever a member
// floods (and so are not):
// - bounded, per board, because any member of the group can repeat them at
//   will: the start-up's stop line after a reset (kdut::Device), a reset
//   record the driver refused (kdut::Device), the start-up step that is not
//   built (QuillHelper, state in QuillDevice: a reset reaches it), a start-up
//   the caller's reset record stopped in a step that used it (kdut::Device:
//   the record's, on a bound of its own, so that a member's bad records
//   never spend the board's stop lines), a notification interrupt that
//   found no notifier (InterruptController, state in QuillDevice: a
//   member's DMA waits that time out or are killed while their channel's
//   threshold notification is in flight reach it at will, and the hardware
//   could repeat it at interrupt rate), a teardown's shutdown subroutine
//   that could not run (QuillHelper, state in QuillDevice, one bound for
//   the caller's package without its id, one for the board not
//   acknowledging it, one for that with the caller's package in use: every
//   reset tears down), a failed subroutine package whose registers the
//   board could not be reached to park (SequencerPreparation, state in
//   QuillDevice: a member's downloads and reset records reach it), a
//   downloaded package without an id the board runs by itself whose image
//   covers the parking word (SequencerPreparation, state in QuillDevice: a
//   member's downloads reach it);
// - bounded at every start-up and teardown, the add's and the resumption's
//   too: a line those share with a reset (the unbuilt step, the failed
//   package's unmoved registers, the teardown's shutdown) is one line on
//   one bound, whichever start-up writes it; the add's comes before any
//   member could have spent the burst;
// - never bounded: the add's and the resumption's own stop lines (the
//   start-up as the board arrives or wakes), which no member's request
//   reaches; an
//   engine that did not stop and the memory kept with it (SGLController),
//   the release of that memory as the device goes (tDMAConfiguration), a
//   DMA waiter outliving its teardown (TarnDMAInterruptController: once per
//   teardown, after every request drained, so a defect's record), asserts
//   (tFixedArray's, the pure virtual trap's), assertion reports on the trace
//   stream (tConsoleTraceDestination) and halts. Each is the only record of
//   a hardware fault, of memory kept, or of a defect, and none can be
//   repeated at will.
#pragma once

#include <stdint.h>

namespace vorlan_driver {
namespace nKIVAPAL000 {

class tLineBound {
 public:
  static constexpr uint32_t kBurst = 10;
  static constexpr uint32_t kIntervalMicroseconds = 5000000;

  // kind names the line in the count of dropped ones ("start-up stop"); a
  // text that lives as long as the bound.
  explicit tLineBound(const char* kind) : kind_(kind), state_(0), dropped_(0) {}
  tLineBound(const tLineBound&) = delete;
  tLineBound& operator=(const tLineBound&) = delete;

  // Whether the line may be written now; counted as dropped when not. When
  // lines were dropped since the last one admitted, first writes
  // "board <board>: <n> <kind> lines suppressed" (board is the PCI address,
  // domain first). Any context, any number of callers at once: a caller
  // whose tick was read before another began the interval counts in it.
  bool admit(const char* board);
  // The state goes (its board is removed, its owner deleted, the module
  // unloaded): what is still counted is written in the same line, as the
  // kernel writes a rate-limit state's remainder at its release. Nothing
  // when nothing was dropped; a count is never written twice, so a bound
  // released at the removal and again as its owner goes writes it once.
  // The owner calls it where the board's address can still be formatted.
  void release(const char* board);

  // Dropped since the last line admitted.
  uint64_t getDropped() const { return __atomic_load_n(&dropped_, __ATOMIC_RELAXED); }
  const char* getKind() const { return kind_; }

 private:
  // The state word: the interval's first tick (its low 47 bits: ticks are
  // compared by difference, so the field's wrap does not matter, and a
  // difference in its upper half is a tick behind the interval's start; at
  // the kernel's 1000 ticks a second that half is 2,230 years of quiet),
  // the lines admitted in it, and whether any interval began.
  static constexpr uint64_t kTickMask = (1ull << 47) - 1;
  static constexpr uint64_t kWrittenShift = 47;
  static constexpr uint64_t kWrittenMask = 0xFFFFull;
  static constexpr uint64_t kStarted = 1ull << 63;

  static uint64_t intervalTicks();
  // Writes the count of what was dropped, if any, and clears it.
  void writeDropped(const char* board);

  const char* kind_;
  uint64_t state_;
  uint64_t dropped_;
};

}  // namespace nKIVAPAL000
}  // namespace vorlan_driver
