// The two records of one request as user mode lays them out, sized from the
// request's row of the generated table, so codes, sizes and the offsets of
// the status words are written once, in the request description.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "requests/RequestTable.h"

namespace vorlanguest {

using vorlan_driver::requests::tRequestRow;

// What the outbound record holds until the driver writes it.
constexpr uint8_t kUntouchedByte = 0xA5;

inline uint64_t address(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

class GuestExchange {
 public:
  // The named request's records: inbound zeroed, outbound untouched. A name
  // the table lacks is a defect of the guest program: it stops.
  explicit GuestExchange(const char* name);

  template <typename T>
  void put(uint32_t offset, T value) {
    std::memcpy(inbound.data() + offset, &value, sizeof value);
  }
  template <typename T>
  T get(uint32_t offset) const {
    T value{};
    std::memcpy(&value, outbound.data() + offset, sizeof value);
    return value;
  }
  // A name the request reads from the caller's memory: pointer then length.
  void putName(uint32_t offset, const std::string& name) {
    put<uint64_t>(offset, address(name.data()));
    put<uint64_t>(offset + 8, name.size());
  }
  int32_t status() const { return get<int32_t>(row->outboundStatusOffset); }
  // The outbound record before its status word, as hex.
  std::string values() const;

  const tRequestRow* row;
  std::vector<uint8_t> inbound;
  std::vector<uint8_t> outbound;
};

// The row of a request by name, or null.
const tRequestRow* findRow(const char* name);
// Bytes as lower-case hex.
std::string hexBytes(const void* data, size_t size);

}  // namespace vorlanguest
