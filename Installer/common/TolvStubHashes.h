// Installer/common/TolvStubHashes.h: the optional package hash table of the container (resource
// "HASHES"): how a writer fills its header and how a reader checks it against the manifest.
// Portable (no Windows headers): tolvpack writes and lists it, the installer verifies with it.
#pragma once

#include "TolvStubContainer.h"

/** What stubCheckHashes found wrong with a hash table, in the order it checks. */
typedef enum STUBHASHESCHECK
{
    STUBHASHESCHECK_OK = 0,
    STUBHASHESCHECK_TOO_SHORT,     /**< shorter than its header */
    STUBHASHESCHECK_BAD_SIGNATURE, /**< the header's first 12 bytes are not the signature */
    STUBHASHESCHECK_BAD_VERSION,   /**< a format version other than STUB_HASHES_FORMAT_VERSION */
    STUBHASHESCHECK_BAD_COUNT,     /**< its package count is not the manifest's */
    STUBHASHESCHECK_BAD_SIZE       /**< not exactly the header plus one digest per package */
} STUBHASHESCHECK;

/** Fills a hash table header for cPackages packages (signature, version, count, zero padding). */
void stubInitHashesHeader(STUBHASHESHDR *pHdr, unsigned cPackages);

/** The size of a hash table for cPackages packages. */
static inline size_t stubHashesSize(unsigned cPackages)
{
    return sizeof(STUBHASHESHDR) + (size_t)cPackages * STUB_SHA256_SIZE;
}

/** Checks the cbHashes bytes at pvHashes (the whole "HASHES" resource, any alignment) against the
 *  manifest's package count. On STUBHASHESCHECK_OK and when ppabDigests is given, *ppabDigests
 *  points at package 0's digest inside pvHashes (package i's at i * STUB_SHA256_SIZE after it);
 *  otherwise *ppabDigests is left untouched. */
STUBHASHESCHECK stubCheckHashes(const void *pvHashes, size_t cbHashes, unsigned cPackages,
                                const uint8_t **ppabDigests);
