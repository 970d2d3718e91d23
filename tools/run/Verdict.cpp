/*
 * Prints a run's report to standard output and keeps the first failed step's name, which alone
 * decides the last line and the exit code.
 */
#include "tools/run/Verdict.h"

#include <cstdio>

namespace vorlanrun {

bool Verdict::step(const char* name, bool ok, const std::string& detail) {
  std::printf("%-11s%-7s%s\n", name, ok ? "ok" : "FAILED", detail.c_str());
  std::fflush(stdout);
  if (ok) ++passed_;
  // The name must not be empty, since failed() tests this string.
  if (!ok && failedStep_.empty()) failedStep_ = name;
  return ok;
}

int Verdict::finish(const std::string& successText) const {
  if (failed()) {
    std::printf("RESULT: FAILED at %s\n", failedStep_.c_str());
  } else {
    std::printf("RESULT: success: %s\n", successText.c_str());
  }
  std::fflush(stdout);
  return failed() ? 1 : 0;
}

void Verdict::printWrapped(const char* label, const std::vector<std::string>& items) {
  constexpr size_t kWidth = 100;
  std::string line = std::string("  ") + label;
  // Pads the label to 17 columns, and cuts one longer than 15 characters.
  line.resize(17, ' ');
  const size_t indent = line.size();
  bool first = true;
  for (const std::string& item : items) {
    const std::string piece = (first ? "" : ", ") + item;
    // The first item stays beside the label whatever its length, and items are never split.
    if (!first && line.size() + piece.size() > kWidth) {
      std::printf("%s,\n", line.c_str());
      line = std::string(indent, ' ') + item;
    } else {
      line += piece;
    }
    first = false;
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace vorlanrun
