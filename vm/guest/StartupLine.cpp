#include "vm/guest/StartupLine.h"

namespace vorlanguest {

namespace {

constexpr uint32_t kTarget = 20;

}  // namespace

std::string StartupLine::text() const {
  const std::string at = std::to_string(level_) + " of " + std::to_string(kTarget);
  const std::string code = std::to_string(code_);
  switch (kind_) {
    case Kind::kBoards:
      return "start-up stopped at level " + at + ": status " + code;
    case Kind::kRecords:
      return "the caller's reset record stopped the start-up at level " + at + " in its " + part_ + " (status " +
             code + ")";
    case Kind::kPartInUse:
      return "a start-up with the caller's reset record stopped at level " + at + " with its " + part_ +
             " in use: status " + code;
    case Kind::kWithRecord:
      return "a start-up with the caller's reset record stopped at level " + at + ": status " + code;
  }
  return std::string();
}

const char* StartupLine::boundName(Kind kind) {
  switch (kind) {
    case Kind::kBoards: return "start-up stop";
    case Kind::kRecords: return "start-up stop by a reset record";
    case Kind::kPartInUse: return "start-up stop with a reset record part in use";
    case Kind::kWithRecord: return "start-up stop with a reset record";
  }
  return "";
}

bool StartupLine::kindOf(const std::string& text, Kind& kind) {
  if (text.rfind("start-up stopped at level ", 0) == 0) {
    kind = Kind::kBoards;
  } else if (text.rfind("the caller's reset record stopped the start-up at level ", 0) == 0) {
    kind = Kind::kRecords;
  } else if (text.rfind("a start-up with the caller's reset record stopped at level ", 0) != 0) {
    return false;
  } else {
    kind = text.find(" in use: status ") != std::string::npos ? Kind::kPartInUse : Kind::kWithRecord;
  }
  return true;
}

}  // namespace vorlanguest
