// A published property's value in words, as both main jobs print it (the
// host's over the stand-in layer, the guest's from the kernel's files): the
// bus type's four characters, identities in hex, link widths and speeds,
// text, or a number.
#pragma once

#include <cstdint>
#include <string>

namespace vorlanrun {

class PropertyText {
 public:
  // The value's bytes as published; a number is 4 or 8 bytes, host order.
  static std::string describe(const std::string& name, const std::string& valueBytes);
  static std::string asHex(uint64_t value);
};

}  // namespace vorlanrun
