// Installer/win/Stub/TolvStubMessages.cpp: the installer's two ways of telling its user something,
// a message box in an interactive run and the standard streams in a silent one.
#include "TolvStub.h"

namespace {

constexpr const char *s_pszMsgTag = "Installer/win/Stub/TolvStubMessages";
constexpr const char *s_pszCaptionA = "Tolvane Installer";
constexpr const wchar_t *s_pwszCaptionW = L"Tolvane Installer";

void stubShowBox(const char *pszText, UINT fStyle)
{
    RTUTF16 *pwszText = nullptr;
    if (RT_SUCCESS(RTStrToUtf16(pszText, &pwszText, s_pszMsgTag))) {
        MessageBoxW(GetDesktopWindow(), pwszText, s_pwszCaptionW, fStyle);
        RTUtf16Free(pwszText);
    } else
        MessageBoxA(GetDesktopWindow(), pszText, s_pszCaptionA, fStyle);
}

} // namespace

int stubReportError(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char *pszText = nullptr;
    int rc = RTStrAllocPrintfV(&pszText, pszFormat, args, s_pszMsgTag);
    va_end(args);
    if (rc < 0 || !pszText)
        return 1;
    if (g_StubGlobals.fSilentMode)
        RTProgMsgError("%s", pszText);
    else
        stubShowBox(pszText, MB_ICONERROR);
    RTStrRelease(pszText);
    return 1;
}

void stubReportInfo(const char *pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    char *pszText = nullptr;
    int rc = RTStrAllocPrintfV(&pszText, pszFormat, args, s_pszMsgTag);
    va_end(args);
    if (rc < 0 || !pszText)
        return;
    if (g_StubGlobals.fSilentMode)
        RTOutPrintf("%s\n", pszText);
    else
        stubShowBox(pszText, MB_ICONINFORMATION);
    RTStrRelease(pszText);
}
