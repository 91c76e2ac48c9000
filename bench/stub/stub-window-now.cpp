// bench/stub/stub-window-now.cpp: the installer with its progress window shown as soon as an
// interactive extraction begins instead of after half a second, so that the bench measures a
// 512 MiB extraction, which takes less than that here, with the window up all along. Bench only:
// the installer itself never changes the delay.
#include "../../Installer/win/Stub/TolvStub.h"
#include "../../Installer/win/Stub/TolvStubEntry.h"
#include "../../Installer/win/Stub/TolvStubProgress.h"

namespace {

void showTheWindowAtOnce()
{
    g_cMsStubProgressDelay = 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return stubEntry(showTheWindowAtOnce);
}
