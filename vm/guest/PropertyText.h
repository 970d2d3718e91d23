// A published property's value in words, as the main job prints it: the
// bus type's four characters, identities in hex, link widths and speeds,
// text, or a number.
#pragma once

#include <string>

namespace vorlanguest {

std::string describeProperty(const std::string& name, const std::string& valueBytes);

}  // namespace vorlanguest
