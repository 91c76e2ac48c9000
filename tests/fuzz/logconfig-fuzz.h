// tests/fuzz/logconfig-fuzz.h: what the logger's configuration fuzz targets share: the input as
// one C string and an instance with named groups that writes nowhere.
#pragma once

#include <zema/log.h>

#include <algorithm>
#include <string>

/** Group names of the fuzzed instance; the last group has no name. */
static const char *const g_apszFuzzGroups[] = {"DEFAULT", "RT_LOG", "dev_foo", "DEV",
                                               "x*y",     "grp.e",  "ALL",     nullptr};
static const uint32_t g_cFuzzGroups = 8;

/** The input up to its first NUL and at most 8 KiB. */
inline std::string fuzzText(const uint8_t *pbData, size_t cbData)
{
    std::string str(reinterpret_cast<const char *>(pbData), std::min<size_t>(cbData, 8192));
    str.erase(std::find(str.begin(), str.end(), '\0'), str.end());
    return str;
}

/** A ready instance with the fuzz groups and no output; null when creation failed. */
inline LOGINSTANCE *fuzzInstance(uint64_t fOptions = LOGOPT_BUFFERED)
{
    LOGINSTANCE *pLog = nullptr;
    RTLogInstanceCreate(&pLog, nullptr, fOptions, nullptr, g_cFuzzGroups, g_apszFuzzGroups, 0, 0,
                        nullptr, LOGTGT_USER, nullptr, 0, 0, 0, nullptr, nullptr);
    return pLog;
}
