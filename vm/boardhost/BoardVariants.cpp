/*
 * Keeps the variants in one fixed table and finds one by exact, case-sensitive name; the pointers
 * handed out point into that static table, so callers must not free them.
 */
#include "vm/boardhost/BoardVariants.h"

#include <cstring>

namespace boardhost {

namespace {
const BoardVariant kVariants[] = {
    {"lark", 0x7A01, "Quill Lark SMU (subsystem 0x7A01), the main job's board"},
    {"wren", 0x7A11, "Quill Wren SMU (subsystem 0x7A11)"},
};
}  // namespace

const BoardVariant* boardVariants(uint32_t* count) {
  *count = sizeof kVariants / sizeof kVariants[0];
  return kVariants;
}

const BoardVariant* findBoardVariant(const char* name) {
  for (const BoardVariant& variant : kVariants) {
    if (std::strcmp(variant.name, name) == 0) return &variant;
  }
  return nullptr;
}

}  // namespace boardhost
