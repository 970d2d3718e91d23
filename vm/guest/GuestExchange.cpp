#include "vm/guest/GuestExchange.h"

#include <cstdio>
#include <cstdlib>

namespace vorlanguest {

using vorlan_driver::requests::kRequestRows;

const tRequestRow* findRow(const char* name) {
  for (const tRequestRow& candidate : kRequestRows) {
    if (std::strcmp(candidate.name, name) == 0) return &candidate;
  }
  return nullptr;
}

GuestExchange::GuestExchange(const char* name) : row(findRow(name)) {
  if (row == nullptr) {
    std::fprintf(stderr, "the request table has no request %s\n", name);
    std::abort();
  }
  inbound.assign(row->inboundSize, 0);
  outbound.assign(row->outboundSize, kUntouchedByte);
}

std::string GuestExchange::values() const { return hexBytes(outbound.data(), row->outboundStatusOffset); }

std::string hexBytes(const void* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  const auto* bytes = static_cast<const uint8_t*>(data);
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0xF];
  }
  return text;
}

}  // namespace vorlanguest
