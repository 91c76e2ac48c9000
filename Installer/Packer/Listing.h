// Installer/Packer/Listing.h: tolvpack --list's two renderings of a container listing.
#pragma once

#include "ContainerReader.h"

#include <string>

namespace tolvpack {

/** Renders the listing as tolvpack --list prints it: aligned columns. */
std::string formatListing(const std::string &strFile, const ContainerListing &listing);

/** The same facts as one JSON document (tolvpack --list --json), UTF-8, ending in a newline. */
std::string formatListingJson(const std::string &strFile, const ContainerListing &listing);

} // namespace tolvpack
