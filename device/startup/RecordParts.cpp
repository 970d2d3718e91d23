/*
 * Turns a bit set of parts into text, walking the bits upward and appending names and separators
 * to the caller's fixed buffer.
 */
#include "device/startup/RecordParts.h"

namespace vorlan_driver {

namespace {

// In the order of the enumeration's bits.
const char* const kNames[RecordParts::kPartCount] = {
    RecordParts::kNisoImageName, RecordParts::kIsoImageName, RecordParts::kCpldImageName, RecordParts::kLimitsName,
    RecordParts::kPackageName,
};

// Appends `words` at `at`, never past the end, always terminated.
uint32_t append(char (&text)[RecordParts::kTextSize], uint32_t at, const char* words) {
  while (*words != '\0' && at + 1 < RecordParts::kTextSize) text[at++] = *words++;
  text[at] = '\0';
  return at;
}

}  // namespace

const char* RecordParts::nameOf(Part part) {
  for (uint32_t i = 0; i < kPartCount; ++i) {
    // Only an exact single bit matches; a combined set such as 3 gets the empty string.
    if (part == (1u << i)) return kNames[i];
  }
  return "";
}

void RecordParts::describe(uint32_t parts, char (&text)[kTextSize]) {
  uint32_t left = 0;
  for (uint32_t i = 0; i < kPartCount; ++i) left += (parts >> i) & 1u;
  // Terminates the text even when no part is set.
  uint32_t at = append(text, 0, "");
  for (uint32_t i = 0; i < kPartCount; ++i) {
    if (((parts >> i) & 1u) == 0) continue;
    at = append(text, at, kNames[i]);
    --left;
    // With three parts, left is 2 after the first name (comma), 1 after the second (and), 0 after
    // the last (nothing).
    if (left > 1) at = append(text, at, ", ");
    if (left == 1) at = append(text, at, " and ");
  }
}

}  // namespace vorlan_driver
