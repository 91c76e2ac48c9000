// Installer/Packer/ContainerLayout.h: what the packer's writer and reader both know of the
// container's place in the image: the record names, loading a resource's bytes, the version
// block's offsets, and the quoting of file names in messages.
#pragma once

#include "PackIo.h"
#include "PeImage.h"
#include "ResourceTree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tolvpack {

/** The chunk in which package data is copied and hashed. */
constexpr size_t kCopyChunk = 1u << 18;

/** A file or argument as messages show it: in single quotes. */
std::string quoted(const std::string &str);

/** A record name of the container from its format (STUB_RESNAME_HDR_FMT, ..._BIN_FMT). */
std::string resNameOf(const char *pszFormat, unsigned uIndex);

/** True for the names an earlier run of the packer wrote: MANIFEST, HASHES, HDR_<digits>,
 *  BIN_<digits>. */
bool isContainerName(const ResName &name);

/** Loads a resource's bytes; false when its data does not lie within the file. */
bool loadLeaf(ByteSource &src, const PeImage &img, const ResLeaf &leaf, std::vector<uint8_t> &ab);

/** The fixed file version of a version block, "a.b.c.d"; empty when ab is no version block. */
std::string versionFromBlock(const std::vector<uint8_t> &ab);

} // namespace tolvpack
