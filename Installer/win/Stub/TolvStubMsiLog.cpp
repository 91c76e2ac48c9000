// Installer/win/Stub/TolvStubMsiLog.cpp: the run's one Windows Installer log, its earlier
// sessions kept across services that start the file afresh.
#include "TolvStubMsiLog.h"

#include "TolvStubMessages.h"

#include <zema/zema.h>

#include "../../common/TolvStubNames.h"

namespace {

constexpr const char *kEarlierLogSuffix = ".earlier";
constexpr unsigned kEarlierLogNames = 99;

/** Appends all of the file hSrc to hDst. Returns SUCCESS or the first read or write failure. */
int stubAppendFile(RTFILE hDst, RTFILE hSrc)
{
    // The buffer is the call's own: checking threads run beside the installer. Logs are small,
    // so a modest stack chunk does.
    uint8_t abBuf[16384];
    for (;;) {
        size_t cbRead = 0;
        int rc = RTFileReadBytes(hSrc, abBuf, sizeof(abBuf), &cbRead);
        if (RT_FAILURE(rc) || cbRead == 0)
            return rc;
        rc = RTFileWriteBytes(hDst, abBuf, cbRead, nullptr);
        if (RT_FAILURE(rc))
            return rc;
    }
}

} // namespace

int STUBMSILOGSESSION::setPath(const char *pszLogFile, const char *pszMsiPath)
{
    int rc;
    if (pszLogFile)
        rc = RTStrCopyBounded(m_szLogPath, sizeof(m_szLogPath), pszLogFile);
    else {
        rc = RTStrCopyBounded(m_szLogPath, sizeof(m_szLogPath), pszMsiPath);
        if (RT_SUCCESS(rc)) {
            RTPathCutToDir(m_szLogPath);
            rc = RTPathAddTail(m_szLogPath, sizeof(m_szLogPath), STUB_MSI_LOG_NAME);
        }
    }
    if (RT_FAILURE(rc))
        return stubReportError("Internal error: Filename path too long.");
    return 0;
}

void STUBMSILOGSESSION::putEarlierAside()
{
    for (unsigned iName = 1; iName <= kEarlierLogNames; iName++) {
        char szSuffix[32];
        if (iName == 1)
            RTStrCopyBounded(szSuffix, sizeof(szSuffix), kEarlierLogSuffix);
        else
            RTStrPrintf(szSuffix, sizeof(szSuffix), "%s-%u", kEarlierLogSuffix, iName);
        if (RT_FAILURE(RTStrCopyBounded(m_szEarlier, sizeof(m_szEarlier), m_szLogPath))
            || RT_FAILURE(RTStrCatBounded(m_szEarlier, sizeof(m_szEarlier), szSuffix)))
            return;
        // A name taken meanwhile is skipped too: the move never replaces a file.
        int rc = RTFileMoveName(m_szLogPath, m_szEarlier, 0);
        if (rc != ERR_EXISTS_ALREADY) {
            m_fAside = RT_SUCCESS(rc);
            return;
        }
    }
}

void STUBMSILOGSESSION::end()
{
    if (!m_fAside)
        return;
    m_fAside = false;
    RTFILE hEarlier = NIL_RTFILE, hLog = NIL_RTFILE;
    int rc = RTFileOpenPath(&hEarlier, m_szEarlier,
                            RTFOPEN_WRITE | RTFOPEN_APPEND | RTFOPEN_OPEN_EXISTING
                                | RTFOPEN_DENY_READWRITE);
    if (RT_SUCCESS(rc)) {
        // No new log at all leaves only the earlier sessions to put back; one that cannot be
        // read must not be replaced by them.
        rc = RTFileOpenPath(&hLog, m_szLogPath,
                            RTFOPEN_READ | RTFOPEN_OPEN_EXISTING | RTFOPEN_SHARE_DELETE);
        if (RT_SUCCESS(rc))
            rc = stubAppendFile(hEarlier, hLog);
        else if (rc == ERR_NO_SUCH_FILE)
            rc = SUCCESS;
    }
    RTFileCloseHandle(hLog);
    int const rcClose = RTFileCloseHandle(hEarlier);
    if (RT_SUCCESS(rc))
        rc = rcClose;
    if (RT_SUCCESS(rc))
        rc = RTFileMoveName(m_szEarlier, m_szLogPath, RTFILEMOVE_REPLACE);
    if (RT_FAILURE(rc))
        stubReportError("Failed to join the installer logs: the earlier ones are in '%s' (%Rrc)",
                        m_szEarlier, rc);
}
