// tests/stub/stub-attacker.cpp: another process that goes for a package the installer has
// extracted. Started by a test package's custom action while the installer installs an earlier
// package, it tries to rewrite, rename (and rename back) and delete DIR\hello.msi, and writes
// one line "write=E rename=E delete=E" (E the Windows error, 0 for done) to DIR.attack.txt.
//   stub-attacker.exe DIR
#include <windows.h>

#include <stdio.h>

#include <string>

int wmain(int cArgs, wchar_t **papwszArgs)
{
    if (cArgs != 2)
        return 2;
    std::wstring wstrTarget = std::wstring(papwszArgs[1]) + L"\\hello.msi";
    DWORD uWrite = 0, uRename = 0, uDelete = 0;
    HANDLE h = CreateFileW(wstrTarget.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        uWrite = GetLastError();
    else {
        DWORD cb = 0;
        if (!WriteFile(h, "tampered", 8, &cb, nullptr))
            uWrite = GetLastError();
        CloseHandle(h);
    }
    std::wstring wstrMoved = wstrTarget + L".moved";
    if (!MoveFileExW(wstrTarget.c_str(), wstrMoved.c_str(), 0))
        uRename = GetLastError();
    else
        MoveFileExW(wstrMoved.c_str(), wstrTarget.c_str(), 0);
    if (!DeleteFileW(wstrTarget.c_str()))
        uDelete = GetLastError();

    char szReport[96];
    int cch = snprintf(szReport, sizeof(szReport), "write=%lu rename=%lu delete=%lu",
                       (unsigned long)uWrite, (unsigned long)uRename, (unsigned long)uDelete);
    HANDLE hReport = CreateFileW((std::wstring(papwszArgs[1]) + L".attack.txt").c_str(),
                                 GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD cb = 0;
    WriteFile(hReport, szReport, (DWORD)cch, &cb, nullptr);
    CloseHandle(hReport);
    return 0;
}
