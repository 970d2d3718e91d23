// Bytes as lower-case hex: how the user-space sweep and the guest programs
// note what a request read, so a run's values compare as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

inline std::string hexBytes(const void* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace testsupport
