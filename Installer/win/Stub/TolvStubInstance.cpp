// Installer/win/Stub/TolvStubInstance.cpp: the single-instance rule, and waiting for the other
// copy when the run may wait.
#include "TolvStubInstance.h"

#include "TolvStubConsole.h"
#include "TolvStubMessages.h"

#include <zema/thread.h>

namespace {

/** Local to the logon session: a second installer under another user may run. */
constexpr const char *kInstanceMutex = "TolvStubInstaller";

/** How often a waiting copy looks whether the other one has ended. The mutex is never owned
 *  (the rule is its existence), so there is nothing to wait on but its name. */
constexpr uint32_t kcMsInstancePoll = 250;

/** Creates or opens the mutex; true when this process made it, as the first copy. */
bool stubCreateInstanceMutex(StubKernelHandle *phMutex)
{
    phMutex->reset(CreateMutexA(nullptr, FALSE, kInstanceMutex));
    return !phMutex->isValid() || GetLastError() != ERROR_ALREADY_EXISTS;
}

} // namespace

int stubTakeInstanceMutex(const STUBOPTIONS &Opts, StubKernelHandle *phMutex)
{
    if (stubCreateInstanceMutex(phMutex))
        return 0;
    // Only the parse's own flags are known yet: the streams of a silent run are pointed where
    // they lead first, as for every other line of the run.
    bool const fSays = Opts.fSilent && (Opts.fMsiExitCodes || Opts.fWaitBusy);
    if (fSays)
        stubAttachConsoleStreams();
    if (Opts.cSecWaitBusy) {
        if (Opts.fSilent)
            RTProgMsgInfo(
                "Another Tolvane installer is running; waiting up to %u s for it to end.\n",
                Opts.cSecWaitBusy);
        // Our own handle keeps the name alive: it goes before every look.
        for (uint64_t cMsLeft = (uint64_t)Opts.cSecWaitBusy * 1000; cMsLeft;) {
            phMutex->reset();
            uint32_t const cMsThis =
                cMsLeft < kcMsInstancePoll ? (uint32_t)cMsLeft : kcMsInstancePoll;
            RTThreadSleep(cMsThis);
            cMsLeft -= cMsThis;
            if (stubCreateInstanceMutex(phMutex))
                return 0;
        }
    }
    phMutex->reset();
    if (fSays) {
        bool const fWasSilent = g_StubGlobals.fSilentMode;
        g_StubGlobals.fSilentMode = true;
        stubReportError("Another Tolvane installer is running.");
        g_StubGlobals.fSilentMode = fWasSilent;
    }
    return Opts.fMsiExitCodes ? STUB_EXIT_MSI_BUSY : STUB_EXIT_FAILURE;
}
