// Runtime/internal/sha256.h: the SHA-256 module's test-only choice of block function.
#pragma once

#include <zema/sha256.h>

/** The block functions of the digest. */
enum RTSHA256PATH
{
    RTSHA256PATH_AUTO = 0,   ///< the best the processor has (production)
    RTSHA256PATH_SCALAR = 1, ///< plain C++: the reference
    RTSHA256PATH_SHANI = 2,  ///< the x86 SHA instructions
};

/** Tests only: makes every digest use enmPath's block function, so that tests and fuzz targets
 *  run each shipped path, sanitizers included; RTSHA256PATH_AUTO restores the normal choice.
 *  Returns false, changing nothing, for a path this build or processor lacks. Not for use while
 *  other threads compute digests. */
bool rtSha256ForcePath(RTSHA256PATH enmPath);

/** Whether this build and processor have enmPath. */
bool rtSha256PathAvailable(RTSHA256PATH enmPath);

/** The path rtSha256ForcePath set; RTSHA256PATH_AUTO when none. */
RTSHA256PATH rtSha256ForcedPath();
