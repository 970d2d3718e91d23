// A request's two records as user mode lays them out: the inbound one the
// caller fills, the outbound one the driver writes back. The user-space
// request tests' exchange and the guest programs' are both these records
// (each adds what its way of sending needs), so the level-20 steps
// (levelTwentySteps.h) fill and read the same bytes for either.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

struct RequestRecords {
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
  // A pointer into the caller's memory.
  void putAddress(uint32_t offset, const void* pointer) { put<uint64_t>(offset, reinterpret_cast<uintptr_t>(pointer)); }
  // A name the request reads from the caller's memory: pointer then length.
  void putName(uint32_t offset, const std::string& name) {
    putAddress(offset, name.data());
    put<uint64_t>(offset + 8, name.size());
  }

  std::vector<uint8_t> inbound;
  std::vector<uint8_t> outbound;
};

}  // namespace testsupport
