// tests/stub/stub-launch.cpp: stub-launch.exe PROGRAM [ARGS...] starts PROGRAM with the rest of
// its own command line passed on unchanged, lets it use the same standard streams, and prints
// "stub-launch: exit code N" with the full 32-bit code (Wine gives Linux only the low eight
// bits). Its own exit code is the program's, or 125 when it could not start or hung (10 min).
#include "stub-launch.h"

#include <stdio.h>

/** The command line after our own program name, with the blanks before the next argument. */
static const wchar_t *skipFirstArg(const wchar_t *pwsz)
{
    bool fQuoted = false;
    for (; *pwsz; pwsz++) {
        if (*pwsz == L'"')
            fQuoted = !fQuoted;
        else if (!fQuoted && (*pwsz == L' ' || *pwsz == L'\t'))
            break;
    }
    while (*pwsz == L' ' || *pwsz == L'\t')
        pwsz++;
    return pwsz;
}

int main()
{
    const wchar_t *pwszRest = skipFirstArg(GetCommandLineW());
    if (!*pwszRest) {
        fprintf(stderr, "usage: stub-launch PROGRAM [ARGS...]\n");
        return 125;
    }
    fflush(stdout);
    STUBLAUNCHRESULT Res = stubLaunch(pwszRest, nullptr, 600 * 1000, true);
    if (!Res.fStarted) {
        fprintf(stderr, "stub-launch: cannot start the program: error %lu\n", Res.uError);
        return 125;
    }
    if (Res.fTimedOut) {
        fprintf(stderr, "stub-launch: the program did not end within 10 minutes\n");
        return 125;
    }
    printf("stub-launch: exit code %lu\n", Res.uExitCode);
    return (int)Res.uExitCode;
}
