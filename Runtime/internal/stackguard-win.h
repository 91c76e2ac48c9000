// Runtime/internal/stackguard-win.h: the random sources that seed the stack protector's guard
// (Runtime/r3/win/stackguard-win.cpp), one function each so that tests can reach each of them.
// Win32 back end. None of them is protected itself: they run before the guard holds its value.
#pragma once

#include <stdint.h>

/** A random word from the processor's generator (RDRAND) into *puValue. Returns false when the
 *  processor has none, or it gives no good word within a few tries (*puValue untouched). No
 *  library is loaded. */
bool rtStackGuardFromProcessor(uintptr_t *puValue);

/** A random word from the system's generator, RtlGenRandom (advapi32, loaded by its full path
 *  from the system directory and kept loaded), into *puValue. Returns false when the library or
 *  the call fails (*puValue then undefined). */
bool rtStackGuardFromSystem(uintptr_t *puValue);

/** The last resort: the clocks, the process and thread ids and the stack's address, mixed. */
uintptr_t rtStackGuardFromState(void);
