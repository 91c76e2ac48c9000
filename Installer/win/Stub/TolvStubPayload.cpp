// Installer/win/Stub/TolvStubPayload.cpp: the packages' bytes taken from views of the installer's
// own file, or read from it, at the offsets their records have in it. A page of the mapped image
// that is read stays in the process's working set while memory lasts, so reading a 512 MiB
// payload through the image made the process 512 MiB large; a page of a view leaves the working
// set when the view is unmapped, a read leaves nothing but the reader's buffer, and the bytes
// stay in the system's file cache, which belongs to no process.
#include "TolvStubPayload.h"

#include "TolvStub.h"
#include "TolvStubContainer.h"

namespace {

/** NtAreMappedFilesTheSame (ntdll): STATUS_SUCCESS when the image view and the file view are
 *  views of one file. */
typedef LONG(NTAPI *PFNNTAREMAPPEDFILESTHESAME)(PVOID pvImageView, PVOID pvFileView);
constexpr LONG kNtStatusSuccess = 0;

/** The longest path GetModuleFileNameW can give, with its terminator. */
constexpr DWORD kcwcModulePath = 32768;

static_assert(STUBPAYLOADVIEW::kcbLarge % 65536 == 0 && STUBPAYLOADVIEW::kcbSmall % 65536 == 0,
              "views start at multiples of the allocation granularity");

HANDLE g_hImageFile = INVALID_HANDLE_VALUE;
HANDLE g_hImageMapping = nullptr;
uint64_t g_cbImageFile = 0;
bool g_fForceImage = false;

/** Whether hMapping maps the file the running image was mapped from. A file renamed away after
 *  the start and another put at its name would otherwise hand out foreign bytes. */
bool stubFileIsImage(HANDLE hMapping)
{
    void *hNtDll = GetModuleHandleW(L"ntdll.dll");
    PFNNTAREMAPPEDFILESTHESAME pfnSame =
        hNtDll ? reinterpret_cast<PFNNTAREMAPPEDFILESTHESAME>(
            RTLdrGetNativeSymbol(hNtDll, "NtAreMappedFilesTheSame"))
               : nullptr;
    if (!pfnSame)
        return false;
    // One page of the file is enough: the question is about the file, not its bytes.
    void *pvView = MapViewOfFile(hMapping, FILE_MAP_READ, 0, 0, 4096);
    if (!pvView)
        return false;
    bool const fSame = pfnSame(GetModuleHandleW(nullptr), pvView) == kNtStatusSuccess;
    UnmapViewOfFile(pvView);
    return fSame;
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
    StubKernelHandle hFile(CreateFileW(s_wszPath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER cbFile;
    if (!hFile.isValid() || !GetFileSizeEx(hFile.get(), &cbFile))
        return false;
    StubKernelHandle hMapping(
        CreateFileMappingW(hFile.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!hMapping.isValid() || !stubFileIsImage(hMapping.get()))
        return false;
    g_cbImageFile = static_cast<uint64_t>(cbFile.QuadPart);
    g_hImageFile = hFile.release();
    g_hImageMapping = hMapping.release();
    return true;
}

void stubPayloadClose(void)
{
    if (g_hImageMapping)
        CloseHandle(g_hImageMapping);
    if (g_hImageFile != INVALID_HANDLE_VALUE)
        CloseHandle(g_hImageFile);
    g_hImageMapping = nullptr;
    g_hImageFile = INVALID_HANDLE_VALUE;
    g_cbImageFile = 0;
}

void stubPayloadForceImage(bool fForce)
{
    g_fForceImage = fForce;
}

bool stubPayloadFromFile(void)
{
    return g_hImageMapping != nullptr;
}

namespace {

/** The file offset of the package data record pRecord, when the file is open and the record's
 *  bytes are the file's. */
bool stubPayloadFileOffset(const STUBRECORD *pRecord, uint64_t *poffRecord)
{
    return g_hImageMapping && stubImageLocate(pRecord->pvData, pRecord->cbData, poffRecord)
           && *poffRecord != UINT64_MAX && *poffRecord + pRecord->cbData <= g_cbImageFile;
}

} // namespace

const void *stubPayloadRead(const STUBRECORD *pRecord, uint64_t off, size_t cb, void *pvBuf,
                            int *prc)
{
    uint64_t offRecord = 0;
    if (!stubPayloadFileOffset(pRecord, &offRecord))
        return static_cast<const uint8_t *>(pRecord->pvData) + off;
    uint64_t const offFile = offRecord + off;
    uint8_t *pbBuf = static_cast<uint8_t *>(pvBuf);
    for (size_t cbDone = 0; cbDone < cb;) {
        // A positioned read: the checking threads read the one handle at their own offsets.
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

const void *STUBPAYLOADVIEW::bytes(const STUBRECORD *pRecord, uint64_t off, size_t cbMax,
                                   size_t *pcb, int *prc)
{
    *pcb = cbMax;
    const uint8_t *pbImage = static_cast<const uint8_t *>(pRecord->pvData) + off;
    uint64_t offRecord = 0;
    if (!stubPayloadFileOffset(pRecord, &offRecord))
        return pbImage;
    uint64_t const offFile = offRecord + off;
    if (!m_pbView || offFile < m_offView || offFile >= m_offView + m_cbView) {
        void *pvLast = const_cast<uint8_t *>(m_pbView);
        unmap();
        // Windows at fixed places of the file: a reader moving on maps each part of it once.
        uint64_t const offView = offFile - offFile % m_cbWindow;
        uint64_t const cbView =
            g_cbImageFile - offView < m_cbWindow ? g_cbImageFile - offView : m_cbWindow;
        // Where the last window was: under Wine, mapping at a given free address skips the
        // search for room, which in a large-address-aware process made each view cost about
        // 0.2 ms and a verified 512 MiB extraction a sixth slower.
        void *pvView = nullptr;
        if (pvLast)
            pvView =
                MapViewOfFileEx(g_hImageMapping, FILE_MAP_READ, static_cast<DWORD>(offView >> 32),
                                static_cast<DWORD>(offView), static_cast<SIZE_T>(cbView), pvLast);
        if (!pvView)
            pvView =
                MapViewOfFile(g_hImageMapping, FILE_MAP_READ, static_cast<DWORD>(offView >> 32),
                              static_cast<DWORD>(offView), static_cast<SIZE_T>(cbView));
        if (!pvView) {
            *prc = RTErrConvertFromWin32(GetLastError());
            return nullptr;
        }
        m_pbView = static_cast<const uint8_t *>(pvView);
        m_offView = offView;
        m_cbView = cbView;
    }
    uint64_t const cbLeft = m_offView + m_cbView - offFile;
    if (cbLeft < cbMax)
        *pcb = static_cast<size_t>(cbLeft);
    return m_pbView + (offFile - m_offView);
}

void STUBPAYLOADVIEW::unmap()
{
    if (m_pbView)
        UnmapViewOfFile(m_pbView);
    m_pbView = nullptr;
    m_offView = m_cbView = 0;
}
