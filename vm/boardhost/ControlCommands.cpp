/*
 * Turns one line of text into at most one call on the target and one answer. The line is split at
 * whitespace, the first word picks the command, and the arguments are checked before the target is
 * called, so a malformed line changes nothing. A refusal travels as a non-empty string, which
 * becomes the error answer; an empty one means success.
 */
#include "vm/boardhost/ControlCommands.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

namespace boardhost {

namespace {
std::string outcome(const std::string& refused) { return refused.empty() ? "ok" : "error " + refused; }

bool allDigits(const std::string& word, size_t from) {
  return word.size() > from && word.find_first_not_of("0123456789", from) == std::string::npos;
}

// Decimal digits only, as a guest program's shell writes a count: empty
// with `steps` set, else what is wrong with the word.
std::string drainSteps(const std::string& word, uint32_t& steps) {
  if (!allDigits(word, 0)) {
    // Words come from >>, so they hold at least one character and word[0] exists. "-5" is called
    // negative; "-" alone and "+5" are not numbers.
    if (word[0] == '-' && allDigits(word, 1)) return "drain's steps are negative: " + word;
    return "drain's steps are not a number: " + word;
  }
  constexpr uint32_t kMost = std::numeric_limits<uint32_t>::max();
  uint64_t value = 0;
  for (const char digit : word) {
    value = value * 10 + static_cast<uint64_t>(digit - '0');
    // Checked after each digit, so the 64-bit value cannot wrap however long the word is:
    // 4294967296 is refused at its last digit.
    if (value > kMost) return "drain's steps are more than " + std::to_string(kMost) + ": " + word;
  }
  steps = static_cast<uint32_t>(value);
  return std::string();
}
}  // namespace

std::string ControlCommands::answer(const std::string& line, Target& target) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  if (words.empty()) return "error empty command";
  if (words[0] == "switch") {
    if (words.size() != 2) return "error switch takes one name";
    return outcome(target.flipSwitch(words[1]));
  }
  if (words[0] == "fresh") {
    if (words.size() != 1) return "error fresh takes nothing";
    return outcome(target.freshBoard());
  }
  if (words[0] == "drain") {
    if (words.size() != 2) return "error drain takes one number of steps";
    uint32_t steps = 0;
    const std::string wrong = drainSteps(words[1], steps);
    if (!wrong.empty()) return "error " + wrong;
    return outcome(target.drainStops(steps));
  }
  if (words[0] == "registers") {
    if (words.size() != 1) return "error registers takes nothing";
    return "ok " + target.subroutineRegisters();
  }
  return "error unknown command " + words[0];
}

}  // namespace boardhost
