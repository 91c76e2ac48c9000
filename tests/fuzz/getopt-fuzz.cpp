// tests/fuzz/getopt-fuzz.cpp: the option parser over arbitrary argument vectors and a table with
// every value kind. It must end, keep the array a permutation of the input, hand back texts that
// point into the input and definitions from the table.
#include "fuzz.h"

#include <zema/err.h>
#include <zema/getopt.h>

#include <algorithm>
#include <string.h>
#include <string>
#include <vector>

namespace {

// The ids are all positive because the parser returns them as its result, where 0 means the end.
// Names and letters collide on purpose: 's' is the letter of "--str", while "-s" is the name of
// the row with id 'S'. Rows with a null name leave only their letter to match.
const RTOPTIONDEF g_aDefs[] = {
    {"--str", 's', RTOPT_KIND_STRING},
    {"-s", 'S', RTOPT_KIND_NOTHING},
    {"/q", 'Q', RTOPT_KIND_NOTHING},
    {"--i8", 1, RTOPT_KIND_INT8},
    {"--u8", 2, RTOPT_KIND_UINT8 | RTOPT_BASE_HEX},
    {"--i16", 3, RTOPT_KIND_INT16},
    {"--u16", 4, RTOPT_KIND_UINT16 | RTOPT_BASE_OCT},
    {"--i32", 'i', RTOPT_KIND_INT32},
    {"--u32", 'u', RTOPT_KIND_UINT32 | RTOPT_BASE_DEC},
    {"--i64", 7, RTOPT_KIND_INT64},
    {"--u64", 'U', RTOPT_KIND_UINT64},
    {"--ip", 'a', RTOPT_KIND_IPV4ADDR},
    {"--net", 'N', RTOPT_KIND_IPV4CIDR},
    {"--mac", 'm', RTOPT_KIND_MACADDR},
    {"--uuid", 'g', RTOPT_KIND_UUID},
    {"--onoff", 'o', RTOPT_KIND_BOOL_ONOFF},
    {"--bool", 'b', RTOPT_KIND_BOOL},
    {"--p32", 'p', RTOPT_KIND_UINT32_PAIR},
    {"--p64", 'P', RTOPT_KIND_UINT64_PAIR | RTOPT_BASE_HEX},
    {"--op32", 'r', RTOPT_KIND_UINT32_OPTPAIR},
    {"--op64", 'R', RTOPT_KIND_UINT64_OPTPAIR},
    {"--disk", 'd', RTOPT_KIND_STRING | RTOPT_INDEXED},
    {"--nic", 'n', RTOPT_KIND_NOTHING | RTOPT_INDEXED},
    {"--Case", 'C', RTOPT_KIND_NOTHING | RTOPT_CASE_INSENSITIVE},
    {"--CiVal", 'c', RTOPT_KIND_UINT32 | RTOPT_CASE_INSENSITIVE | RTOPT_INDEXED},
    {nullptr, 'x', RTOPT_KIND_NOTHING},
    {nullptr, 'y', RTOPT_KIND_NOTHING},
    {nullptr, 'z', RTOPT_KIND_STRING},
    {"--bad", 'B', 12},
    {"--badbase", 'X', RTOPT_KIND_STRING | RTOPT_BASE_HEX},
};

// The end is inclusive, so an empty text that points at an argument's terminator still counts as
// inside it.
bool pointsInto(const std::vector<std::string> &vecArgs, const char *psz)
{
    for (const std::string &str : vecArgs)
        if (psz >= str.data() && psz <= str.data() + str.size())
            return true;
    return false;
}

// Compares addresses, not contents: a copy of a row would not pass.
bool fromTable(const RTOPTIONDEF *pDef)
{
    return pDef >= &g_aDefs[0] && pDef < &g_aDefs[RT_ELEMENTS(g_aDefs)];
}

} // namespace

// Builds its own strings and pointer array on every run, so the reordering done by one text path
// is not seen by the next.
ZEMA_FUZZ_TARGET(pbData, cbData)
{
    if (cbData < 1 || cbData > 4096)
        return 0;
    // The first byte holds the settings: bits 0 and 1 are the init flags, bit 2 the start index. A
    // byte of 5 gives fInit 1 and iStart 1.
    uint32_t const fInit = pbData[0] & 3;
    int const iStart = (pbData[0] >> 2) & 1;

    // The rest: arguments separated by NUL bytes.
    std::vector<std::string> vecArgs;
    const char *pch = reinterpret_cast<const char *>(pbData + 1);
    const char *pchEnd = reinterpret_cast<const char *>(pbData + cbData);
    // Two NULs in a row give an empty argument, but a NUL at the very end does not add one: "a",
    // NUL, NUL, "b" gives three arguments, "a" and NUL just one. Input left after 64 arguments is
    // ignored.
    while (pch < pchEnd && vecArgs.size() < 64) {
        const char *pchNul = std::find(pch, pchEnd, '\0');
        vecArgs.emplace_back(pch, pchNul);
        pch = pchNul + 1;
    }
    // Pointers are taken only once vecArgs is complete. Growing it could move the strings, and
    // short ones may keep their characters inside the object.
    std::vector<char *> vecPtrs;
    for (std::string &str : vecArgs)
        vecPtrs.push_back(str.data());
    std::vector<char *> vecOriginal = vecPtrs;
    vecPtrs.push_back(nullptr);

    RTOPTIONSTATE State;
    // Must succeed for every flag combination, also with a start index of 1 and no arguments.
    if (RTOptParseInit(&State, (int)vecArgs.size(), vecPtrs.data(), g_aDefs, RT_ELEMENTS(g_aDefs),
                       iStart, fInit)
        != SUCCESS)
        __builtin_trap();

    // Every call consumes an argument or a letter of a cluster.
    size_t cCallsMax = 2 + vecArgs.size();
    for (const std::string &str : vecArgs)
        cCallsMax += str.size();
    size_t cCalls = 0;
    for (;;) {
        if (++cCalls > cCallsMax)
            __builtin_trap();
        RTOPTIONVALUE Value;
        int rc = RTOptParseNext(&State, &Value);
        if (rc == 0)
            break;
        if (rc == INF_NOT_AN_OPTION || rc == ERR_OPTION_UNKNOWN) {
            if (!pointsInto(vecArgs, Value.pszText))
                __builtin_trap();
        } else if (rc > 0) {
            // The results named above are handled first, so a positive value here is the id of the
            // row that State remembers.
            if (!State.pLastDef || State.pLastDef->iId != rc)
                __builtin_trap();
            if ((State.pLastDef->fFlags & RTOPT_KIND_MASK) == RTOPT_KIND_STRING
                && !pointsInto(vecArgs, Value.pszText))
                __builtin_trap();
        } else if (rc == ERR_OPTION_VALUE_MISSING || rc == ERR_OPTION_VALUE_MALFORMED
                   || rc == ERR_OPTION_INDEX_MISSING || rc == ERR_INCONSISTENT) {
            // On these failures the row concerned is taken from Value rather than State.
            if (!fromTable(Value.pMatchedDef))
                __builtin_trap();
        } else
            __builtin_trap(); // no other result exists
        // A caller stops at a failure; inside a cluster the same failure would repeat forever.
        if (RT_FAILURE(rc) && State.pszCluster)
            break;
    }

    std::vector<char *> vecAfter(vecPtrs.begin(), vecPtrs.end() - 1);
    // Sorting pointers rather than texts keeps equal arguments distinct: with "-x" given twice,
    // losing one pointer and doubling the other would still show.
    std::sort(vecAfter.begin(), vecAfter.end());
    std::sort(vecOriginal.begin(), vecOriginal.end());
    if (vecAfter != vecOriginal || vecPtrs.back() != nullptr)
        __builtin_trap();
    return 0;
}
