/* tests/init/marker-win.c: a library that leaves "<its own path>.loaded" when something loads
 * it; copies of it under system library names show whether a planted copy was ever taken. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID pvReserved)
{
    (void)pvReserved;
    if (dwReason == DLL_PROCESS_ATTACH) {
        WCHAR wszPath[MAX_PATH + 16];
        DWORD cwc = GetModuleFileNameW(hInstance, wszPath, MAX_PATH);
        if (cwc > 0 && cwc < MAX_PATH) {
            lstrcpyW(wszPath + cwc, L".loaded");
            HANDLE h = CreateFileW(wszPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            if (h != INVALID_HANDLE_VALUE)
                CloseHandle(h);
        }
    }
    return TRUE;
}
