// Installer/win/Stub/TolvStubMessages.cpp: the installer's two ways of telling its user something,
// a message box in an interactive run and the standard streams in a silent one.
#include "TolvStubMessages.h"

#include "TolvStub.h"
#include "TolvStubProgress.h"

namespace {

constexpr const char *kMsgTag = "Installer/win/Stub/TolvStubMessages";
constexpr const char *kCaptionA = "Tolvane Installer";
constexpr const wchar_t *kCaptionW = L"Tolvane Installer";

void stubShowBox(const char *pszText, UINT fStyle)
{
    // A box never stands beside the progress window: the run has stopped making progress.
    stubProgressEnd();
    ScopedUtf16 pwszText;
    if (RT_SUCCESS(RTStrToUtf16(pszText, pwszText.addressOf(), kMsgTag)))
        MessageBoxW(GetDesktopWindow(), pwszText.get(), kCaptionW, fStyle);
    else
        MessageBoxA(GetDesktopWindow(), pszText, kCaptionA, fStyle);
}

/** Formats the message and shows it, in silent mode through pfnSilent, else in a box of
 *  fStyle; a text that cannot be formatted is dropped. */
void stubReportV(void (*pfnSilent)(const char *), UINT fStyle, const char *pszFormat, va_list args)
{
    char *pszText = nullptr;
    if (RTStrAllocPrintfV(&pszText, pszFormat, args, kMsgTag) < 0 || !pszText)
        return;
    if (g_StubGlobals.fSilentMode)
        pfnSilent(pszText);
    else
        stubShowBox(pszText, fStyle);
    RTStrRelease(pszText);
}

/** Silent errors: one "name: error: " line per text line on standard error. */
void stubErrorToStream(const char *pszText)
{
    RTProgMsgError("%s", pszText);
}

/** Silent information: the text as it is, and one line feed, on standard output. */
void stubInfoToStream(const char *pszText)
{
    RTOutPrintf("%s\n", pszText);
}

} // namespace

int stubReportError(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    stubReportV(stubErrorToStream, MB_ICONERROR, pszFormat, args);
    va_end(args);
    return 1;
}

void stubReportInfo(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    stubReportV(stubInfoToStream, MB_ICONINFORMATION, pszFormat, args);
    va_end(args);
}
