// Both main jobs' screen (the host's and the guest's): one line per step,
// its answer in words, and the first step that went wrong remembered for the
// last line.
#pragma once

#include <string>
#include <vector>

namespace vorlanrun {

class Verdict {
 public:
  // Prints the step's line; whether it went well.
  bool step(const char* name, bool ok, const std::string& detail);
  bool failed() const { return !failedStep_.empty(); }
  const std::string& failedStep() const { return failedStep_; }
  // The steps that went well: what a run shows it did, beside what failed.
  unsigned passed() const { return passed_; }
  // The last line: "RESULT: success: <what>" or "RESULT: FAILED at <step>";
  // the program's exit code.
  int finish(const std::string& successText) const;
  // Items joined by ", ", wrapped under a label.
  static void printWrapped(const char* label, const std::vector<std::string>& items);

 private:
  std::string failedStep_;
  unsigned passed_ = 0;
};

}  // namespace vorlanrun
