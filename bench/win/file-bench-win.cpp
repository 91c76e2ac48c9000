// Timed driver run under Wine (tools/bench): the file layer's two figures against bare Win32
// loops doing the same work on the same prefix.
//   file.write256m.writefile    RTFileWriteBytes of 256 MiB vs a WriteFile loop
//   dir.deletetree5k.win32walk  RTDirDeleteTree of 5,000 files vs a FindFirstFileW walk
#include <zema/dir.h>
#include <zema/file.h>
#include "internal/win.h"
#include "win/bench-clock-win.h"

#include <algorithm>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

// Compares RTFileWriteBytes and RTDirDeleteTree with plain Win32 loops and prints one speed ratio
// for each. Every timing function prepares its own file or tree under C:\work before starting the
// clock, and main alternates the two contenders and keeps the shortest time of each. Deleting a
// tree consumes it, so makeTree has to build a new one for each round. Where a timing function
// checks its result, a failure comes back as 1e9 seconds, which loses against any real time in
// std::min.
const size_t g_cbWrite = (size_t)256 << 20;

double timeOurWrite(const std::vector<uint8_t> &ab)
{
    RTFILE h = NIL_RTFILE;
    RTFileOpenPath(&h, "C:\\work\\ours.bin", 0x362);
    // Opening, closing and deleting stay outside the timed span, here and in timePeerWrite, so
    // that only the writing is compared.
    double const t0 = benchNow();
    int rc = RTFileWriteBytes(h, ab.data(), ab.size(), nullptr);
    double const t = benchNow() - t0;
    RTFileCloseHandle(h);
    DeleteFileW(L"C:\\work\\ours.bin");
    return RT_SUCCESS(rc) ? t : 1e9;
}

double timePeerWrite(const std::vector<uint8_t> &ab)
{
    HANDLE h = CreateFileW(L"C:\\work\\peer.bin", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    double const t0 = benchNow();
    size_t cbDone = 0;
    while (cbDone < ab.size()) {
        // WriteFile may take less than asked, so the loop goes on from cbDone. The cast keeps the
        // full value because 256 MiB fits a DWORD.
        DWORD cb = 0;
        if (!WriteFile(h, ab.data() + cbDone, (DWORD)(ab.size() - cbDone), &cb, nullptr) || !cb)
            break;
        cbDone += cb;
    }
    double const t = benchNow() - t0;
    CloseHandle(h);
    DeleteFileW(L"C:\\work\\peer.bin");
    return t;
}

void makeTree(const std::wstring &strRoot)
{
    CreateDirectoryW(strRoot.c_str(), nullptr);
    // 50 directories of 100 empty files give the 5,000 files of the figure.
    for (unsigned d = 0; d < 50; d++) {
        std::wstring strDir = strRoot + L"\\d" + std::to_wstring(d);
        CreateDirectoryW(strDir.c_str(), nullptr);
        for (unsigned f = 0; f < 100; f++) {
            HANDLE h = CreateFileW((strDir + L"\\f" + std::to_wstring(f)).c_str(), GENERIC_WRITE, 0,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            CloseHandle(h);
        }
    }
}

bool peerWalk(const std::wstring &strDir)
{
    WIN32_FIND_DATAW Data;
    HANDLE hFind = FindFirstFileW((strDir + L"\\*").c_str(), &Data);
    if (hFind == INVALID_HANDLE_VALUE)
        return false;
    bool fOk = true;
    do {
        // The listing includes the directory itself and its parent; following them would recurse
        // without end or leave the tree. In this do-while, continue still runs FindNextFileW.
        if (!wcscmp(Data.cFileName, L".") || !wcscmp(Data.cFileName, L".."))
            continue;
        std::wstring strChild = strDir + L"\\" + Data.cFileName;
        // The deletion stands left of && so that it runs even after an earlier failure; fOk only
        // remembers that something failed.
        if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            fOk = peerWalk(strChild) && fOk;
        else
            fOk = DeleteFileW(strChild.c_str()) && fOk;
    } while (FindNextFileW(hFind, &Data));
    // The search handle must be closed first, as an open one can keep the directory from being
    // removed.
    FindClose(hFind);
    return RemoveDirectoryW(strDir.c_str()) && fOk;
}

double timeOurTree()
{
    makeTree(L"C:\\work\\tree-ours");
    double const t0 = benchNow();
    int rc = RTDirDeleteTree("C:\\work\\tree-ours", 0);
    double const t = benchNow() - t0;
    return RT_SUCCESS(rc) ? t : 1e9;
}

double timePeerTree()
{
    makeTree(L"C:\\work\\tree-peer");
    double const t0 = benchNow();
    bool fOk = peerWalk(L"C:\\work\\tree-peer");
    double const t = benchNow() - t0;
    return fOk ? t : 1e9;
}

} // namespace

int main()
{
    std::vector<uint8_t> ab(g_cbWrite);
    for (size_t i = 0; i < ab.size(); i += 512)
        ab[i] = (uint8_t)i;
    double tOurs = 1e9, tPeer = 1e9;
    for (int i = 0; i < 5; i++) { // alternate, keep the best of each
        tPeer = std::min(tPeer, timePeerWrite(ab));
        tOurs = std::min(tOurs, timeOurWrite(ab));
    }
    printf("BENCH file.write256m.writefile speedup=%.2f target=0.95\n", tPeer / tOurs);

    // Starts again from the sentinel, so the write times cannot win the minimum for the trees.
    tOurs = tPeer = 1e9;
    for (int i = 0; i < 3; i++) {
        tPeer = std::min(tPeer, timePeerTree());
        tOurs = std::min(tOurs, timeOurTree());
    }
    printf("BENCH dir.deletetree5k.win32walk speedup=%.2f target=0.67\n", tPeer / tOurs);
    return 0;
}
