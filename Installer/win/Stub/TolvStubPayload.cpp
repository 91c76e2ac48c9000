// Installer/win/Stub/TolvStubPayload.cpp: the packages' bytes read from the installer's own file
// at the offsets their records have in it. A page of the mapped image that is read stays in the
// process's working set while memory lasts, so reading a 512 MiB payload through the mapping
// made the process 512 MiB large; reads into small buffers leave the bytes in the system's file
// cache instead, which belongs to no process.
#include "TolvStubPayload.h"

#include "TolvStub.h"

namespace {

/** NtAreMappedFilesTheSame (ntdll): STATUS_SUCCESS when the image view and the file view are
 *  views of one file. */
typedef LONG(NTAPI *PFNNTAREMAPPEDFILESTHESAME)(PVOID pvImageView, PVOID pvFileView);
constexpr LONG kNtStatusSuccess = 0;

/** The longest path GetModuleFileNameW can give, with its terminator. */
constexpr DWORD kcwcModulePath = 32768;

HANDLE g_hImageFile = INVALID_HANDLE_VALUE;
bool g_fForceImage = false;

/** Whether the file hFile is the one the running image was mapped from. A file renamed away
 *  after the start and another put at its name would otherwise hand out foreign bytes. */
bool stubFileIsImage(HANDLE hFile)
{
    void *hNtDll = GetModuleHandleW(L"ntdll.dll");
    PFNNTAREMAPPEDFILESTHESAME pfnSame =
        hNtDll ? reinterpret_cast<PFNNTAREMAPPEDFILESTHESAME>(
            RTLdrGetNativeSymbol(hNtDll, "NtAreMappedFilesTheSame"))
               : nullptr;
    if (!pfnSame)
        return false;
    StubKernelHandle hMapping(CreateFileMappingW(hFile, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!hMapping.isValid())
        return false;
    // One page of the file is enough: the question is about the file, not its bytes.
    void *pvView = MapViewOfFile(hMapping.get(), FILE_MAP_READ, 0, 0, 4096);
    if (!pvView)
        return false;
    bool const fSame = pfnSame(GetModuleHandleW(nullptr), pvView) == kNtStatusSuccess;
    UnmapViewOfFile(pvView);
    return fSame;
}

/** The file offset of the cb bytes at pv in the mapped image, when they come from the file's
 *  bytes of one section (not from the zeros a section is filled with past its raw data). */
bool stubImageFileOffset(const void *pv, uint64_t cb, uint64_t *poffFile)
{
    const uint8_t *pbBase = reinterpret_cast<const uint8_t *>(GetModuleHandleW(nullptr));
    if (static_cast<const uint8_t *>(pv) < pbBase)
        return false;
    const IMAGE_DOS_HEADER *pDos = reinterpret_cast<const IMAGE_DOS_HEADER *>(pbBase);
    const IMAGE_NT_HEADERS32 *pNt =
        reinterpret_cast<const IMAGE_NT_HEADERS32 *>(pbBase + pDos->e_lfanew);
    const IMAGE_SECTION_HEADER *paSections = IMAGE_FIRST_SECTION(pNt);
    uint64_t const uRva = static_cast<uint64_t>(static_cast<const uint8_t *>(pv) - pbBase);
    for (unsigned i = 0; i < pNt->FileHeader.NumberOfSections; i++) {
        const IMAGE_SECTION_HEADER &Sect = paSections[i];
        uint64_t cbFileBytes = Sect.SizeOfRawData;
        if (Sect.Misc.VirtualSize && Sect.Misc.VirtualSize < cbFileBytes)
            cbFileBytes = Sect.Misc.VirtualSize;
        if (uRva >= Sect.VirtualAddress && uRva - Sect.VirtualAddress <= cbFileBytes
            && cb <= cbFileBytes - (uRva - Sect.VirtualAddress)) {
            *poffFile = Sect.PointerToRawData + (uRva - Sect.VirtualAddress);
            return true;
        }
    }
    return false;
}

} // namespace

bool stubPayloadOpen(void)
{
    stubPayloadClose();
    if (g_fForceImage)
        return false;
    static wchar_t s_wszPath[kcwcModulePath]; // 64 KiB: kept off the stack
    DWORD cwc = GetModuleFileNameW(nullptr, s_wszPath, kcwcModulePath);
    if (cwc == 0 || cwc >= kcwcModulePath)
        return false;
    // Not shared for writing or deleting: from here on the file cannot change or be renamed
    // away. (Windows refuses to write to the file of a running image in any case.)
    HANDLE hFile = CreateFileW(s_wszPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    if (!stubFileIsImage(hFile)) {
        CloseHandle(hFile);
        return false;
    }
    g_hImageFile = hFile;
    return true;
}

void stubPayloadClose(void)
{
    if (g_hImageFile != INVALID_HANDLE_VALUE)
        CloseHandle(g_hImageFile);
    g_hImageFile = INVALID_HANDLE_VALUE;
}

void stubPayloadForceImage(bool fForce)
{
    g_fForceImage = fForce;
}

bool stubPayloadFromFile(void)
{
    return g_hImageFile != INVALID_HANDLE_VALUE;
}

const void *stubPayloadBytes(const STUBRECORD *pRecord, uint64_t off, size_t cb, void *pvBuf,
                             int *prc)
{
    const uint8_t *pbMapped = static_cast<const uint8_t *>(pRecord->pvData) + off;
    uint64_t offFile = 0;
    if (g_hImageFile == INVALID_HANDLE_VALUE
        || !stubImageFileOffset(pRecord->pvData, pRecord->cbData, &offFile))
        return pbMapped;
    offFile += off;
    uint8_t *pbBuf = static_cast<uint8_t *>(pvBuf);
    for (size_t cbDone = 0; cbDone < cb;) {
        // A positioned read: the hashing threads read the same handle at their own offsets.
        OVERLAPPED Pos = {};
        Pos.Offset = static_cast<DWORD>(offFile + cbDone);
        Pos.OffsetHigh = static_cast<DWORD>((offFile + cbDone) >> 32);
        DWORD cbRead = 0;
        if (!ReadFile(g_hImageFile, pbBuf + cbDone, static_cast<DWORD>(cb - cbDone), &cbRead,
                      &Pos)) {
            *prc = RTErrConvertFromWin32(GetLastError());
            return nullptr;
        }
        if (cbRead == 0) {
            *prc = ERR_READ_FAILED;
            return nullptr;
        }
        cbDone += cbRead;
    }
    return pvBuf;
}
