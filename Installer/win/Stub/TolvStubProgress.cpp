// Installer/win/Stub/TolvStubProgress.cpp: the progress window of an interactive extraction. Its
// thread does all the window work, so the writes never wait for painting or for the person; the
// extraction only adds to a counter and reads the cancel flag.
#include "TolvStubProgress.h"

#include "TolvStub.h"

#include <commctrl.h>

#include <atomic>

uint32_t g_cMsStubProgressDelay = 500;

namespace {

constexpr const char *kProgressTag = "Installer/win/Stub/TolvStubProgress";
constexpr const wchar_t *kClassName = L"TolvStubProgress";
constexpr const wchar_t *kTitle = L"Tolvane Installer";

/** The icon resource of TolvStub.rc.in. */
constexpr WORD kIdIcon = 101;
/** The bar counts in thousandths: its 16-bit positions cannot hold byte counts. */
constexpr int kcBarSteps = 1000;
/** How often the window looks at the counter. */
constexpr UINT kcMsTick = 100;
constexpr UINT_PTR kIdTimer = 1;
/** The extraction asks the window to close. */
constexpr UINT kMsgEnd = WM_APP;
/** Sent by Windows when the window moved to a monitor of another DPI (winuser.h of newer SDKs). */
constexpr UINT kMsgDpiChanged = 0x02E0;
/** The DPI every layout measure below is given for. */
constexpr int kDpiBase = 96;

/** Child control identifiers; the button is IDCANCEL so that Esc reaches it like a click. */
constexpr int kIdCtlIcon = 100;
constexpr int kIdCtlText = 101;
constexpr int kIdCtlBar = 102;

/** The layout at 96 DPI, in pixels of the client area. */
constexpr int kcxClient = 372, kcyClient = 118, kcxyMargin = 12, kcxyIcon = 32;
constexpr int kcxButton = 88, kcyButton = 26, kcyBar = 18, kcyText = 20;

constexpr DWORD kfWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kfWindowExStyle = WS_EX_CONTROLPARENT | WS_EX_DLGMODALFRAME;

typedef UINT(WINAPI *PFNGETDPIFORWINDOW)(HWND);
typedef BOOL(WINAPI *PFNSYSTEMPARAMETERSINFOFORDPI)(UINT, UINT, PVOID, UINT, UINT);
typedef BOOL(WINAPI *PFNADJUSTWINDOWRECTEXFORDPI)(LPRECT, DWORD, BOOL, DWORD, UINT);

/** The state the extraction and the window's thread share. */
struct STUBPROGRESS
{
    const char *const *papszNames = nullptr;
    unsigned cNames = 0;
    uint64_t cTotal = 0;
    std::atomic<uint64_t> cDone{0};
    std::atomic<unsigned> iName{0};
    std::atomic<bool> fCancelled{false};
    std::atomic<bool> fEnded{false};
    std::atomic<HWND> hWnd{nullptr};
    StubKernelHandle hEnd;    ///< set when the extraction ends, so a fast run shows nothing
    StubKernelHandle hThread; ///< the window's thread, none in a silent run
};

STUBPROGRESS g_Progress;

/** What only the window's thread touches. */
struct STUBPROGRESSUI
{
    HWND hWnd = nullptr, hIcon = nullptr, hText = nullptr, hBar = nullptr, hButton = nullptr;
    HFONT hFont = nullptr;
    HICON hIconBig = nullptr, hIconSmall = nullptr;
    UINT uDpi = kDpiBase;
    unsigned iNameShown = ~0u;
    int iPosShown = -1;
    PFNGETDPIFORWINDOW pfnGetDpiForWindow = nullptr;
    PFNSYSTEMPARAMETERSINFOFORDPI pfnSystemParametersInfoForDpi = nullptr;
    PFNADJUSTWINDOWRECTEXFORDPI pfnAdjustWindowRectExForDpi = nullptr;
};

STUBPROGRESSUI g_Ui;

int scaled(int cPixels, UINT uDpi)
{
    return MulDiv(cPixels, (int)uDpi, kDpiBase);
}

/** The DPI the window is shown at: its monitor's (per-monitor aware Windows), else the system's. */
UINT stubWindowDpi(HWND hWnd)
{
    if (g_Ui.pfnGetDpiForWindow) {
        UINT uDpi = g_Ui.pfnGetDpiForWindow(hWnd);
        if (uDpi)
            return uDpi;
    }
    HDC hDC = GetDC(nullptr);
    int iDpi = hDC ? GetDeviceCaps(hDC, LOGPIXELSY) : kDpiBase;
    if (hDC)
        ReleaseDC(nullptr, hDC);
    return iDpi > 0 ? (UINT)iDpi : kDpiBase;
}

/** The message font at uDpi, or null (the controls keep the system font). */
HFONT stubMessageFont(UINT uDpi)
{
    NONCLIENTMETRICSW Metrics = {};
    Metrics.cbSize = sizeof(Metrics);
    if (g_Ui.pfnSystemParametersInfoForDpi) {
        if (!g_Ui.pfnSystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics,
                                                0, uDpi))
            return nullptr;
    } else {
        // Without the per-DPI query the metrics are the system DPI's: scale them to the window's.
        if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0))
            return nullptr;
        HDC hDC = GetDC(nullptr);
        int iSystemDpi = hDC ? GetDeviceCaps(hDC, LOGPIXELSY) : kDpiBase;
        if (hDC)
            ReleaseDC(nullptr, hDC);
        if (iSystemDpi > 0)
            Metrics.lfMessageFont.lfHeight =
                MulDiv(Metrics.lfMessageFont.lfHeight, (int)uDpi, iSystemDpi);
    }
    return CreateFontIndirectW(&Metrics.lfMessageFont);
}

HICON stubLoadIcon(int cxy)
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIdIcon),
                                         IMAGE_ICON, cxy, cxy, LR_DEFAULTCOLOR));
}

/** Fonts, icons, control places and the window's size for uDpi. prcSuggested: the place Windows
 *  proposes after a DPI change; null centres the window in the work area. */
void stubLayout(UINT uDpi, const RECT *prcSuggested)
{
    g_Ui.uDpi = uDpi;
    HFONT hFontOld = g_Ui.hFont;
    g_Ui.hFont = stubMessageFont(uDpi);
    for (HWND hCtl : {g_Ui.hText, g_Ui.hButton})
        SendMessageW(hCtl, WM_SETFONT, reinterpret_cast<WPARAM>(g_Ui.hFont), TRUE);
    if (hFontOld)
        DeleteObject(hFontOld);

    HICON hBigOld = g_Ui.hIconBig, hSmallOld = g_Ui.hIconSmall;
    g_Ui.hIconBig = stubLoadIcon(scaled(kcxyIcon, uDpi));
    g_Ui.hIconSmall = stubLoadIcon(scaled(16, uDpi));
    SendMessageW(g_Ui.hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_Ui.hIconBig));
    SendMessageW(g_Ui.hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_Ui.hIconSmall));
    SendMessageW(g_Ui.hIcon, STM_SETICON, reinterpret_cast<WPARAM>(g_Ui.hIconBig), 0);
    for (HICON hOld : {hBigOld, hSmallOld})
        if (hOld)
            DestroyIcon(hOld);

    int const cxMargin = scaled(kcxyMargin, uDpi), cxClient = scaled(kcxClient, uDpi);
    int const cxyIcon = scaled(kcxyIcon, uDpi);
    int const xText = cxMargin * 2 + cxyIcon;
    constexpr UINT kfPlace = SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(g_Ui.hIcon, nullptr, cxMargin, cxMargin, cxyIcon, cxyIcon, kfPlace);
    SetWindowPos(g_Ui.hText, nullptr, xText, cxMargin + (cxyIcon - scaled(kcyText, uDpi)) / 2,
                 cxClient - xText - cxMargin, scaled(kcyText, uDpi), kfPlace);
    int const yBar = cxMargin * 2 + cxyIcon;
    SetWindowPos(g_Ui.hBar, nullptr, cxMargin, yBar, cxClient - 2 * cxMargin, scaled(kcyBar, uDpi),
                 kfPlace);
    int const cxButton = scaled(kcxButton, uDpi), cyButton = scaled(kcyButton, uDpi);
    int const cyClient = scaled(kcyClient, uDpi);
    SetWindowPos(g_Ui.hButton, nullptr, cxClient - cxMargin - cxButton,
                 cyClient - cxMargin - cyButton, cxButton, cyButton, kfPlace);

    if (prcSuggested) {
        SetWindowPos(g_Ui.hWnd, nullptr, prcSuggested->left, prcSuggested->top,
                     prcSuggested->right - prcSuggested->left,
                     prcSuggested->bottom - prcSuggested->top, kfPlace);
        return;
    }
    RECT rcFrame = {0, 0, cxClient, cyClient};
    if (g_Ui.pfnAdjustWindowRectExForDpi)
        g_Ui.pfnAdjustWindowRectExForDpi(&rcFrame, kfWindowStyle, FALSE, kfWindowExStyle, uDpi);
    else
        AdjustWindowRectEx(&rcFrame, kfWindowStyle, FALSE, kfWindowExStyle);
    int const cxWindow = rcFrame.right - rcFrame.left, cyWindow = rcFrame.bottom - rcFrame.top;
    RECT rcWork = {0, 0, cxWindow, cyWindow};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rcWork, 0);
    SetWindowPos(g_Ui.hWnd, nullptr, rcWork.left + (rcWork.right - rcWork.left - cxWindow) / 2,
                 rcWork.top + (rcWork.bottom - rcWork.top - cyWindow) / 2, cxWindow, cyWindow,
                 kfPlace);
}

/** The package line and the bar, when they changed. */
void stubShowProgress()
{
    unsigned const iName = g_Progress.iName.load(std::memory_order_relaxed);
    if (iName != g_Ui.iNameShown && iName < g_Progress.cNames
        && !g_Progress.fCancelled.load(std::memory_order_relaxed)) {
        g_Ui.iNameShown = iName;
        char szLine[384];
        RTStrPrintf(szLine, sizeof(szLine), "Preparing %s (%u of %u)...",
                    g_Progress.papszNames[iName], iName + 1, g_Progress.cNames);
        ScopedUtf16 pwszLine;
        if (RT_SUCCESS(RTStrToUtf16(szLine, pwszLine.addressOf(), kProgressTag)))
            SetWindowTextW(g_Ui.hText, pwszLine.get());
    }
    uint64_t const cDone = g_Progress.cDone.load(std::memory_order_relaxed);
    uint64_t const cTotal = g_Progress.cTotal;
    int const iPos = cTotal ? (int)((cDone < cTotal ? cDone : cTotal) * kcBarSteps / cTotal) : 0;
    if (iPos != g_Ui.iPosShown) {
        g_Ui.iPosShown = iPos;
        SendMessageW(g_Ui.hBar, PBM_SETPOS, (WPARAM)iPos, 0);
    }
}

/** The person wants to stop: the extraction sees it at its next chunk and ends the window. */
void stubRequestCancel()
{
    if (g_Progress.fCancelled.exchange(true, std::memory_order_relaxed))
        return;
    SetWindowTextW(g_Ui.hText, L"Cancelling...");
    EnableWindow(g_Ui.hButton, FALSE);
}

LRESULT CALLBACK stubProgressWndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_TIMER:
        stubShowProgress();
        return 0;
    case WM_COMMAND:
        // IsDialogMessage turns Esc into IDCANCEL and Enter into the default button's IDOK; a
        // click or Space on the button is IDCANCEL too.
        if (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == IDOK)
            stubRequestCancel();
        return 0;
    case WM_CLOSE: // Alt+F4 and the close box
        stubRequestCancel();
        return 0;
    case kMsgEnd:
        DestroyWindow(hWnd);
        return 0;
    case kMsgDpiChanged:
        stubLayout(HIWORD(wParam), reinterpret_cast<const RECT *>(lParam));
        return 0;
    case WM_DESTROY:
        KillTimer(hWnd, kIdTimer);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
}

HWND stubMakeChild(const wchar_t *pwszClass, const wchar_t *pwszText, DWORD fStyle, int iId)
{
    return CreateWindowExW(0, pwszClass, pwszText, WS_CHILD | WS_VISIBLE | fStyle, 0, 0, 0, 0,
                           g_Ui.hWnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(iId)),
                           GetModuleHandleW(nullptr), nullptr);
}

/** Makes and shows the window. Returns false when it cannot be made (the extraction goes on
 *  without it). */
bool stubMakeWindow()
{
    INITCOMMONCONTROLSEX Icc = {sizeof(Icc), ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&Icc);
    void *hUser32 = GetModuleHandleW(L"user32.dll");
    if (hUser32) {
        // Per-monitor DPI (Windows 10 1607 and later); older systems scale by the system DPI.
        g_Ui.pfnGetDpiForWindow =
            reinterpret_cast<PFNGETDPIFORWINDOW>(RTLdrGetNativeSymbol(hUser32, "GetDpiForWindow"));
        g_Ui.pfnSystemParametersInfoForDpi = reinterpret_cast<PFNSYSTEMPARAMETERSINFOFORDPI>(
            RTLdrGetNativeSymbol(hUser32, "SystemParametersInfoForDpi"));
        g_Ui.pfnAdjustWindowRectExForDpi = reinterpret_cast<PFNADJUSTWINDOWRECTEXFORDPI>(
            RTLdrGetNativeSymbol(hUser32, "AdjustWindowRectExForDpi"));
    }

    WNDCLASSEXW Class = {};
    Class.cbSize = sizeof(Class);
    Class.lpfnWndProc = stubProgressWndProc;
    Class.hInstance = GetModuleHandleW(nullptr);
    Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    Class.lpszClassName = kClassName;
    if (!RegisterClassExW(&Class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return false;
    g_Ui.hWnd = CreateWindowExW(kfWindowExStyle, kClassName, kTitle, kfWindowStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, kcxClient, kcyClient, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!g_Ui.hWnd)
        return false;
    g_Ui.hIcon = stubMakeChild(L"STATIC", nullptr, SS_ICON, kIdCtlIcon);
    g_Ui.hText = stubMakeChild(L"STATIC", L"", SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, kIdCtlText);
    g_Ui.hBar = stubMakeChild(PROGRESS_CLASSW, nullptr, 0, kIdCtlBar);
    g_Ui.hButton = stubMakeChild(L"BUTTON", L"Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON, IDCANCEL);
    SendMessageW(g_Ui.hBar, PBM_SETRANGE32, 0, kcBarSteps);
    stubLayout(stubWindowDpi(g_Ui.hWnd), nullptr);
    stubShowProgress();
    SetTimer(g_Ui.hWnd, kIdTimer, kcMsTick, nullptr);
    ShowWindow(g_Ui.hWnd, SW_SHOWNORMAL);
    SetForegroundWindow(g_Ui.hWnd);
    SetFocus(g_Ui.hButton);
    return true;
}

DWORD WINAPI stubProgressThread(void *)
{
    if (WaitForSingleObject(g_Progress.hEnd.get(), g_cMsStubProgressDelay) != WAIT_TIMEOUT)
        return 0; // done in time: no window, and user32 is never loaded for it
    if (!stubMakeWindow()) {
        if (g_Ui.hWnd)
            DestroyWindow(g_Ui.hWnd);
        g_Ui = STUBPROGRESSUI();
        return 0;
    }
    // Published before the end flag is read: either the extraction sees the window and asks it
    // to close, or this thread sees the end and closes it.
    g_Progress.hWnd.store(g_Ui.hWnd, std::memory_order_seq_cst);
    if (g_Progress.fEnded.load(std::memory_order_seq_cst))
        DestroyWindow(g_Ui.hWnd);
    MSG Msg;
    while (GetMessageW(&Msg, nullptr, 0, 0) > 0)
        if (!IsDialogMessageW(g_Ui.hWnd, &Msg)) {
            TranslateMessage(&Msg);
            DispatchMessageW(&Msg);
        }
    if (g_Ui.hFont)
        DeleteObject(g_Ui.hFont);
    for (HICON hIcon : {g_Ui.hIconBig, g_Ui.hIconSmall})
        if (hIcon)
            DestroyIcon(hIcon);
    g_Ui = STUBPROGRESSUI();
    return 0;
}

} // namespace

void stubProgressBegin(const char *const *papszNames, unsigned cNames, uint64_t cTotal)
{
    stubProgressEnd();
    g_Progress.papszNames = papszNames;
    g_Progress.cNames = cNames;
    g_Progress.cTotal = cTotal;
    // The counter is not cleared here: the checking threads may have counted already.
    g_Progress.fCancelled.store(false, std::memory_order_relaxed);
    g_Progress.fEnded.store(false, std::memory_order_seq_cst);
    g_Progress.hWnd.store(nullptr, std::memory_order_relaxed);
    if (g_StubGlobals.fSilentMode || cNames == 0)
        return; // passive runs are silent runs too
    g_Progress.hEnd.reset(CreateEventW(nullptr, TRUE /*manual*/, FALSE, nullptr));
    if (g_Progress.hEnd.isValid())
        g_Progress.hThread.reset(CreateThread(nullptr, 0, stubProgressThread, nullptr, 0, nullptr));
}

void stubProgressPackage(unsigned iName)
{
    g_Progress.iName.store(iName, std::memory_order_relaxed);
}

void stubProgressAdvance(uint64_t cUnits)
{
    g_Progress.cDone.fetch_add(cUnits, std::memory_order_relaxed);
}

bool stubProgressCancelled(void)
{
    return g_Progress.fCancelled.load(std::memory_order_relaxed);
}

void stubProgressEnd(void)
{
    if (!g_Progress.hThread.isValid()) {
        g_Progress.cDone.store(0, std::memory_order_relaxed); // for the next extraction's count
        g_Progress.iName.store(0, std::memory_order_relaxed);
        return;
    }
    g_Progress.fEnded.store(true, std::memory_order_seq_cst);
    SetEvent(g_Progress.hEnd.get());
    HWND hWnd = g_Progress.hWnd.load(std::memory_order_seq_cst);
    if (hWnd)
        PostMessageW(hWnd, kMsgEnd, 0, 0);
    WaitForSingleObject(g_Progress.hThread.get(), INFINITE);
    g_Progress.hThread.reset();
    g_Progress.hEnd.reset();
    g_Progress.hWnd.store(nullptr, std::memory_order_relaxed);
    g_Progress.cDone.store(0, std::memory_order_relaxed);
    g_Progress.iName.store(0, std::memory_order_relaxed);
}
