// Runtime/common/string/unicase.cpp: Unicode simple case mapping for the case-insensitive
// comparison; portable. The ranges come from unicase-gen.py (see unicase-table.h).
#include "internal/string.h"

#include "unicase-table.h"

namespace {

template <size_t a_cRanges> RTUNICP mapCase(const RTUNICASERANGE (&aRanges)[a_cRanges], RTUNICP uCp)
{
    // Last range starting at or below uCp.
    size_t iLo = 0, iHi = a_cRanges;
    while (iLo < iHi) {
        size_t iMid = iLo + (iHi - iLo) / 2;
        if (aRanges[iMid].uFirst <= uCp)
            iLo = iMid + 1;
        else
            iHi = iMid;
    }
    if (iLo == 0)
        return uCp;
    const RTUNICASERANGE &r = aRanges[iLo - 1];
    if (uCp > r.uLast || (uCp - r.uFirst) % r.uStride != 0)
        return uCp;
    return (RTUNICP)((int64_t)uCp + r.iDelta);
}

} // namespace

RTUNICP rtUniToLower(RTUNICP uCp)
{
    if (uCp < 0x80)
        return uCp - 'A' < 26u ? uCp + ('a' - 'A') : uCp;
    return mapCase(kaUniLowerRanges, uCp);
}

RTUNICP rtUniToUpper(RTUNICP uCp)
{
    if (uCp < 0x80)
        return uCp - 'a' < 26u ? uCp - ('a' - 'A') : uCp;
    return mapCase(kaUniUpperRanges, uCp);
}
