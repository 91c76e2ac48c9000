// Installer/win/Stub/TolvStubCustomDir.cpp: the deployment's ".custom" directory beside the
// installer, copied next to the extracted packages for the length of the run.
#include "TolvStubCustomDir.h"

#include "TolvStub.h"
#include "TolvStubMessages.h"
#include "TolvStubTempItems.h"

#include <shellapi.h>

namespace {

constexpr const char *s_pszCustomDirName = ".custom";

/** Each path goes to the shell as a list of one name: the name, its NUL and one more NUL. */
constexpr size_t s_cwcShellPathMax = RT_PATH_BUFFER_SIZE;

/** Silent, no questions, no error boxes: the installer reports failures itself. */
constexpr FILEOP_FLAGS s_fCopyFlags =
    FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
static_assert(s_fCopyFlags == 0x614, "shell copy flags");

int stubToShellList(const char *pszPath, wchar_t (&awszList)[s_cwcShellPathMax + 1])
{
    RTUTF16 *pwszList = awszList;
    size_t cwc = 0;
    int rc = RTStrToUtf16Ex(pszPath, RTSTR_MAX, &pwszList, s_cwcShellPathMax, &cwc, nullptr);
    if (RT_FAILURE(rc))
        return stubReportError("RTStrToUtf16Ex failed on '%s': %Rrc", pszPath, rc);
    awszList[cwc + 1] = L'\0';
    return 0;
}

} // namespace

int stubCopyCustomDir(const char *pszExtractDir)
{
    char szSource[RT_PATH_BUFFER_SIZE];
    int rc = RTPathProgramDir(szSource, sizeof(szSource));
    if (RT_SUCCESS(rc))
        rc = RTPathAddTail(szSource, sizeof(szSource), s_pszCustomDirName);
    if (RT_FAILURE(rc))
        return stubReportError("Failed to construct '.custom' dir path: %Rrc", rc);
    if (!RTDirIsPresent(szSource))
        return 0;

    static wchar_t s_awszSource[s_cwcShellPathMax + 1];
    static wchar_t s_awszTarget[s_cwcShellPathMax + 1];
    if (stubToShellList(szSource, s_awszSource) != 0
        || stubToShellList(pszExtractDir, s_awszTarget) != 0)
        return 1;

    SHFILEOPSTRUCTW Op = {};
    Op.hwnd = nullptr;
    Op.wFunc = FO_COPY;
    Op.pFrom = s_awszSource;
    Op.pTo = s_awszTarget;
    Op.fFlags = s_fCopyFlags;
    Op.fAnyOperationsAborted = FALSE;
    Op.hNameMappings = nullptr;
    Op.lpszProgressTitle = nullptr;
    int iResult = SHFileOperationW(&Op);
    if (iResult != 0)
        return stubReportError("Copying the '.custom' dir failed: %#x", iResult);

    char *pszCopy = RTPathJoinA(pszExtractDir, s_pszCustomDirName);
    if (!pszCopy)
        return stubReportError("Out of memory!");
    bool fRegistered = stubRegisterTempItem(pszCopy, false) != nullptr;
    RTStrRelease(pszCopy);
    return fRegistered ? 0 : 1;
}
