// The parts of a caller's reset record, as the log's lines name them, and
// a set of them as one text.
//
// Which parts a failure had "in use" is what the failing step was running
// on, by one rule for every step of the start-up and of the teardown: an
// image while its loader takes it and while its FPGA or the CPLDs come up
// on it; the images of both FPGAs and the package while the sequencer runs
// the package's code (the isolated FPGA's sequencer, reached through the
// non-isolated FPGA's link), from a subroutine's issue to its
// acknowledgement. Reading the caller's data (a copy, a size, an id looked
// up in the package's table) is the driver's own finding, not a part in
// use; the register writes around all of these run on none.
#pragma once

#include <stdint.h>

namespace vorlan_driver {

class RecordParts {
 public:
  enum Part : uint32_t {
    kNisoImage = 1u << 0,
    kIsoImage = 1u << 1,
    kCpldImage = 1u << 2,
    kLimits = 1u << 3,
    kPackage = 1u << 4,
  };
  static constexpr uint32_t kPartCount = 5;
  static constexpr const char* kNisoImageName = "non-isolated FPGA image";
  static constexpr const char* kIsoImageName = "isolated FPGA image";
  static constexpr const char* kCpldImageName = "CPLD image";
  static constexpr const char* kLimitsName = "limits record";
  static constexpr const char* kPackageName = "subroutine package";
  // Enough for every part's name in one text.
  static constexpr uint32_t kTextSize = 128;

  static const char* nameOf(Part part);
  // "A", "A and B", "A, B and C", in the order of the enumeration; empty
  // for no part.
  static void describe(uint32_t parts, char (&text)[kTextSize]);
};

}  // namespace vorlan_driver
