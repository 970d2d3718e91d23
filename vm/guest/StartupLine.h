// The driver's kernel-log line for a start-up that stopped short of its
// target, in one of its four kinds, word for word from "start-up stopped"
// or "the caller's" or "a start-up" on (after "board <address>: "), and
// the words its bound's count of dropped lines names the kind by:
// - the board's own stop (the add, a resumption, a reset without a record);
// - the record's own stop: the driver found the fault in the caller's data;
// - a start-up with a record stopped in a step that had a part of it in
//   use, where the board failed or refused: neither side blamed;
// - a start-up with a record stopped in a step that used none of it.
#pragma once

#include <cstdint>
#include <string>

namespace vorlanguest {

class StartupLine {
 public:
  enum class Kind { kBoards, kRecords, kPartInUse, kWithRecord };

  static StartupLine boards(uint32_t level, int64_t code) { return StartupLine(Kind::kBoards, level, nullptr, code); }
  static StartupLine records(uint32_t level, const char* part, int64_t code) {
    return StartupLine(Kind::kRecords, level, part, code);
  }
  static StartupLine partInUse(uint32_t level, const char* part, int64_t code) {
    return StartupLine(Kind::kPartInUse, level, part, code);
  }
  static StartupLine withRecord(uint32_t level, int64_t code) {
    return StartupLine(Kind::kWithRecord, level, nullptr, code);
  }

  Kind kind() const { return kind_; }
  uint32_t level() const { return level_; }
  int64_t code() const { return code_; }
  // The line's words after "board <address>: ".
  std::string text() const;
  // The kind as "board <address>: <n> <kind> lines suppressed" names it.
  const char* boundName() const { return boundName(kind_); }
  static const char* boundName(Kind kind);
  static constexpr int kKinds = 4;
  // What a line of the board's reads as: the kind whose words it has, and
  // whether it is one at all.
  static bool kindOf(const std::string& text, Kind& kind);

 private:
  StartupLine(Kind kind, uint32_t level, const char* part, int64_t code)
      : kind_(kind), level_(level), part_(part), code_(code) {}

  Kind kind_;
  uint32_t level_;
  const char* part_;
  int64_t code_;
};

}  // namespace vorlanguest
