// Runtime/common/misc/getopt.cpp: the option parser (lookup, argument reordering and value
// conversion); portable.
#include <zema/err.h>
#include <zema/getopt.h>
#include <zema/string.h>

#include <string.h>

namespace {

/** Searched after the caller's table unless RTOPTINIT_NO_STANDARD is given. */
const RTOPTIONDEF kaStandardDefs[] = {
    {"--help", 'h', RTOPT_KIND_NOTHING},
    {"-help", 'h', RTOPT_KIND_NOTHING},
    {"--version", 'V', RTOPT_KIND_NOTHING},
    {"-version", 'V', RTOPT_KIND_NOTHING},
};

// A plain range test on '0' to '9', so signs, blanks and the terminating zero all fail it. The
// address readers call it first to keep such characters away from the number parsers.
inline bool isDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// Returns 0 to 15 for a hex digit of either case and 16 for everything else. The terminating zero
// also gives 16, so loops that run while the result is below 16 stop at the end of the text.
inline unsigned hexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return (unsigned)(ch - '0');
    if (ch >= 'a' && ch <= 'f')
        return (unsigned)(ch - 'a' + 10);
    if (ch >= 'A' && ch <= 'F')
        return (unsigned)(ch - 'A' + 10);
    return 16;
}

inline bool isHexDigit(char ch)
{
    return hexValue(ch) < 16;
}

inline char foldAscii(char ch)
{
    return ch >= 'A' && ch <= 'Z' ? (char)(ch + ('a' - 'A')) : ch;
}

/** Exact equality with ASCII letters folded; pszWord is lower case. */
bool equalsNoCase(const char *psz, const char *pszWord)
{
    // The walk ends at the first difference. A psz shorter than the word differs at its own
    // terminator, so nothing is read past it.
    for (; *pszWord; psz++, pszWord++)
        if (foldAscii(*psz) != *pszWord)
            return false;
    // The word has run out here; psz must end too, otherwise "only" would pass for "on".
    return *psz == '\0';
}

/** Does pszArg begin with the definition's name? Returns the position after it, or null. */
const char *matchNamePrefix(const char *pszArg, const RTOPTIONDEF *pDef)
{
    size_t cchName = strlen(pDef->pszName);
    if (pDef->fFlags & RTOPT_CASE_INSENSITIVE) {
        if (RTStrCompareAsciiNoCaseN(pszArg, pDef->pszName, cchName) != 0)
            return nullptr;
        // The folding comparison pairs code points, so make sure the argument really has the
        // name's length before the rest is looked at.
        if (strnlen(pszArg, cchName) < cchName)
            return nullptr;
    } else if (strncmp(pszArg, pDef->pszName, cchName) != 0)
        return nullptr;
    return pszArg + cchName;
}

// Decides whether a whole argument names this definition. Options with a value or an index are
// matched by prefix and then by what follows the name; plain ones must be equal to the name from
// end to end, so "--quiet=1" does not match a plain "--quiet".
bool matchesLong(const char *pszArg, const RTOPTIONDEF *pDef)
{
    uint32_t fKind = pDef->fFlags & RTOPT_KIND_MASK;
    if (fKind != RTOPT_KIND_NOTHING || (pDef->fFlags & RTOPT_INDEXED)) {
        const char *psz = matchNamePrefix(pszArg, pDef);
        if (!psz)
            return false;
        // Digits are only skipped here, not converted. An indexed name without digits still
        // matches, which lets RTOptParseNext answer ERR_OPTION_INDEX_MISSING instead of calling
        // the option unknown.
        if (pDef->fFlags & RTOPT_INDEXED)
            while (isDigit(*psz))
                psz++;
        // The name must end here or be followed by a value separator. Otherwise "--size" would
        // also claim "--sizes". RTOptParseNext relies on this when it steps over exactly one
        // separator character.
        if (fKind != RTOPT_KIND_NOTHING)
            return *psz == '\0' || *psz == ':' || *psz == '=';
        return *psz == '\0';
    }
    if (pDef->fFlags & RTOPT_CASE_INSENSITIVE)
        return RTStrCompareAsciiNoCase(pszArg, pDef->pszName) == 0;
    return strcmp(pszArg, pDef->pszName) == 0;
}

const RTOPTIONDEF *searchLong(const RTOPTIONSTATE *pState, const char *pszArg)
{
    for (uint32_t i = 0; i < pState->cDefs; i++)
        if (pState->paDefs[i].pszName && matchesLong(pszArg, &pState->paDefs[i]))
            return &pState->paDefs[i];
    if (!(pState->fFlags & RTOPTINIT_NO_STANDARD))
        for (const RTOPTIONDEF &Def : kaStandardDefs)
            if (strcmp(pszArg, Def.pszName) == 0)
                return &Def;
    return nullptr;
}

const RTOPTIONDEF *searchShort(const RTOPTIONSTATE *pState, char chLetter)
{
    int iId = (signed char)chLetter;
    for (uint32_t i = 0; i < pState->cDefs; i++)
        if (pState->paDefs[i].iId == iId)
            return &pState->paDefs[i];
    if (pState->fFlags & RTOPTINIT_NO_STANDARD)
        return nullptr;
    for (const RTOPTIONDEF &Def : kaStandardDefs)
        if (Def.iId == iId)
            return &Def;
    if (iId == '?')
        return &kaStandardDefs[0];
    return nullptr;
}

/** The one reordering operation: the element at iFrom moves to iTo < iFrom, the elements
 *  iTo..iFrom-1 shift up by one. */
void moveArg(char **papszArgs, int32_t iFrom, int32_t iTo)
{
    // With nothing set aside both indexes are equal and there is nothing to move.
    if (iFrom <= iTo)
        return;
    char *pszMoved = papszArgs[iFrom];
    // The ranges overlap, hence memmove. With iFrom = 2 and iTo = 0, {a, b, -x} becomes {-x, a,
    // b}; the shifted elements keep their order.
    memmove(&papszArgs[iTo + 1], &papszArgs[iTo], (size_t)(iFrom - iTo) * sizeof(papszArgs[0]));
    papszArgs[iTo] = pszMoved;
}

/* --- Value conversion ------------------------------------------------------------------------ */

bool isIntegerKind(uint32_t fKind)
{
    // This range test, like the one in isPairKind, holds only while the kind constants in between
    // are all of that family.
    return fKind >= RTOPT_KIND_INT8 && fKind <= RTOPT_KIND_UINT64;
}

bool isPairKind(uint32_t fKind)
{
    return fKind >= RTOPT_KIND_UINT32_PAIR && fKind <= RTOPT_KIND_UINT64_OPTPAIR;
}

/** One whole-string parse of the kind's width into the value union. */
int parseIntegerAll(uint32_t fKind, const char *pszValue, unsigned uBase, RTOPTIONVALUE *pValue)
{
    // Each width has its own parser so that the range is checked for that width. The default case
    // is RTOPT_KIND_UINT64, because convertValue lets only integer kinds get here.
    switch (fKind) {
    case RTOPT_KIND_INT8:
        return RTNumParseS8All(pszValue, uBase, &pValue->v8s);
    case RTOPT_KIND_UINT8:
        return RTNumParseU8All(pszValue, uBase, &pValue->v8u);
    case RTOPT_KIND_INT16:
        return RTNumParseS16All(pszValue, uBase, &pValue->v16s);
    case RTOPT_KIND_UINT16:
        return RTNumParseU16All(pszValue, uBase, &pValue->v16u);
    case RTOPT_KIND_INT32:
        return RTNumParseS32All(pszValue, uBase, &pValue->v32s);
    case RTOPT_KIND_UINT32:
        return RTNumParseU32All(pszValue, uBase, &pValue->v32u);
    case RTOPT_KIND_INT64:
        return RTNumParseS64All(pszValue, uBase, &pValue->v64s);
    default:
        return RTNumParseU64All(pszValue, uBase, &pValue->v64u);
    }
}

// Requires a digit after the 'x', so a bare "0x" does not count as hex. The tests run left to
// right and stop at the terminator, so short strings are not overrun.
inline bool hasHexPrefix(const char *psz)
{
    return psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X') && isHexDigit(psz[2]);
}

// Expects one of the three base flags; convertValue has already turned away combinations, and
// convertInteger handles the case of no flag itself.
unsigned baseFromFlags(uint32_t fBase)
{
    return fBase == RTOPT_BASE_HEX ? 16 : fBase == RTOPT_BASE_OCT ? 8 : 10;
}

// With a base flag the text is parsed once, in that base. Without one, decimal is tried first and
// base 16 only after that failed and the text starts with a hex prefix. As the prefix must be at
// the very start, "-0x10" gets no second try.
int convertInteger(uint32_t fKind, uint32_t fBase, const char *pszValue, RTOPTIONVALUE *pValue)
{
    int rc;
    if (fBase)
        rc = parseIntegerAll(fKind, pszValue, baseFromFlags(fBase), pValue);
    else {
        rc = parseIntegerAll(fKind, pszValue, 10, pValue);
        if (rc != SUCCESS && hasHexPrefix(pszValue))
            rc = parseIntegerAll(fKind, pszValue, 16, pValue);
    }
    // Exact conversions only: an overflow or a dropped sign is as bad as trailing text.
    return rc == SUCCESS ? SUCCESS : ERR_OPTION_VALUE_MALFORMED;
}

int convertBool(uint32_t fKind, const char *pszValue, RTOPTIONVALUE *pValue)
{
    static const char *const kapszTrue[] = {"true",   "t",  "yes", "y", "enabled",
                                            "enable", "en", "e",   "on"};
    static const char *const kapszFalse[] = {"false",   "f",   "no", "n",  "disabled",
                                             "disable", "dis", "d",  "off"};
    if (fKind == RTOPT_KIND_BOOL_ONOFF) {
        if (equalsNoCase(pszValue, "on")) {
            pValue->fBool = 1;
            return SUCCESS;
        }
        if (equalsNoCase(pszValue, "off")) {
            pValue->fBool = 0;
            return SUCCESS;
        }
    } else {
        for (const char *pszWord : kapszTrue)
            if (equalsNoCase(pszValue, pszWord)) {
                pValue->fBool = 1;
                return SUCCESS;
            }
        if (strcmp(pszValue, "1") == 0) {
            pValue->fBool = 1;
            return SUCCESS;
        }
        for (const char *pszWord : kapszFalse)
            if (equalsNoCase(pszValue, pszWord)) {
                pValue->fBool = 0;
                return SUCCESS;
            }
        if (strcmp(pszValue, "0") == 0) {
            pValue->fBool = 0;
            return SUCCESS;
        }
    }
    pValue->pszText = pszValue;
    return ERR_OPTION_UNKNOWN;
}

inline bool isSpaceOrTab(char ch)
{
    return ch == ' ' || ch == '\t';
}

/** Reads one decimal address byte at *ppsz (digits only, 0..255); advances past it. */
bool readDecimalByte(const char **ppsz, uint8_t *pb)
{
    // Without this test a sign or a leading blank would be left to the number parser to judge.
    if (!isDigit(**ppsz))
        return false;
    char *pszNext;
    int rc = RTNumParseU8(*ppsz, &pszNext, 10, pb);
    // Text after the number is expected here, since a '.' or '/' usually follows; the caller
    // checks what it is. Any other status, such as for 256, means there is no valid byte.
    if (rc != SUCCESS && rc != INF_TRAILING_TEXT && rc != INF_TRAILING_BLANKS)
        return false;
    *ppsz = pszNext;
    return true;
}

int convertIpv4(const char *pszValue, RTOPTIONVALUE *pValue)
{
    const char *psz = RTStrSkipBlanks(pszValue);
    for (unsigned i = 0; i < 4; i++) {
        if (i > 0) {
            if (*psz != '.')
                return ERR_OPTION_VALUE_MALFORMED;
            psz++;
        }
        if (!readDecimalByte(&psz, &pValue->Ipv4.ab[i]))
            return ERR_OPTION_VALUE_MALFORMED;
    }
    while (isSpaceOrTab(*psz))
        psz++;
    return *psz == '\0' ? SUCCESS : ERR_OPTION_VALUE_MALFORMED;
}

// Reads one to four decimal parts and an optional "/bits". Missing parts count as zero, so "10/8"
// gives address 0x0A000000 and mask 0xFF000000. Blanks are not accepted, unlike in convertIpv4.
int convertIpv4Cidr(const char *pszValue, RTOPTIONVALUE *pValue)
{
    uint8_t abParts[4] = {0, 0, 0, 0};
    unsigned cParts = 0;
    const char *psz = pszValue;
    for (;;) {
        if (!readDecimalByte(&psz, &abParts[cParts]))
            return ERR_OPTION_VALUE_MALFORMED;
        cParts++;
        if (*psz != '.')
            break;
        // Must come before the next round, which would otherwise store a fifth part beyond
        // abParts.
        if (cParts == 4)
            return ERR_OPTION_VALUE_MALFORMED;
        psz++;
    }

    // An address without "/bits" is a single host, and by the rule below it needs all four parts.
    unsigned cPrefixBits = 32;
    if (*psz == '/') {
        psz++;
        uint8_t bBits;
        if (!isDigit(*psz) || RTNumParseU8All(psz, 10, &bBits) != SUCCESS || bBits > 32)
            return ERR_OPTION_VALUE_MALFORMED;
        cPrefixBits = bBits;
    } else if (*psz != '\0')
        return ERR_OPTION_VALUE_MALFORMED;

    // The parts written must cover the prefix: "10.1/16" is complete, while "10/16" leaves its
    // second byte open and is refused.
    unsigned cPartsNeeded = cPrefixBits <= 8    ? 1
                            : cPrefixBits <= 16 ? 2
                            : cPrefixBits <= 24 ? 3
                                                : 4;
    if (cParts < cPartsNeeded)
        return ERR_OPTION_VALUE_MALFORMED;

    uint32_t uAddr = ((uint32_t)abParts[0] << 24) | ((uint32_t)abParts[1] << 16)
                     | ((uint32_t)abParts[2] << 8) | abParts[3];
    // A prefix of 0 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    // For 20 bits the shift is 12 and the mask 0xFFFFF000.
    uint32_t uMask = cPrefixBits == 0 ? 0 : UINT32_MAX << (32 - cPrefixBits);
    if (abParts[0] == 0 && (uAddr != 0 || uMask == UINT32_MAX))
        return ERR_OPTION_VALUE_MALFORMED;
    // Bits outside the mask are an error and are not cut off, so "10.1/8" is refused.
    if (uAddr & ~uMask)
        return ERR_OPTION_VALUE_MALFORMED;
    pValue->Ipv4Net.uNetAddr = uAddr;
    pValue->Ipv4Net.uNetMask = uMask;
    return SUCCESS;
}

// Accepts twelve hex digits in a row or six fields separated by colons. Once twelve bare digits
// are seen the choice is made: only blanks may follow, and the colon form is not tried.
int convertMac(const char *pszValue, RTOPTIONVALUE *pValue)
{
    // Twelve bare hex digits first.
    if (strnlen(pszValue, 12) == 12) {
        bool fBare = true;
        for (unsigned i = 0; i < 12 && fBare; i++)
            fBare = isHexDigit(pszValue[i]);
        if (fBare) {
            if (*RTStrSkipBlanks(pszValue + 12) != '\0')
                return ERR_OPTION_VALUE_MALFORMED;
            // The digits are copied so that the decoder sees a string ending after the twelfth,
            // without the blanks that may follow.
            char szDigits[13];
            memcpy(szDigits, pszValue, 12);
            szDigits[12] = '\0';
            return RTStrDecodeHexBytes(szDigits, pValue->Mac.ab, 6, 0) == SUCCESS
                       ? SUCCESS
                       : ERR_OPTION_VALUE_MALFORMED;
        }
    }

    const char *psz = RTStrSkipBlanks(pszValue);
    for (unsigned i = 0; i < 6; i++) {
        if (i > 0) {
            if (*psz != ':')
                return ERR_OPTION_VALUE_MALFORMED;
            psz++;
        }
        unsigned uByte = 0;
        const char *pszStart = psz;
        for (unsigned uDigit; (uDigit = hexValue(*psz)) < 16; psz++) {
            uByte = uByte * 16 + uDigit;
            // Checked after each digit, which bounds uByte before the next multiplication. Fields
            // are limited by value and not by length: "00a" is fine, "100" is not.
            if (uByte > 0xff)
                return ERR_OPTION_VALUE_MALFORMED;
        }
        // Only the second to fifth fields may be empty (a zero byte).
        if (psz == pszStart && (i == 0 || i == 5))
            return ERR_OPTION_VALUE_MALFORMED;
        pValue->Mac.ab[i] = (uint8_t)uByte;
    }
    while (isSpaceOrTab(*psz))
        psz++;
    return *psz == '\0' ? SUCCESS : ERR_OPTION_VALUE_MALFORMED;
}

/** Reads cDigits hex digits at psz into a number; false when one is not a hex digit. */
bool readHexDigits(const char *psz, unsigned cDigits, uint32_t *pu)
{
    uint32_t u = 0;
    for (unsigned i = 0; i < cDigits; i++) {
        // A string that ends early fails here, as its terminator is not a hex digit; *pu is then
        // left unchanged.
        unsigned uDigit = hexValue(psz[i]);
        if (uDigit >= 16)
            return false;
        u = u * 16 + uDigit;
    }
    *pu = u;
    return true;
}

int convertUuid(const char *pszValue, RTOPTIONVALUE *pValue)
{
    const char *psz = pszValue;
    size_t cch = strlen(psz);
    if (cch == 38 && psz[0] == '{' && psz[37] == '}')
        psz++;
    else if (cch != 36)
        return ERR_OPTION_VALUE_MALFORMED;
    if (psz[8] != '-' || psz[13] != '-' || psz[18] != '-' || psz[23] != '-')
        return ERR_OPTION_VALUE_MALFORMED;

    RTOPTUUID Uuid;
    uint32_t u;
    if (!readHexDigits(psz, 8, &u))
        return ERR_OPTION_VALUE_MALFORMED;
    Uuid.u32First = u;
    if (!readHexDigits(psz + 9, 4, &u))
        return ERR_OPTION_VALUE_MALFORMED;
    Uuid.u16Second = (uint16_t)u;
    if (!readHexDigits(psz + 14, 4, &u))
        return ERR_OPTION_VALUE_MALFORMED;
    Uuid.u16Third = (uint16_t)u;
    static const unsigned kaoffBytes[8] = {19, 21, 24, 26, 28, 30, 32, 34};
    for (unsigned i = 0; i < 8; i++) {
        if (!readHexDigits(psz + kaoffBytes[i], 2, &u))
            return ERR_OPTION_VALUE_MALFORMED;
        Uuid.abRest[i] = (uint8_t)u;
    }
    pValue->UuidVal = Uuid;
    return SUCCESS;
}

// Chosen for each number of a pair separately: in "0x10:20" without a base flag the left side is
// read in base 16 and the right in base 10. A hex prefix also overrides the octal flag, but not
// the decimal one.
unsigned pairNumberBase(uint32_t fBase, const char *psz)
{
    if (fBase == RTOPT_BASE_HEX)
        return 16;
    if (fBase != RTOPT_BASE_DEC && hasHexPrefix(psz))
        return 16;
    return fBase == RTOPT_BASE_OCT ? 8 : 10;
}

// The 32-bit kinds go through the 32-bit parser so that a number too large for them is caught
// there, not cut down later in convertPair.
int readPairNumber(bool f64, const char *psz, unsigned uBase, char **ppszNext, uint64_t *pu64)
{
    if (f64)
        return RTNumParseU64(psz, ppszNext, uBase, pu64);
    uint32_t u32 = 0;
    int rc = RTNumParseU32(psz, ppszNext, uBase, &u32);
    *pu64 = u32;
    return rc;
}

// Reads "left", a separator and "right". The separator is one of ':', '/' or '|' with optional
// blanks around it, or blanks alone, so "1:2", "1 / 2" and "1 2" all split in two.
int convertPair(uint32_t fKind, uint32_t fBase, const char *pszValue, RTOPTIONVALUE *pValue)
{
    bool const f64 = fKind == RTOPT_KIND_UINT64_PAIR || fKind == RTOPT_KIND_UINT64_OPTPAIR;
    bool const fOptional = fKind == RTOPT_KIND_UINT32_OPTPAIR || fKind == RTOPT_KIND_UINT64_OPTPAIR;

    char *pszNext;
    uint64_t uLeft = 0;
    int rc = readPairNumber(f64, pszValue, pairNumberBase(fBase, pszValue), &pszNext, &uLeft);
    if (rc != SUCCESS && rc != INF_TRAILING_TEXT && rc != INF_TRAILING_BLANKS)
        return ERR_OPTION_VALUE_MALFORMED;

    // What an optional pair reports when the second number is absent: all ones in its width. Plain
    // "7" gives 7 and UINT32_MAX for the 32-bit kind, so a caller cannot tell it from that number
    // written out.
    uint64_t uRight = f64 ? UINT64_MAX : UINT32_MAX;
    const char *psz = pszNext;
    while (isSpaceOrTab(*psz))
        psz++;
    if (*psz == ':' || *psz == '/' || *psz == '|')
        psz++;
    while (isSpaceOrTab(*psz))
        psz++;
    // Unmoved means that neither a blank nor a separator followed the first number.
    if (psz == pszNext) {
        // Nothing separates a second number. Only the end of the text leaves the single-number
        // form of the optional pairs; "7x" is not the number 7.
        if (!fOptional || *psz != '\0')
            return ERR_OPTION_VALUE_MALFORMED;
    } else {
        rc = readPairNumber(f64, psz, pairNumberBase(fBase, psz), &pszNext, &uRight);
        // The second number must end the text, so here trailing blanks are refused too.
        if (rc != SUCCESS)
            return ERR_OPTION_VALUE_MALFORMED;
    }

    if (f64) {
        pValue->Pair64.uLeft = uLeft;
        pValue->Pair64.uRight = uRight;
    } else {
        pValue->Pair32.uLeft = (uint32_t)uLeft;
        pValue->Pair32.uRight = (uint32_t)uRight;
    }
    return SUCCESS;
}

// Sends the text to the converter for the definition's kind. ERR_INCONSISTENT points at a faulty
// option table, not at the user's input: several base flags at once, a base on a kind that is not
// numeric, or an unknown kind.
int convertValue(uint32_t fFlags, const char *pszValue, RTOPTIONVALUE *pValue)
{
    uint32_t const fKind = fFlags & RTOPT_KIND_MASK;
    uint32_t const fBase = fFlags & RTOPT_BASE_MASK;
    if (fBase) {
        bool fOneBase =
            fBase == RTOPT_BASE_HEX || fBase == RTOPT_BASE_OCT || fBase == RTOPT_BASE_DEC;
        if (!fOneBase || !(isIntegerKind(fKind) || isPairKind(fKind)))
            return ERR_INCONSISTENT;
    }

    switch (fKind) {
    case RTOPT_KIND_STRING:
        // Only the pointer is stored, so the result is valid no longer than the argument string
        // itself.
        pValue->pszText = pszValue;
        return SUCCESS;
    case RTOPT_KIND_INT8:
    case RTOPT_KIND_UINT8:
    case RTOPT_KIND_INT16:
    case RTOPT_KIND_UINT16:
    case RTOPT_KIND_INT32:
    case RTOPT_KIND_UINT32:
    case RTOPT_KIND_INT64:
    case RTOPT_KIND_UINT64:
        return convertInteger(fKind, fBase, pszValue, pValue);
    case RTOPT_KIND_IPV4ADDR:
        return convertIpv4(pszValue, pValue);
    case RTOPT_KIND_IPV4CIDR:
        return convertIpv4Cidr(pszValue, pValue);
    case RTOPT_KIND_MACADDR:
        return convertMac(pszValue, pValue);
    case RTOPT_KIND_UUID:
        return convertUuid(pszValue, pValue);
    case RTOPT_KIND_BOOL_ONOFF:
    case RTOPT_KIND_BOOL:
        return convertBool(fKind, pszValue, pValue);
    case RTOPT_KIND_UINT32_PAIR:
    case RTOPT_KIND_UINT64_PAIR:
    case RTOPT_KIND_UINT32_OPTPAIR:
    case RTOPT_KIND_UINT64_OPTPAIR:
        return convertPair(fKind, fBase, pszValue, pValue);
    default:
        return ERR_INCONSISTENT;
    }
}

/** Takes the value from the argument after the option at index i: moved to i + 1, in front of
 *  the set-aside non-options. */
int takeNextArgValue(RTOPTIONSTATE *pState, int32_t i, const char **ppszValue)
{
    // Computed in 64 bits so that the sum cannot overflow. The option already stands at i with the
    // set-aside arguments behind it, so the next unread one is cSetAside + 1 further on.
    int64_t iValue = (int64_t)i + pState->cSetAside + 1;
    if (iValue >= pState->cArgs)
        return ERR_OPTION_VALUE_MISSING;
    *ppszValue = pState->papszArgs[iValue];
    // With {-n, a, 5}, i = 0 and one argument set aside, "5" moves from 2 to 1, giving {-n, 5, a}.
    // The cursor then steps over the value.
    moveArg(pState->papszArgs, (int32_t)iValue, i + 1);
    pState->iCursor++;
    return SUCCESS;
}

} // namespace

// Prepares the state for RTOptParseNext; unknown flags are refused before anything is written. The
// argument array and the definitions are kept by pointer and must outlive the parsing. The array
// must be writable, since RTOPTINIT_OPTIONS_FIRST and "--" can reorder it.
int RTOptParseInit(RTOPTIONSTATE *pState, int cArgs, char **papszArgs, const RTOPTIONDEF *paDefs,
                   uint32_t cDefs, int iStart, uint32_t fFlags)
{
    if (fFlags & ~(uint32_t)(RTOPTINIT_OPTIONS_FIRST | RTOPTINIT_NO_STANDARD))
        return ERR_BAD_ARGUMENT;
    pState->iCursor = iStart;
    pState->papszArgs = papszArgs;
    pState->cArgs = cArgs;
    pState->paDefs = paDefs;
    pState->cDefs = cDefs;
    pState->pszCluster = nullptr;
    pState->pLastDef = nullptr;
    // UINT32_MAX stands for "no index" and is set again at the start of each RTOptParseNext call.
    pState->uOptIndex = UINT32_MAX;
    pState->fFlags = fFlags;
    pState->cSetAside = 0;
    return SUCCESS;
}

// Returns the next option's id, INF_NOT_AN_OPTION with the text, 0 at the end, or an error. Slots
// before iCursor are done; with RTOPTINIT_OPTIONS_FIRST the cSetAside slots from iCursor on hold
// postponed non-options, and unread arguments follow. Each option found is moved in front of that
// block. For {a, -n, 5} with -n taking a value, the array ends as {-n, 5, a} and "a" is returned
// last. A run such as "-ab" is returned one letter per call through pszCluster.
int RTOptParseNext(RTOPTIONSTATE *pState, RTOPTIONVALUE *pValue)
{
    pState->pLastDef = nullptr;
    pState->uOptIndex = UINT32_MAX;
    memset(pValue, 0, 8);

    const RTOPTIONDEF *pDef;
    const char *pszArg = nullptr;
    const char *pszRest = nullptr; // short options: the text after the letter
    bool fShort;
    bool const fInCluster = pState->pszCluster != nullptr;
    int32_t i;

    if (fInCluster) {
        pDef = searchShort(pState, *pState->pszCluster);
        if (!pDef) {
            pValue->pszText = pState->pszCluster;
            return ERR_OPTION_UNKNOWN;
        }
        pState->pszCluster++;
        pszRest = pState->pszCluster;
        fShort = true;
        // The cluster's argument already sits at iCursor, in front of any set-aside ones.
        i = pState->iCursor;
    } else {
        for (;;) {
            if (pState->iCursor >= pState->cArgs) {
                memset(pValue, 0, sizeof(*pValue));
                return 0;
            }
            // RTOPT_SET_ASIDE_ALL is a marker and not a count, so it has to be tested before any
            // arithmetic with cSetAside. From here on everything is returned as a non-option, even
            // text with a leading dash.
            if (pState->cSetAside == RTOPT_SET_ASIDE_ALL) {
                pValue->pszText = pState->papszArgs[pState->iCursor++];
                return INF_NOT_AN_OPTION;
            }
            // Only postponed arguments remain, so switch over to returning them from the cursor,
            // in their original order.
            if (pState->cSetAside != 0
                && (int64_t)pState->iCursor + pState->cSetAside >= pState->cArgs) {
                pState->cSetAside = RTOPT_SET_ASIDE_ALL;
                continue;
            }
            i = pState->iCursor++;
            pszArg = pState->papszArgs[i + pState->cSetAside];

            fShort = false;
            // Whole names go first; otherwise "-help" would be taken as the letter 'h' with a
            // cluster behind it.
            pDef = searchLong(pState, pszArg);
            if (!pDef && pszArg[0] == '-' && pszArg[1] != '-' && pszArg[1] != '\0') {
                pDef = searchShort(pState, pszArg[1]);
                fShort = true;
                pszRest = pszArg + 2;
            }
            if (pDef)
                break;

            if (strcmp(pszArg, "--") == 0) {
                // The "--" moves in front of the postponed arguments and is dropped, as the cursor
                // is already past its new place. The postponed ones are then returned before those
                // that followed it.
                moveArg(pState->papszArgs, i + pState->cSetAside, i);
                pState->cSetAside = RTOPT_SET_ASIDE_ALL;
                continue;
            }
            if (pszArg[0] == '-') {
                pValue->pszText = pszArg;
                return ERR_OPTION_UNKNOWN;
            }
            if (!(pState->fFlags & RTOPTINIT_OPTIONS_FIRST)) {
                pValue->pszText = pszArg;
                return INF_NOT_AN_OPTION;
            }
            // Takes back the step made above: the cursor stays on the first postponed argument
            // while the block grows by one.
            pState->iCursor = i;
            pState->cSetAside++;
            if ((int64_t)pState->iCursor + pState->cSetAside >= pState->cArgs)
                pState->cSetAside = RTOPT_SET_ASIDE_ALL;
        }
        if (pState->cSetAside != 0)
            moveArg(pState->papszArgs, i + pState->cSetAside, i);
    }

    pValue->pMatchedDef = pDef;
    uint32_t const fKind = pDef->fFlags & RTOPT_KIND_MASK;
    if (fKind != RTOPT_KIND_NOTHING) {
        const char *pszValue = nullptr;
        int rc = SUCCESS;
        if (fShort) {
            // Text after the letter is the value, less one leading separator: "-n5", "-n:5" and
            // "-n=5" all give "5". With no text, the next argument is used.
            if (*pszRest != '\0')
                pszValue = pszRest + (*pszRest == ':' || *pszRest == '=');
            else
                rc = takeNextArgValue(pState, i, &pszValue);
            // A letter that takes a value ends the cluster. This step passes the cluster's own
            // argument, which the cursor had stayed on; a separate value was already counted by
            // takeNextArgValue.
            if (fInCluster) {
                pState->iCursor++;
                pState->pszCluster = nullptr;
            }
        } else if (!(pDef->fFlags & RTOPT_INDEXED)) {
            const char *psz = pszArg + strlen(pDef->pszName);
            // An attached but empty value, as in "--name=", counts as an empty string and does not
            // consume the next argument.
            if (*psz != '\0')
                pszValue = psz + 1;
            else
                rc = takeNextArgValue(pState, i, &pszValue);
        } else {
            const char *psz = pszArg + strlen(pDef->pszName);
            if (*psz == '\0')
                return ERR_OPTION_INDEX_MISSING;
            char *pszNext;
            uint32_t uIndex;
            rc = RTNumParseU32(psz, &pszNext, 10, &uIndex);
            if (rc != SUCCESS && rc != INF_TRAILING_TEXT && rc != INF_TRAILING_BLANKS)
                return ERR_OPTION_VALUE_MALFORMED;
            // Digits that are followed by something need a separator there. "--disk3=a" gives
            // index 3 and value "a"; a bare "--disk3" parses with SUCCESS and takes the next
            // argument.
            if (rc != SUCCESS && *pszNext != ':' && *pszNext != '=')
                return ERR_OPTION_VALUE_MALFORMED;
            pState->uOptIndex = uIndex;
            if (rc == SUCCESS)
                rc = takeNextArgValue(pState, i, &pszValue);
            else {
                pszValue = pszNext + 1;
                rc = SUCCESS;
            }
        }
        if (RT_FAILURE(rc))
            return rc;
        // Converted aside: the number parsers store into their target even when they fail, and
        // a failure must leave pMatchedDef intact for the error printer.
        RTOPTIONVALUE Converted;
        memset(&Converted, 0, sizeof(Converted));
        rc = convertValue(pDef->fFlags, pszValue, &Converted);
        // ERR_OPTION_UNKNOWN comes from convertBool and carries the rejected word, so it replaces
        // pMatchedDef; other failures keep it.
        if (rc == SUCCESS || rc == ERR_OPTION_UNKNOWN)
            *pValue = Converted;
        if (RT_FAILURE(rc))
            return rc;
    } else if (fShort) {
        if (*pszRest != '\0') {
            if (!fInCluster) {
                // More letters follow: the cursor goes back onto this argument and stays there
                // until the last letter is read. For "-ab" this call returns 'a' and the next
                // starts at "b".
                pState->iCursor--;
                pState->pszCluster = pszRest;
            }
        } else if (fInCluster) {
            pState->iCursor++;
            pState->pszCluster = nullptr;
        }
    } else if (pDef->fFlags & RTOPT_INDEXED) {
        const char *psz = pszArg + strlen(pDef->pszName);
        if (*psz == '\0')
            return ERR_OPTION_INDEX_MISSING;
        uint32_t uIndex;
        if (RTNumParseU32All(psz, 10, &uIndex) != SUCCESS)
            return ERR_OPTION_VALUE_MALFORMED;
        pState->uOptIndex = uIndex;
    }

    // Reached only on success, so after an error or a non-option pLastDef is null.
    pState->pLastDef = pDef;
    return pDef->iId;
}
