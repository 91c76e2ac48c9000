// Installer/Packer/ListFacts.h: tolvpack --list with what each packed package says of itself.
#pragma once

#include "ContainerReader.h"

namespace tolvpack {

/** readContainer, then every package's facts (ProductFacts.h). Each package's bytes are read
 *  once: while they are hashed they are written to a scratch file in the temporary directory,
 *  whose facts are read and which is removed before the next package. A package whose facts
 *  cannot be read says why in its facts; the container's problems stay the container's. */
bool readContainerFacts(ByteSource &src, ContainerListing &listing, std::string &strError);

} // namespace tolvpack
