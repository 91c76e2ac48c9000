// Runtime/common/file/fileopen.cpp: the portable part of the file layer: the check of an
// open-flags word, the file system size limits that refine a disk-full failure, and the calls
// built on the back ends' own.
#include "internal/file.h"

#include <zema/utf8.h>

int rtFileOpenFlagsNormalise(uint64_t *pfOpen)
{
    uint32_t fOpen = (uint32_t)*pfOpen;

    uint32_t const fAccess = fOpen & RTFOPEN_ACCESS_MASK;
    uint32_t const fAttr = fOpen & RTFOPEN_ATTR_MASK;
    if (fAccess == 0 && fAttr == 0)
        return ERR_BAD_ARGUMENT;
    if (fOpen & RTFOPEN_RESERVED_MASK)
        return ERR_BAD_ARGUMENT;
    if ((fOpen & RTFOPEN_TRUNCATE) && !(fOpen & RTFOPEN_WRITE))
        return ERR_BAD_ARGUMENT;

    switch (fOpen & RTFOPEN_ACTION_MASK) {
    case 0:
        fOpen |= RTFOPEN_OPEN_EXISTING;
        break;
    case RTFOPEN_OPEN_OR_CREATE:
    case RTFOPEN_CREATE_NEW:
    case RTFOPEN_CREATE_OR_REPLACE:
    case RTFOPEN_OPEN_EXISTING:
        break;
    default:
        return ERR_BAD_ARGUMENT;
    }
    if ((fOpen & RTFOPEN_ACTION_MASK) == RTFOPEN_OPEN_EXISTING && (fOpen & RTFOPEN_NOT_INDEXED))
        return ERR_BAD_ARGUMENT;

    uint32_t const fDeny = fOpen & RTFOPEN_DENY_MASK;
    if (fDeny == 0)
        fOpen |= RTFOPEN_DENY_NONE;
    else if (fDeny > RTFOPEN_DENY_NONE)
        return ERR_BAD_ARGUMENT;

    *pfOpen = fOpen;
    return SUCCESS;
}

uint64_t rtFsKindMaxFileSize(uint32_t uKind)
{
    switch (uKind) {
    case RTFSKIND_ISO9660:
        return UINT64_C(1) << 43;
    case RTFSKIND_FAT:
        return UINT64_C(1) << 32;
    case RTFSKIND_HPFS:
        return UINT64_C(1) << 31;
    default:
        return UINT64_MAX;
    }
}

uint32_t rtFsKindFromName(const RTUTF16 *pwcName, size_t cwcName)
{
    // The order decides between names that both match, which none of these do; it is kept as
    // the volumes are most often met.
    static const struct
    {
        const char *pszName;
        uint32_t uKind;
    } s_aKinds[] = {
        {"NTFS", RTFSKIND_NTFS},
        {"FAT", RTFSKIND_FAT},
        {"FAT32", RTFSKIND_FAT},
        {"exFAT", RTFSKIND_EXFAT},
        {"UDF", RTFSKIND_UDF},
        {"CDFS", RTFSKIND_ISO9660},
        {"HPFS", RTFSKIND_HPFS},
        {"ReFS", RTFSKIND_REFS},
        {"TolvSharedFolderFS", RTFSKIND_SHAREDFOLDER},
    };
    for (const auto &Kind : s_aKinds) {
        size_t cch = 0;
        while (Kind.pszName[cch])
            cch++;
        if (cch != cwcName)
            continue;
        size_t i = 0;
        while (i < cch && pwcName[i] == (RTUTF16)(unsigned char)Kind.pszName[i])
            i++;
        if (i == cch)
            return Kind.uKind;
    }
    return RTFSKIND_UNKNOWN;
}

int rtFileRefineNoSpace(uint64_t offEnd, uint32_t uKind)
{
    if (offEnd < RTFILE_SIZE_LIMIT_FLOOR)
        return ERR_NO_SPACE_LEFT;
    uint64_t const cbMax = rtFsKindMaxFileSize(uKind);
    return cbMax != UINT64_MAX && offEnd >= cbMax ? ERR_FILE_SIZE_LIMIT : ERR_NO_SPACE_LEFT;
}

uint64_t RTFileCurrentOffset(RTFILE hFile)
{
    uint64_t off = 0;
    if (RT_FAILURE(RTFileMovePointer(hFile, 0, RTFILE_SEEK_CURRENT, &off)))
        return UINT64_MAX;
    return off;
}
