// tests/stub/planted-dll.cpp: a stand-in for a system library planted beside the installer or in
// its working directory. Loading it appends its own path to C:\planted-loaded.txt and fails, so a
// test sees whether any process picked it up.
#include <windows.h>

#include <wchar.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD uReason, LPVOID pvReserved)
{
    (void)pvReserved;
    if (uReason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t wszLine[MAX_PATH + 2];
    DWORD cwc = GetModuleFileNameW(hInstance, wszLine, MAX_PATH);
    wszLine[cwc++] = L'\n';
    HANDLE hFile =
        CreateFileW(L"C:\\planted-loaded.txt", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, 0, nullptr);
    if (hFile != INVALID_HANDLE_VALUE) {
        DWORD cbWritten;
        WriteFile(hFile, wszLine, cwc * sizeof(wchar_t), &cbWritten, nullptr);
        CloseHandle(hFile);
    }
    return FALSE;
}
