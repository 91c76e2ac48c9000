// Runtime/internal/file.h: what the file layer's portable part shares with its back ends: the
// open-flags check, the Windows mapping of the flags, the Windows path conversion, the file
// system kinds that refine disk-full failures, and the inlined write of hot paths.
#pragma once

#include <zema/file.h>
#include <zema/utf8.h>

/** Validates fOpen and normalises it: an action field of 0 becomes RTFOPEN_OPEN_EXISTING, a
 *  sharing field of 0 RTFOPEN_DENY_NONE, the high 32 bits are cleared. Returns SUCCESS, or
 *  ERR_BAD_ARGUMENT for an invalid word (*pfOpen then untouched). */
int rtFileOpenFlagsNormalise(uint64_t *pfOpen);

/** The CreateFileW arguments an open-flags word maps to (Windows back end). */
struct RTFILEWINOPEN
{
    uint32_t fAccess;          ///< desired access
    uint32_t fShare;           ///< share mode
    uint32_t uDisposition;     ///< creation disposition
    uint32_t fFlagsAndAttribs; ///< FILE_ATTRIBUTE_NORMAL plus FILE_FLAG_XXX
    bool fInherit;             ///< an inheritable handle
};

/** Validates fOpen (rtFileOpenFlagsNormalise) and maps it to the CreateFileW arguments in
 *  *pParams. Returns SUCCESS or ERR_BAD_ARGUMENT (*pParams then untouched). Windows only. */
int rtFileOpenFlagsToWin(uint64_t fOpen, RTFILEWINOPEN *pParams);

/** Converts the UTF-8 pszPath to the Windows path CreateFileW and its kin take: the path
 *  itself while it is short enough, else its long-path ("\\?\") form. *ppwszPath receives the
 *  string, to be freed with rtPathFreeNativeWin. Returns SUCCESS, a conversion failure, or the
 *  failures of the NT conversion (ERR_NAME_TOO_LONG, ...); *ppwszPath is null on failure. */
int rtPathToNativeWin(const char *pszPath, RTUTF16 **ppwszPath);

/** Frees a path from rtPathToNativeWin; null is ignored. */
void rtPathFreeNativeWin(RTUTF16 *pwszPath);

/** Owns a path from rtPathToNativeWin for the Windows calls of one operation. */
class ScopedNativePath
{
public:
    ScopedNativePath() = default;
    ScopedNativePath(const ScopedNativePath &) = delete;
    ScopedNativePath &operator=(const ScopedNativePath &) = delete;
    ~ScopedNativePath() { rtPathFreeNativeWin(m_pwsz); }
    int convert(const char *pszPath) { return rtPathToNativeWin(pszPath, &m_pwsz); }
    const RTUTF16 *get() const { return m_pwsz; }

private:
    RTUTF16 *m_pwsz = nullptr;
};

/** @name File system kinds (rtFsKindOfHandle).
 *  @{ */
#define RTFSKIND_UNKNOWN 0u
#define RTFSKIND_UDF 1u
#define RTFSKIND_ISO9660 2u
#define RTFSKIND_SHAREDFOLDER 4u
#define RTFSKIND_NTFS 17u
#define RTFSKIND_FAT 18u
#define RTFSKIND_EXFAT 19u
#define RTFSKIND_REFS 20u
#define RTFSKIND_HPFS 28u
/** @} */

/** Identifies the file system of the volume hFile lies on. Returns SUCCESS (RTFSKIND_UNKNOWN for
 *  a name not in the table) or the converted NT failure with *puKind RTFSKIND_UNKNOWN. */
int rtFsKindOfHandle(RTFILE hFile, uint32_t *puKind);

/** The largest file the kind can hold, or UINT64_MAX for no limit. */
uint64_t rtFsKindMaxFileSize(uint32_t uKind);

/** Identifies a file system by the name the volume reports (cwcName UTF-16 units). */
uint32_t rtFsKindFromName(const RTUTF16 *pwcName, size_t cwcName);

/** Below this end position a full disk is only that: no file system has a smaller limit, so
 *  the volume need not be asked its kind. */
#define RTFILE_SIZE_LIMIT_FLOOR UINT64_C(0x7FFFFFFF)

/** The disk-full refinement: ERR_FILE_SIZE_LIMIT when a write ending at offEnd would pass the
 *  largest file size of a volume of kind uKind, else ERR_NO_SPACE_LEFT. Positions below
 *  RTFILE_SIZE_LIMIT_FLOOR never count as a size limit. */
int rtFileRefineNoSpace(uint64_t offEnd, uint32_t uKind);

#ifdef _WIN32
// Spelled without the Windows headers: the portable callers of the inlined write (the logger)
// must not see them. file-win.cpp checks both against the real declarations.
struct _OVERLAPPED;

/** WriteFile's type. */
typedef int(__stdcall *PFNRTFILEWINWRITE)(void *hFile, const void *pvBuf, unsigned long cbToWrite,
                                          unsigned long *pcbWritten, _OVERLAPPED *pOverlapped);

/** The system-call table's WriteFile entry (g_rtWinCalls.WriteFile, internal/syscalls-win.h), so
 *  an override of it also reaches the inlined write. */
extern PFNRTFILEWINWRITE &g_rtpfnFileWinWrite;

/** RTFileWriteBytes after its first WriteFile returned fOk and cbWritten: the rest of the count,
 *  a failure's conversion and refinement, the chunked retry. */
int rtFileWriteBytesRest(RTFILE hFile, const uint8_t *pb, size_t cbToWrite, size_t *pcbWritten,
                         int fOk, unsigned long cbWritten);

/** RTFileWriteBytes(hFile, pvBuf, cbToWrite, nullptr) with its first WriteFile inlined into the
 *  caller: a message written out unbuffered returns from its system call through every frame
 *  above it, and each costs a mispredicted return there. Same results. */
inline int rtFileWriteBytesInline(RTFILE hFile, const void *pvBuf, size_t cbToWrite)
{
    if (cbToWrite == 0)
        return SUCCESS;
    unsigned long cbWritten = 0;
    int const fOk = g_rtpfnFileWinWrite(reinterpret_cast<void *>(hFile), pvBuf,
                                        static_cast<unsigned long>(cbToWrite), &cbWritten, nullptr);
    if (fOk && cbWritten == cbToWrite) [[likely]]
        return SUCCESS;
    return rtFileWriteBytesRest(hFile, static_cast<const uint8_t *>(pvBuf), cbToWrite, nullptr, fOk,
                                cbWritten);
}
#else
inline int rtFileWriteBytesInline(RTFILE hFile, const void *pvBuf, size_t cbToWrite)
{
    return RTFileWriteBytes(hFile, pvBuf, cbToWrite, nullptr);
}
#endif
