// Installer/common/TolvStubContainer.h: the package container the installer carries as raw-data
// resources, shared by the installer (reader) and tolvpack (writer). No Windows headers: the
// packer builds on Linux too.
#pragma once

#include <stddef.h>
#include <stdint.h>

/// Resource type of every container record (RT_RCDATA) and the language the packer stores them
/// under (1033, English - United States); the installer looks them up with language 0.
#define STUB_RESTYPE_RCDATA 10u
#define STUB_RESLANG_DEFAULT 1033u

/// Resource name of the manifest, and the formats of the names of package i's header and data
/// (index 0-based, decimal, at least two digits: HDR_00 .. HDR_99, HDR_100 .. HDR_254).
#define STUB_RESNAME_MANIFEST "MANIFEST"
#define STUB_RESNAME_HDR_FMT "HDR_%02d"
#define STUB_RESNAME_BIN_FMT "BIN_%02d"

/// Signature text at the start of the manifest (zero-padded to 12 bytes) and the format version.
#define STUB_MANIFEST_SIGNATURE "tolv$tub"
#define STUB_MANIFEST_FORMAT_VERSION 1u
/// At most this many packages: the count is one byte.
#define STUB_MAX_PACKAGES 255u

/// Resource name, signature and format version of the optional package hash table, and the size
/// of one digest in it. The resource is exactly sizeof(STUBHASHESHDR) + cPackages * 32 bytes.
#define STUB_RESNAME_HASHES "HASHES"
#define STUB_HASHES_SIGNATURE "tolv$sha256"
#define STUB_HASHES_FORMAT_VERSION 1u
#define STUB_SHA256_SIZE 32u

/// Size of the name fields of the package header, terminator included.
#define STUB_NAME_FIELD_SIZE 260u

/// Host architecture a package is meant for (STUBPACKAGEHDR::uArch).
#define STUBARCH_ANY 0u   /**< every host */
#define STUBARCH_X86 1u   /**< 32-bit Windows only */
#define STUBARCH_AMD64 2u /**< 64-bit Windows only (the 32-bit installer runs under WOW64) */

#pragma pack(push, 1)

/// The manifest, resource "MANIFEST", 20 bytes. The installer reads only cPackages.
typedef struct STUBMANIFEST
{
    char szSignature[12];    /**< "tolv$tub" and four zero bytes */
    uint32_t uFormatVersion; /**< STUB_MANIFEST_FORMAT_VERSION, little-endian */
    uint8_t cPackages;       /**< number of packages, 0 to 255 */
    uint8_t abPadding[3];    /**< zero */
} STUBMANIFEST;

/// Header of one package, resource "HDR_%02d", 521 bytes, no padding.
typedef struct STUBPACKAGEHDR
{
    uint8_t uArch;                           /**< STUBARCH_ANY, STUBARCH_X86 or STUBARCH_AMD64 */
    char szResName[STUB_NAME_FIELD_SIZE];    /**< NUL-terminated data resource name ("BIN_00") */
    char szTargetName[STUB_NAME_FIELD_SIZE]; /**< NUL-terminated file name, no directory part */
} STUBPACKAGEHDR;

/// The optional package hash table, resource "HASHES": this header, then one SHA-256 digest of
/// each package's data resource, in package order. A container without it is valid (written by
/// older packers or by hand); one whose table does not match its manifest is broken.
typedef struct STUBHASHESHDR
{
    char szSignature[12];    /**< "tolv$sha256" and one zero byte */
    uint32_t uFormatVersion; /**< STUB_HASHES_FORMAT_VERSION, little-endian */
    uint8_t cPackages;       /**< equal to the manifest's cPackages */
    uint8_t abPadding[3];    /**< zero */
    /* followed by cPackages * STUB_SHA256_SIZE bytes */
} STUBHASHESHDR;

#pragma pack(pop)

static_assert(sizeof(STUBMANIFEST) == 20, "the manifest is 20 bytes");
static_assert(offsetof(STUBMANIFEST, szSignature) == 0, "manifest layout");
static_assert(offsetof(STUBMANIFEST, uFormatVersion) == 12, "manifest layout");
static_assert(offsetof(STUBMANIFEST, cPackages) == 16, "manifest layout");
static_assert(offsetof(STUBMANIFEST, abPadding) == 17, "manifest layout");
static_assert(sizeof(STUB_MANIFEST_SIGNATURE) <= sizeof(((STUBMANIFEST *)0)->szSignature),
              "the signature fits its field");

static_assert(sizeof(STUBHASHESHDR) == 20, "the hash table header is 20 bytes");
static_assert(offsetof(STUBHASHESHDR, uFormatVersion) == 12, "hash table layout");
static_assert(offsetof(STUBHASHESHDR, cPackages) == 16, "hash table layout");
static_assert(sizeof(STUB_HASHES_SIGNATURE) <= sizeof(((STUBHASHESHDR *)0)->szSignature),
              "the signature fits its field");

static_assert(sizeof(STUBPACKAGEHDR) == 521, "the package header is 521 bytes");
static_assert(offsetof(STUBPACKAGEHDR, uArch) == 0, "package header layout");
static_assert(offsetof(STUBPACKAGEHDR, szResName) == 1, "package header layout");
static_assert(offsetof(STUBPACKAGEHDR, szTargetName) == 261, "package header layout");

/// Whether a package for uArch fits a host; fHostIsWow64 is true when the 32-bit installer runs on
/// 64-bit Windows. Unknown architecture values never fit.
static inline bool stubArchFitsHost(unsigned uArch, bool fHostIsWow64)
{
    return uArch == STUBARCH_ANY || (uArch == STUBARCH_AMD64 && fHostIsWow64)
           || (uArch == STUBARCH_X86 && !fHostIsWow64);
}
