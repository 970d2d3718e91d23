// The caller's memory a reset record points to, as a member lays it out: a
// good record (each image in its loader's format, as the simulated board's
// loaders take it, the limits, and a package that is the driver's own table
// over an image of zeros, which the simulated sequencer runs as it runs the
// built-in package), and what a wrong record points to instead: a buffer
// as large as the largest image that is no image (0x5A bytes), one of
// zeros as large as the sequencer's local RAM, and a range no mapping
// holds. Anonymous mappings, which a fork shares as its copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "device/CustomResetParameters.h"

namespace vorlanguest {

class RecordMemory {
 public:
  using Record = vorlan_driver_codegen::CustomResetParameters;

  // The limits record's size, and the local RAM's words.
  static constexpr size_t kLimitsBytes = 92;
  static constexpr uint64_t kLocalRamWords = 65536;

  RecordMemory();
  ~RecordMemory();
  RecordMemory(const RecordMemory&) = delete;
  RecordMemory& operator=(const RecordMemory&) = delete;
  bool made() const { return made_; }

  // Every part the caller's, each good.
  Record everything() const;
  // The package's table entry of `id`, or null.
  uint32_t* addressOf(uint32_t id);
  // The id replaced by one no package has: whether the table held it.
  bool removeId(uint32_t id);
  // The page holding `at` made unreadable (PROT_NONE): whether it was.
  static bool unreadablePageAt(const uint8_t* at);

  uint8_t* niso = nullptr;
  uint8_t* iso = nullptr;
  uint8_t* cpld = nullptr;
  uint8_t* limits = nullptr;
  uint64_t* packageImage = nullptr;
  uint32_t* ids = nullptr;
  uint32_t* addresses = nullptr;
  uint8_t* readable = nullptr;
  uint8_t* zeros = nullptr;
  uint8_t* unreadable = nullptr;

 private:
  bool made_ = false;
};

}  // namespace vorlanguest
