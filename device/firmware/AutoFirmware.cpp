/*
 * Picks and allocates the image object for a download. Without a caller's image, create() hands
 * over to createEmbedded(), which maps the target to one of three built-in image types; otherwise
 * the size is checked first and the caller's image is wrapped. The object owns the result and
 * deletes it, while a direct caller of the static functions has to delete it itself.
 */
#include "device/firmware/AutoFirmware.h"

#include "device/firmware/firmwareStatusCodes.h"
#include "framework/kdut/CustomFirmware.h"
#include "framework/kdut/LZ4CompressedFirmware.h"
#include "platform/cppRuntime/cppNewDelete.h"
#include "platform/memory/tUserBuffer.h"

namespace vorlan_driver {

namespace {

using tNisoImage = kdut::InlayFirmware<FirmwareDownloadTarget, kNonIsolatedFpga, inlay_QuillNisoFpgaTop_bin,
                                       inlay_QuillNisoFpgaTop_bin_size, inlay_QuillNisoFpgaTop_bin_original_size>;
using tIsoImage = kdut::InlayFirmware<FirmwareDownloadTarget, kIsolatedFpga, inlay_TheQuillIsoFpga_bin,
                                      inlay_TheQuillIsoFpga_bin_size, inlay_TheQuillIsoFpga_bin_original_size>;
using tCpldImage =
    kdut::InlayFirmware<FirmwareDownloadTarget, kSatelliteCpld, inlay_TheQuillSatelliteCpld_bin,
                        inlay_TheQuillSatelliteCpld_bin_size, inlay_TheQuillSatelliteCpld_bin_original_size>;

}  // namespace

// Deleting null does nothing, so a failed creation needs no test here.
AutoFirmware::~AutoFirmware() { delete image_; }

bool AutoFirmware::isAcceptableSize(FirmwareDownloadTarget target, uint64_t size, nKIVAPALS100::tStatus& status) {
  switch (target) {
    case kNonIsolatedFpga:
      if (size == inlay_QuillNisoFpgaTop_bin_original_size) return true;
      vorlanSetCode(status, kdut::codes::kFirmwareWrongSize);
      return false;
    case kIsolatedFpga:
      if (size == inlay_TheQuillIsoFpga_bin_original_size) return true;
      vorlanSetCode(status, kdut::codes::kFirmwareWrongSize);
      return false;
    case kSatelliteCpld:
      // This test runs before the bound, so 16,777,217 bytes is reported as not whole words, while
      // 16,777,220 is reported as a wrong size. Exactly 16,777,216 passes both.
      if (size % 4 != 0) {
        vorlanSetCode(status, firmwareStatusCodes::kCpldImageNotWords);
        return false;
      }
      if (size > kLargestCpldImage) {
        vorlanSetCode(status, kdut::codes::kFirmwareWrongSize);
        return false;
      }
      return true;
  }
  // The switch has no default, so a value outside the three enumerators falls through to here.
  vorlanSetCode(status, firmwareStatusCodes::kUnknownTarget);
  return false;
}

AutoFirmware::tImage* AutoFirmware::create(const nKIVAPAL000::tEventDescriptor* descriptor, uint64_t userPointer,
                                           uint64_t size, FirmwareDownloadTarget target,
                                           nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  // Either value being zero selects the built-in image. A size of 0 must not reach the size check,
  // because for the CPLD it would pass both tests there.
  if (userPointer == 0 || size == 0) return createEmbedded(target, status);
  if (!isAcceptableSize(target, size, status)) return nullptr;
  return kivNew(status) kdut::CustomFirmware<FirmwareDownloadTarget>(target, descriptor, userPointer, size, status);
}

AutoFirmware::tImage* AutoFirmware::createEmbedded(FirmwareDownloadTarget target, nKIVAPALS100::tStatus& status) {
  if (status.isFatal()) return nullptr;
  switch (target) {
    case kNonIsolatedFpga:
      // The image data is a template argument, so each target needs its own case; a new target
      // also needs one in isAcceptableSize() and in the downloader's switch.
      return kivNew(status) tNisoImage(status);
    case kIsolatedFpga:
      return kivNew(status) tIsoImage(status);
    case kSatelliteCpld:
      return kivNew(status) tCpldImage(status);
  }
  vorlanSetCode(status, firmwareStatusCodes::kUnknownTarget);
  return nullptr;
}

}  // namespace vorlan_driver
