// The two records of one request as user mode lays them out
// (testsupport::RequestRecords), sized from the request's row of the
// generated table, so codes, sizes and the offsets of
// the status words are written once, in the request description.
#pragma once

#include <cstdint>
#include <string>

#include "requests/RequestTable.h"
#include "tests/support/RequestRecords.h"
#include "tests/support/hexBytes.h"

namespace vorlanguest {

using vorlan_driver::requests::kCoolingInterface;
using vorlan_driver::requests::kMainInterface;
using vorlan_driver::requests::tRequestRow;

// What the outbound record holds until the driver writes it.
constexpr uint8_t kUntouchedByte = 0xA5;

inline uint64_t address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

class GuestExchange : public testsupport::RequestRecords {
 public:
  // The named request's records: inbound zeroed, outbound untouched. A name
  // the table lacks is a defect of the guest program: it stops.
  explicit GuestExchange(const char* name);

  int32_t status() const { return get<int32_t>(row->outboundStatusOffset); }
  // The outbound record before its status word, as hex.
  std::string values() const;

  const tRequestRow* row;
};

// The row of a request by name, or null.
const tRequestRow* findRow(const char* name);
using testsupport::hexBytes;

}  // namespace vorlanguest
