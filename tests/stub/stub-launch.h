// tests/stub/stub-launch.h: the end-to-end tests' and stub-launch.exe's names for the tests' one
// child-process runner (tests/childrun-win.h).
#pragma once

#include "../childrun-win.h"

typedef TESTCHILDRESULT STUBLAUNCHRESULT;

namespace stublaunch {
using testchild::readAll;
} // namespace stublaunch

/** Runs wstrCmdLine (program and arguments exactly as the program will see them) in pwszCwd
 *  (null: ours), with standard output and error captured unless fInherit, and waits at most
 *  cMsTimeout; a program still running then is killed. fDetached starts it without a console.
 *  fnStop, when given, is asked every 100 ms while the program runs; true kills it at once. */
inline STUBLAUNCHRESULT stubLaunch(const std::wstring &wstrCmdLine, const wchar_t *pwszCwd,
                                   DWORD cMsTimeout, bool fInherit = false, bool fDetached = false,
                                   const std::function<bool()> &fnStop = {})
{
    return testRunChild(
        {.wstrCmdLine = wstrCmdLine,
         .pwszCwd = pwszCwd,
         .cMsTimeout = cMsTimeout,
         .enmStreams = fInherit ? TestChildStreams::Inherit : TestChildStreams::Separate,
         .fDetached = fDetached,
         .fnStop = fnStop});
}
