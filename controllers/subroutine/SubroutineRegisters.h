// The board's own registers that hold a subroutine's word address, as bits
// of a set: the vectors of the command types the driver issues (0 to 4,
// each latched on the interrupt configuration's strobe), the address
// register they are latched from (0x171) and the alarm macro (0x5C). The
// board runs vectors 0 and 1 and the macro by itself, so each of them must
// point at words it may run.
#pragma once

#include <stdint.h>

namespace vorlan_driver {

class SubroutineRegisters {
 public:
  static constexpr uint32_t kVectorCount = 5;
  static constexpr uint32_t kVectors = (1u << kVectorCount) - 1;
  static constexpr uint32_t kVectorAddress = 1u << kVectorCount;
  static constexpr uint32_t kAlarmMacro = kVectorAddress << 1;
  static constexpr uint32_t kEvery = kVectors | kVectorAddress | kAlarmMacro;
  static constexpr uint32_t kTextSize = 80;

  // The set's registers by name, in bit order, short enough for a line,
  // with one "and": "vectors 0-4, 0x171 and the alarm macro (0x5C)",
  // "vectors 1 and 3", "vector 1, vector 3 and the alarm macro (0x5C)".
  static void describe(uint32_t registers, char (&text)[kTextSize]);
};

}  // namespace vorlan_driver
