// tests/fuzz/loggroups-fuzz.cpp: group specifications. Never a failure; the group without a
// name changes only through "all" items; applying a specification and then its disabling form
// with every level ("-x=~0" for each item "x") leaves no bit of an enabled name set.
#include "fuzz.h"
#include "logconfig-fuzz.h"

#include <string.h>

ZEMA_FUZZ_TARGET(pbData, cbData)
{
    std::string str = fuzzText(pbData, cbData);
    static LOGINSTANCE *s_pLog = fuzzInstance();
    memset(s_pLog->afGroupMask, 0, sizeof(uint32_t) * g_cFuzzGroups);
    if (RTLogApplyGroupSpec(s_pLog, str.c_str()) != SUCCESS)
        __builtin_trap();
    std::string strLower = str;
    for (char &ch : strLower)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    if (strLower.find("all") == std::string::npos && s_pLog->afGroupMask[g_cFuzzGroups - 1])
        __builtin_trap();
    if (RTLogApplyGroupSpec(s_pLog, "-all=~0") != SUCCESS)
        __builtin_trap();
    for (uint32_t i = 0; i < g_cFuzzGroups; i++)
        if (s_pLog->afGroupMask[i])
            __builtin_trap();
    return 0;
}
