#include "controllers/subroutine/SubroutineRegisters.h"

namespace vorlan_driver {

namespace {

constexpr const char* kDigits[SubroutineRegisters::kVectorCount] = {"0", "1", "2", "3", "4"};
constexpr const char* kOthers[] = {"0x171", "the alarm macro (0x5C)"};

uint32_t append(char (&text)[SubroutineRegisters::kTextSize], uint32_t at, const char* words) {
  while (*words != '\0' && at + 1 < SubroutineRegisters::kTextSize) text[at++] = *words++;
  text[at] = '\0';
  return at;
}

// ", " between items, " and " before the last.
uint32_t separate(char (&text)[SubroutineRegisters::kTextSize], uint32_t at, uint32_t left) {
  if (left > 1) return append(text, at, ", ");
  if (left == 1) return append(text, at, " and ");
  return at;
}

uint32_t count(uint32_t bits) {
  uint32_t n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
}

}  // namespace

void SubroutineRegisters::describe(uint32_t registers, char (&text)[kTextSize]) {
  const uint32_t vectors = registers & kVectors;
  const uint32_t others = (registers & kEvery) >> kVectorCount;
  uint32_t items = (vectors != 0 ? 1 : 0) + count(others);
  uint32_t at = append(text, 0, "");
  if (vectors == kVectors) {
    at = append(text, at, "vectors 0-4");
  } else if (vectors != 0) {
    uint32_t numbers = count(vectors);
    at = append(text, at, numbers == 1 ? "vector " : "vectors ");
    for (uint32_t v = 0; v < kVectorCount; ++v) {
      if ((vectors >> v & 1u) == 0) continue;
      at = append(text, at, kDigits[v]);
      at = separate(text, at, --numbers);
    }
  }
  if (vectors != 0) at = separate(text, at, --items);
  for (uint32_t i = 0; i < sizeof(kOthers) / sizeof(kOthers[0]); ++i) {
    if ((others >> i & 1u) == 0) continue;
    at = append(text, at, kOthers[i]);
    at = separate(text, at, --items);
  }
}

}  // namespace vorlan_driver
