// bench/stub/msi-minimal.cpp: msi-minimal.exe install|remove PACKAGE.msi: the least a program
// does to install a package silently through Windows Installer; the install figure's peer (and
// the untimed removal between runs). Exit code: Windows Installer's result.
#include <windows.h>

#include <msi.h>

#include <string.h>

int wmain(int cArgs, wchar_t **papwszArgs)
{
    if (cArgs != 3)
        return 87;
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    bool fRemove = wcscmp(papwszArgs[1], L"remove") == 0;
    return (int)MsiInstallProductW(papwszArgs[2], fRemove ? L"REMOVE=ALL" : L"");
}
