// tests/stub/planted-probe.cpp: planted-probe.exe NAME... loads each library by its bare name,
// as a program without a restricted library search would, and prints "NAME: loaded" or
// "NAME: error N"; the planted-library test's control.
#include <windows.h>

#include <stdio.h>

int wmain(int cArgs, wchar_t **papwszArgs)
{
    for (int i = 1; i < cArgs; i++) {
        HMODULE hMod = LoadLibraryW(papwszArgs[i]);
        if (hMod)
            printf("%ls: loaded\n", papwszArgs[i]);
        else
            printf("%ls: error %lu\n", papwszArgs[i], GetLastError());
    }
    return 0;
}
