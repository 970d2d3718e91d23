// The parts of a caller's reset record, as the log's lines name them, and
// a set of them as one text.
//
// Which parts a failure had "in use" is what the failing step was running
// on, by one rule for every step of the start-up and of the teardown: an
// image while its loader takes it and while its FPGA or the CPLDs come up
// on it; the package while the sequencer runs its code, from a
// subroutine's issue to its acknowledgement. What comes up or runs behind
// another design runs on that design too: the isolated FPGA, its
// sequencer and the CPLDs behind its interface are reached through the
// non-isolated FPGA's link, which runs on the non-isolated image, so each
// has that image in use as well, the link's own modes and its access
// windows included: a window that fails an access across the link is the
// link's, whatever the register. What an FPGA answers by itself runs on its
// design: a strobe the isolated FPGA takes, and the bit it clears once it
// has, has both FPGA images in use. Reading the caller's data (a copy, a
// size, an id looked up in the package's table) is the driver's own
// finding, not a part in use, and a kernel without memory is no part's;
// the register writes around all of these that the link carries, and the
// answers of the board's parts outside the FPGAs (a PLL's lock, the DC
// bus), run on none. Writing the package's words into local RAM runs none
// of its code.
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
  // What the rule above names for each thing a step waits on.
  static constexpr uint32_t kLink = kNisoImage;
  static constexpr uint32_t kIsolatedFpga = kLink | kIsoImage;
  static constexpr uint32_t kCplds = kIsolatedFpga | kCpldImage;
  static constexpr uint32_t kSequencer = kIsolatedFpga | kPackage;
  // The package's words on their way into local RAM, through the link's
  // window.
  static constexpr uint32_t kPackageWrite = kLink;
  // The teardown's shutdown strobe and the bit the isolated FPGA clears
  // once it has taken it.
  static constexpr uint32_t kShutdownStrobe = kIsolatedFpga;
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
