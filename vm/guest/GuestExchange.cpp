/*
 * Looks a request up by name in the generated table and sizes both its records from that row, so
 * the row must exist before either is filled.
 */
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

// The status word's offset serves as the length, which leaves the status out.
std::string GuestExchange::values() const { return hexBytes(outbound.data(), row->outboundStatusOffset); }

}  // namespace vorlanguest
