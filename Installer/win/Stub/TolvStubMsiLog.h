// Installer/win/Stub/TolvStubMsiLog.h: one Windows Installer log for all the packages of a run:
// the earlier packages' sessions put aside while a later package logs, and joined back.
#pragma once

#include <zema/path.h>

#include <stddef.h>

/** The run's log beside the packages when the user names no file of his own. */
#define STUB_MSI_LOG_NAME "TolvInstallLog.txt"

/** The log of one package's session. Some Windows Installer implementations (Wine's) start the
 *  file afresh whatever the append attribute says, so before a later package opens the log the
 *  earlier sessions go to a side file, and after it they come back in front of the new one. The
 *  session owns both paths. */
class STUBMSILOGSESSION
{
public:
    STUBMSILOGSESSION() = default;
    STUBMSILOGSESSION(const STUBMSILOGSESSION &) = delete;
    STUBMSILOGSESSION &operator=(const STUBMSILOGSESSION &) = delete;
    /** Joins the logs if end() has not. */
    ~STUBMSILOGSESSION() { end(); }

    /** Sets the log's path: pszLogFile, or "TolvInstallLog.txt" beside pszMsiPath when null.
     *  Returns 0, or 1 after reporting a path that does not fit. */
    int setPath(const char *pszLogFile, const char *pszMsiPath);
    const char *path() const { return m_szLogPath; }

    /** Before the service opens the log of a package that adds to it: moves the earlier sessions
     *  aside under the first free side name (LOG.earlier, LOG.earlier-2 ... LOG.earlier-99; the
     *  move never replaces a file, as a file of that name beside a log the user chose may be
     *  anybody's). Without a free name the service's appending is trusted. */
    void putEarlierAside();

    /** After the service wrote its session: the earlier sessions go back in front of it. A
     *  failure loses nothing: the log keeps the last session, the side file the earlier ones,
     *  and the report names the side file. */
    void end();

private:
    char m_szLogPath[RT_PATH_BUFFER_SIZE] = {};
    char m_szEarlier[RT_PATH_BUFFER_SIZE] = {};
    bool m_fAside = false;
};
