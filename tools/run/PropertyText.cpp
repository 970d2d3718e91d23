/*
 * Turns a property's raw bytes into display text: a table keyed by name picks the formatter for
 * known numeric properties, and what it does not claim falls through to quoted text, a decimal or
 * a byte count.
 */
#include "tools/run/PropertyText.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vorlanrun {

std::string PropertyText::asHex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

namespace {

// Four characters, most significant byte first, blanks dropped.
std::string asFourCharacters(uint64_t value) {
  std::string text;
  // 0x50434920 gives "PCI": the last byte, 0x20, is a blank. Bits above the low 32 are ignored.
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((value >> shift) & 0xFF);
    if (c != ' ') text += c;
  }
  return text;
}
std::string asLinkWidth(uint64_t value) { return "x" + std::to_string(value); }
std::string asLinkSpeed(uint64_t value) {
  static const char* const kSpeeds[] = {"no link", "2.5 GT/s", "5 GT/s", "8 GT/s", "16 GT/s", "32 GT/s"};
  // The value is the table index, so 3 gives "8 GT/s", while 6 is past the end and gives "speed
  // code 6".
  return value < sizeof kSpeeds / sizeof kSpeeds[0] ? kSpeeds[value] : "speed code " + std::to_string(value);
}

struct tPropertyFormat {
  const char* name;
  std::string (*format)(uint64_t value);
};
const tPropertyFormat kPropertyFormats[] = {
    {"busType", asFourCharacters},      {"busSubType", asFourCharacters},       {"pciVendorID", PropertyText::asHex},
    {"pciDeviceID", PropertyText::asHex},     {"pciSubsystemVendorID", PropertyText::asHex}, {"pciSubsystemID", PropertyText::asHex},
    {"pcieMaxLinkWidth", asLinkWidth},  {"pcieLinkWidth", asLinkWidth},         {"pcieMaxTransferRate", asLinkSpeed},
    {"pcieTransferRate", asLinkSpeed},
};

// Printable characters and a terminator.
bool isText(const std::string& bytes) {
  if (bytes.empty() || bytes.back() != '\0') return false;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::string PropertyText::describe(const std::string& name, const std::string& bytes) {
  const bool isNumber = bytes.size() == 4 || bytes.size() == 8;
  uint64_t value = 0;
  // Four bytes fill only the first half of the zeroed value, which is its low half on a
  // little-endian host.
  if (isNumber) std::memcpy(&value, bytes.data(), bytes.size());
  for (const tPropertyFormat& format : kPropertyFormats) {
    // A listed name with bytes of another size falls through to the general forms below.
    if (isNumber && name == format.name) return format.format(value);
  }
  // Text is tested before the plain number because "abc" with its terminator is also four bytes
  // long.
  if (isText(bytes)) return "\"" + std::string(bytes.c_str()) + "\"";
  if (isNumber) return std::to_string(value);
  return "(" + std::to_string(bytes.size()) + " bytes)";
}

}  // namespace vorlanrun
