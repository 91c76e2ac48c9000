// Runtime/internal/procinfo.h: the runtime's process record. Runtime initialisation fills it;
// the path, message and time functions read it without locks afterwards.
#pragma once

#include <zema/path.h>

#include <atomic>

/** Longest executable path text ever recorded (the record's buffer is RT_PATH_BUFFER_SIZE). */
#define RTR3PROCINFO_EXE_PATH_MAX 4067

/** Every field starts at zero, so the record (with its 4 KiB path) takes no room in the file. */
struct RTR3PROCINFO
{
    std::atomic<int32_t> cInitUsers{0}; ///< initialisation calls that succeeded or run
    std::atomic<bool> fInitInProgress{false};
    std::atomic<bool> fAtExitRan{false};
    uint32_t fRecordedFlags = 0; ///< union of the initialisation flags
    uint32_t idProcess = 0;      ///< 0 (the system's idle process) until initialisation records it
    char achExePath[RT_PATH_BUFFER_SIZE] = {}; ///< UTF-8 path of the executable
    size_t cchExePath = 0;
    size_t cchExeDir = 0;       ///< directory part, a root keeping its separator
    size_t offExeName = 0;      ///< offset of the file name
    int32_t cArgsConverted = 0; ///< the count of the converted vector
    char **papszArgsOrig = nullptr;
    char **papszArgsUtf8 = nullptr; ///< null while the arguments are not converted
    uint64_t u64StartNs = 0;        ///< start time on the monotonic clock
};

/** The one process record. */
extern RTR3PROCINFO g_rtProcInfo;

/** Records pszPath (UTF-8) as the executable path with its directory length and name offset;
 *  an empty path clears the record. Returns SUCCESS, or ERR_BUFFER_TOO_SMALL for a path longer
 *  than RTR3PROCINFO_EXE_PATH_MAX bytes (the record is then unchanged). */
int rtProcInfoSetExePath(const char *pszPath);
