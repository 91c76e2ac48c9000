// Installer/win/Stub/TolvStub.cpp: the installer's GUI entry point.
#include "TolvStub.h"
#include "TolvStubEntry.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR pszCmdLine, int nShowCmd)
{
    (void)hInstance;
    (void)hPrevInstance;
    (void)pszCmdLine;
    (void)nShowCmd;
    return stubEntry(nullptr);
}
