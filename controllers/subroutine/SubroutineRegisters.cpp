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

// Runs of consecutive vectors in the set.
uint32_t runs(uint32_t vectors) { return count(vectors & ~(vectors << 1)); }

// The run of consecutive vectors that starts at `first`: "vector 3",
// "vectors 2-4".
uint32_t appendRun(char (&text)[SubroutineRegisters::kTextSize], uint32_t at, uint32_t first, uint32_t last) {
  at = append(text, at, first == last ? "vector " : "vectors ");
  at = append(text, at, kDigits[first]);
  if (first == last) return at;
  at = append(text, at, "-");
  return append(text, at, kDigits[last]);
}

}  // namespace

void SubroutineRegisters::describe(uint32_t registers, char (&text)[kTextSize]) {
  const uint32_t vectors = registers & kVectors;
  const uint32_t others = (registers & kEvery) >> kVectorCount;
  uint32_t at = append(text, 0, "");
  // Alone, the vectors are one item, their numbers listed ("vectors 1 and
  // 3"); beside another register each run of them is an item of the list,
  // so that one "and" ends it ("vectors 2-4 and the alarm macro (0x5C)").
  if (others == 0 && vectors != kVectors && runs(vectors) > 1) {
    uint32_t numbers = count(vectors);
    at = append(text, at, "vectors ");
    for (uint32_t v = 0; v < kVectorCount; ++v) {
      if ((vectors >> v & 1u) == 0) continue;
      at = append(text, at, kDigits[v]);
      at = separate(text, at, --numbers);
    }
    return;
  }
  uint32_t items = runs(vectors) + count(others);
  for (uint32_t v = 0; v < kVectorCount; ++v) {
    if ((vectors >> v & 1u) == 0) continue;
    uint32_t last = v;
    while (last + 1 < kVectorCount && (vectors >> (last + 1) & 1u) != 0) ++last;
    at = appendRun(text, at, v, last);
    at = separate(text, at, --items);
    v = last;
  }
  for (uint32_t i = 0; i < sizeof(kOthers) / sizeof(kOthers[0]); ++i) {
    if ((others >> i & 1u) == 0) continue;
    at = append(text, at, kOthers[i]);
    at = separate(text, at, --items);
  }
}

}  // namespace vorlan_driver
