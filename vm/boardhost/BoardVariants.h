// The board variants the boardhost can present: the two the main job and
// the tests run, named as the driver's capability table names them. Only the
// PCI identity differs; the simulated board is the same.
#pragma once

#include <cstdint>

namespace boardhost {

struct BoardVariant {
  const char* name;
  uint16_t subsystemID;
  const char* description;
};

// The variants, first the default.
const BoardVariant* boardVariants(uint32_t* count);
// Null when no variant has the name.
const BoardVariant* findBoardVariant(const char* name);

}  // namespace boardhost
