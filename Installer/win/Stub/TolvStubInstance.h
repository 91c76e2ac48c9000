// Installer/win/Stub/TolvStubInstance.h: one installer at a time in a logon session.
#pragma once

#include "TolvStub.h"

#include "../../common/TolvStubOptions.h"

/** Takes the single-instance mutex "TolvStubInstaller" into *phMutex (left empty when the
 *  system gives none: the run goes on without). A second copy ends: quietly with 1, or with
 *  1618 when pOpts asks for the msiexec exit codes. With --wait-busy it first waits up to that
 *  many seconds for the other copy to end (an information line in a silent run) and goes on as
 *  the first copy if it does. With either option a silent second copy says why it ends. Returns
 *  0 to go on, or the exit code. */
int stubTakeInstanceMutex(const STUBOPTIONS &Opts, StubKernelHandle *phMutex);
