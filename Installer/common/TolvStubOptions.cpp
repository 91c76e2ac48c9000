// Installer/common/TolvStubOptions.cpp: the installer's command line into values; portable, no
// output and no system call.
#include "TolvStubOptions.h"

#include <zema/err.h>
#include <zema/string.h>

#include <string.h>

namespace {

constexpr const char *kReinstallProps = "REINSTALLMODE=vomus REINSTALL=ALL";
/** Last in the property text, so that no earlier assignment overrides it. */
constexpr const char *kUninstallProps = "REMOVE=ALL";
constexpr const char *kNoRestartProps = "REBOOT=ReallySuppress";

/** Identifiers of the options without a short letter: outside the printable range, so that
 *  "-<letter>" never reaches them. */
enum
{
    STUBOPT_LOG = 1000,
    STUBOPT_MSI_EXIT_CODES,
    STUBOPT_WAIT_BUSY,
    STUBOPT_PASSIVE,
    STUBOPT_NORESTART,
    STUBOPT_FULL_UI
};

/** The forms an option word takes: its prefixes. */
enum
{
    STUBFORM_DASH2 = 1, ///< "--word"
    STUBFORM_DASH = 2,  ///< "-word"
    STUBFORM_SLASH = 4, ///< "/word"
    STUBFORM_ALL = STUBFORM_DASH2 | STUBFORM_DASH | STUBFORM_SLASH
};

/** One option word with the forms it takes. Every form matches without regard to case, but a
 *  single letter after one dash keeps its case ("-v" is the version, "-V" its short letter). */
struct STUBOPTWORD
{
    const char *pszWord;
    int32_t iId;
    uint32_t fKind;
    unsigned fForms;
};

constexpr STUBOPTWORD kaWords[] = {
    {"extract", 'x', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"silent", 's', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"no-silent-cert", 'c', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"logging", 'l', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"path", 'p', RTOPT_KIND_STRING, STUBFORM_ALL},
    {"msiparams", 'm', RTOPT_KIND_STRING, STUBFORM_DASH2 | STUBFORM_DASH},
    {"reinstall", 'f', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"ignore-reboot", 'r', RTOPT_KIND_NOTHING, STUBFORM_DASH2},
    {"verbose", 'v', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"version", 'V', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"v", 'V', RTOPT_KIND_NOTHING, STUBFORM_DASH},
    {"help", 'h', RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"?", 'h', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    // The words administrators know from the Windows Installer command line; "/l" with its
    // logging-mode letters is read in the parse loop.
    {"quiet", 's', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qn", 's', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"q", 's', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qn+", 's', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qn-", 's', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"passive", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qb", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qb-", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qb!", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qb+", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qr", STUBOPT_PASSIVE, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"qf", STUBOPT_FULL_UI, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"norestart", STUBOPT_NORESTART, RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"x", 'u', RTOPT_KIND_NOTHING, STUBFORM_SLASH},
    {"l", STUBOPT_LOG, RTOPT_KIND_STRING, STUBFORM_SLASH},
    // Options for deployment tools.
    {"log", STUBOPT_LOG, RTOPT_KIND_STRING, STUBFORM_ALL},
    {"msi-exit-codes", STUBOPT_MSI_EXIT_CODES, RTOPT_KIND_NOTHING, STUBFORM_ALL},
    {"wait-busy", STUBOPT_WAIT_BUSY, RTOPT_KIND_UINT32, STUBFORM_ALL},
    {"uninstall", 'u', RTOPT_KIND_NOTHING, STUBFORM_ALL},
};

/** The prefixes in the order each word's forms are listed. */
struct STUBOPTPREFIX
{
    unsigned fForm;
    const char *pszPrefix;
};
constexpr STUBOPTPREFIX kaPrefixes[] = {
    {STUBFORM_DASH2, "--"}, {STUBFORM_DASH, "-"}, {STUBFORM_SLASH, "/"}};

/** Calls fn(iDef, Word, Prefix) for every form of every word, in table order. */
template <typename FN> constexpr unsigned forEachForm(FN fn)
{
    unsigned iDef = 0;
    for (const STUBOPTWORD &Word : kaWords)
        for (const STUBOPTPREFIX &Prefix : kaPrefixes)
            if (Word.fForms & Prefix.fForm)
                fn(iDef++, Word, Prefix);
    return iDef;
}

constexpr unsigned kcDefs =
    forEachForm([](unsigned, const STUBOPTWORD &, const STUBOPTPREFIX &) {});
constexpr size_t kcchDefName = 20; ///< the longest form, "--no-silent-cert", and its NUL fit

/** The option names, every form of every word, in table order. */
struct STUBOPTNAMES
{
    char asz[kcDefs][kcchDefName];
};

constexpr STUBOPTNAMES makeNames()
{
    STUBOPTNAMES Names = {};
    forEachForm([&](unsigned iDef, const STUBOPTWORD &Word, const STUBOPTPREFIX &Prefix) {
        size_t off = 0;
        for (const char *psz = Prefix.pszPrefix; *psz; psz++)
            Names.asz[iDef][off++] = *psz;
        for (const char *psz = Word.pszWord; *psz; psz++)
            Names.asz[iDef][off++] = *psz;
    });
    return Names;
}

constexpr STUBOPTNAMES kNames = makeNames();

struct STUBOPTDEFS
{
    RTOPTIONDEF a[kcDefs];
};

constexpr STUBOPTDEFS makeDefs()
{
    STUBOPTDEFS Defs = {};
    forEachForm([&](unsigned iDef, const STUBOPTWORD &Word, const STUBOPTPREFIX &Prefix) {
        bool const fKeepsCase = Prefix.fForm == STUBFORM_DASH && !Word.pszWord[1];
        Defs.a[iDef] = {kNames.asz[iDef], Word.iId,
                        Word.fKind | (fKeepsCase ? 0u : RTOPT_CASE_INSENSITIVE)};
    });
    return Defs;
}

constexpr STUBOPTDEFS kDefs = makeDefs();

/** The definition "/l", named by a value missing after "/l<modes>". */
constexpr const RTOPTIONDEF *findDef(const char *pszName)
{
    for (const RTOPTIONDEF &Def : kDefs.a) {
        const char *psz1 = Def.pszName, *psz2 = pszName;
        while (*psz1 && *psz1 == *psz2)
            psz1++, psz2++;
        if (*psz1 == *psz2)
            return &Def;
    }
    return nullptr;
}

constexpr const RTOPTIONDEF *kpMsiLogDef = findDef("/l");
static_assert(kpMsiLogDef != nullptr, "the /l option");

const char kszHelpFormat[] =
    "-- %s v%d.%d.%d.%d --\n"
    "\n"
    "Command Line Parameters:\n"
    "\n"
    "--extract                - Extract file contents to temporary directory\n"
    "--help                   - Print this help and exit\n"
    "--logging                - Enables installer logging\n"
    "--msiparams <parameters> - Specifies extra parameters for the MSI installers\n"
    "--no-silent-cert         - Do not install Tolvane Certificate automatically when --silent "
    "option is specified\n"
    "--path                   - Sets the path of the extraction directory\n"
    "--reinstall              - Forces Tolvane to get re-installed\n"
    "--ignore-reboot          - Don't set exit code to 3010 if a reboot is required\n"
    "--silent                 - Enables silent mode installation\n"
    "--version                - Print version number and exit\n"
    "--log <file>             - Writes every package's verbose installer log to <file> (also "
    "/l*v <file>, or /l with any of msiexec's logging letters)\n"
    "--msi-exit-codes         - Exits with the Windows Installer result of a failed package, "
    "1618 if another copy runs\n"
    "--wait-busy <seconds>    - Retries a package while another installation is in progress, "
    "up to <seconds>\n"
    "/quiet, /qn, /q, /qn+, /qn- - Same as --silent\n"
    "/passive, /qb, /qb-, /qb!, /qb+, /qr - Silent mode with Windows Installer's progress bar\n"
    "/qf                      - The normal interactive run\n"
    "/norestart               - Passes REBOOT=ReallySuppress to the MSI installers\n"
    "NAME=VALUE               - Passes the public property NAME to the MSI installers (quoted "
    "for them when VALUE holds blanks or quotes)\n"
    "--uninstall, /x          - Removes the products of the packages instead of installing "
    "them\n"
    "Every /word is read without regard to case.\n"
    "\n"
    "Examples:\n"
    "%s --msiparams INSTALLDIR=C:\\Tolv\n"
    "%s --extract -path C:\\Tolv";

/** msiexec's logging modes and modifiers, any of which may follow "/l". */
constexpr const char *kMsiLogModes = "iwearucmopvx+!*";

/** Whether pszArg is msiexec's "/l" with logging-mode letters, in any case ("/l*v", "/Lv"). The
 *  bare "/l" is an option of the table. */
bool stubIsMsiLogWord(const char *pszArg)
{
    if (pszArg[0] != '/' || (pszArg[1] != 'l' && pszArg[1] != 'L') || !pszArg[2])
        return false;
    for (const char *psz = pszArg + 2; *psz; psz++) {
        char const ch = *psz >= 'A' && *psz <= 'Z' ? (char)(*psz + ('a' - 'A')) : *psz;
        if (!strchr(kMsiLogModes, ch))
            return false;
    }
    return true;
}

/** Appends pszMore to the property text, a blank first when there is text already; nothing
 *  changes when it does not fit. */
int stubAppendProps(char *pszProps, size_t cbProps, const char *pszMore)
{
    size_t const cchProps = strlen(pszProps);
    size_t const cchMore = strlen(pszMore);
    size_t const cchSep = cchProps ? 1 : 0;
    if (cchProps + cchSep + cchMore >= cbProps)
        return ERR_BUFFER_TOO_SMALL;
    if (cchSep)
        pszProps[cchProps] = ' ';
    memcpy(pszProps + cchProps + cchSep, pszMore, cchMore + 1);
    return SUCCESS;
}

/** Sets the fault and returns the parse's result. */
STUBACTION stubParseFault(STUBOPTIONS *pOpts, STUBPARSEFAULT enmFault, int rcParse,
                          const RTOPTIONVALUE *pValue)
{
    pOpts->enmFault = enmFault;
    pOpts->rcParse = rcParse;
    if (pValue) {
        pOpts->ErrValue = *pValue;
        if (rcParse == ERR_OPTION_UNKNOWN || rcParse == INF_NOT_AN_OPTION)
            pOpts->pszArg = pValue->pszText;
    }
    return pOpts->enmAction = STUBACTION_PARSE_ERROR;
}

/** A piece of property text of the options' own, or the fault. */
bool stubAddProps(STUBOPTIONS *pOpts, const char *pszMore)
{
    if (stubAppendProps(pOpts->szMsiProps, sizeof(pOpts->szMsiProps), pszMore) == SUCCESS)
        return true;
    stubParseFault(pOpts, STUBPARSEFAULT_PROPS_TOO_LONG, ERR_BUFFER_TOO_SMALL, nullptr);
    return false;
}

/** The --log value, or the fault. */
bool stubSetLogFile(STUBOPTIONS *pOpts, const char *pszFile)
{
    if (RTStrCopyBounded(pOpts->szLogFile, sizeof(pOpts->szLogFile), pszFile)
        == ERR_BUFFER_TOO_SMALL)
        stubParseFault(pOpts, STUBPARSEFAULT_LOG_TOO_LONG, ERR_BUFFER_TOO_SMALL, nullptr);
    else if (!pOpts->szLogFile[0])
        stubParseFault(pOpts, STUBPARSEFAULT_LOG_NAME_EMPTY, ERR_BAD_ARGUMENT, nullptr);
    else
        return true;
    return false;
}

/** A bare argument: property text, msiexec's "/l<modes> FILE", or the fault. fAfterDashes:
 *  it came after "--", where every argument is a bare one. */
bool stubTakeBareArg(STUBOPTIONS *pOpts, RTOPTIONSTATE *pState, const RTOPTIONVALUE *pValue,
                     bool fAfterDashes)
{
    const char *pszArg = pValue->pszText;
    if (!fAfterDashes && stubIsMsiLogWord(pszArg)) {
        if (pState->iCursor >= pState->cArgs) {
            RTOPTIONVALUE Missing;
            memset(&Missing, 0, sizeof(Missing));
            Missing.pMatchedDef = kpMsiLogDef;
            stubParseFault(pOpts, STUBPARSEFAULT_BAD_ARGUMENT, ERR_OPTION_VALUE_MISSING, &Missing);
            return false;
        }
        return stubSetLogFile(pOpts, pState->papszArgs[pState->iCursor++]);
    }
    // A switch that is none of the installer's stays a refusal wherever it stands, so a
    // misspelt option never reaches Windows Installer as property text.
    bool const fSwitch = !fAfterDashes && (pszArg[0] == '/' || pszArg[0] == '-');
    // Property text once there is some, and a public property assignment wherever it stands.
    if (!fSwitch && (pOpts->szMsiProps[0] || stubIsPublicPropertyArg(pszArg))) {
        if (stubAppendPropertyArg(pOpts->szMsiProps, sizeof(pOpts->szMsiProps), pszArg) == SUCCESS)
            return true;
        stubParseFault(pOpts, STUBPARSEFAULT_PROPS_TOO_LONG, ERR_BUFFER_TOO_SMALL, nullptr);
        return false;
    }
    stubParseFault(pOpts, STUBPARSEFAULT_BAD_ARGUMENT, INF_NOT_AN_OPTION, pValue);
    return false;
}

} // namespace

bool stubIsPublicPropertyArg(const char *pszArg)
{
    if (!(*pszArg >= 'A' && *pszArg <= 'Z') && *pszArg != '_' && *pszArg != '.')
        return false;
    for (const char *psz = pszArg; *psz != '='; psz++) {
        char const ch = *psz;
        if (!(ch >= 'A' && ch <= 'Z') && !(ch >= '0' && ch <= '9') && ch != '_' && ch != '.')
            return false;
    }
    return true;
}

int stubAppendPropertyArg(char *pszProps, size_t cbProps, const char *pszArg)
{
    const char *pszValue = stubIsPublicPropertyArg(pszArg) ? strchr(pszArg, '=') + 1 : nullptr;
    if (!pszValue || !pszValue[strcspn(pszValue, " \t\"")])
        return stubAppendProps(pszProps, cbProps, pszArg);
    // NAME="VALUE" with the value's quotes doubled: at most twice the value and three more.
    char szQuoted[STUB_MSI_PROPS_SIZE];
    size_t off = (size_t)(pszValue - pszArg);
    if (off + 2 * strlen(pszValue) + 3 > sizeof(szQuoted))
        return ERR_BUFFER_TOO_SMALL;
    memcpy(szQuoted, pszArg, off);
    szQuoted[off++] = '"';
    for (const char *psz = pszValue; *psz; psz++) {
        if (*psz == '"')
            szQuoted[off++] = '"';
        szQuoted[off++] = *psz;
    }
    szQuoted[off++] = '"';
    szQuoted[off] = '\0';
    return stubAppendProps(pszProps, cbProps, szQuoted);
}

const char *stubOptionsHelpFormat(void)
{
    return kszHelpFormat;
}

STUBACTION stubParseCommandLine(int cArgs, char **papszArgs, STUBOPTIONS *pOpts)
{
    memset(pOpts, 0, sizeof(*pOpts));
    pOpts->fInstallCerts = true;

    RTOPTIONSTATE State;
    RTOptParseInit(&State, cArgs, papszArgs, kDefs.a, kcDefs, 1, 0);
    for (;;) {
        RTOPTIONVALUE Value;
        int rc = RTOptParseNext(&State, &Value);
        if (rc == 0)
            break;
        // Removing excludes extracting only and reinstalling, in either order.
        if ((rc == 'u' && (pOpts->fExtractOnly || pOpts->fReinstall))
            || ((rc == 'x' || rc == 'f') && pOpts->fUninstall))
            rc = ERR_BAD_FLAGS;
        bool fOk = true;
        switch (rc) {
        case 'V':
            return pOpts->enmAction = STUBACTION_VERSION;
        case 'h':
            return pOpts->enmAction = STUBACTION_HELP;
        case 'c':
            pOpts->fInstallCerts = false;
            break;
        case 'f':
            pOpts->fReinstall = true;
            fOk = stubAddProps(pOpts, kReinstallProps);
            break;
        case 'l':
            pOpts->fLoggingWanted = true;
            break;
        case 'm':
            // As given: the caller of --msiparams quotes its values itself.
            fOk = stubAddProps(pOpts, Value.pszText);
            break;
        case 'p':
            if (RTStrCopyBounded(pOpts->szExtractDir, sizeof(pOpts->szExtractDir), Value.pszText)
                == ERR_BUFFER_TOO_SMALL) {
                stubParseFault(pOpts, STUBPARSEFAULT_PATH_TOO_LONG, ERR_BUFFER_TOO_SMALL, nullptr);
                fOk = false;
            }
            break;
        case 'r':
            pOpts->fIgnoreReboot = true;
            break;
        case 'u':
            pOpts->fUninstall = true;
            break;
        case STUBOPT_PASSIVE:
            pOpts->fPassive = true;
            pOpts->fSilent = true;
            break;
        case 's':
            pOpts->fSilent = true;
            break;
        case STUBOPT_FULL_UI:
            break; // the run is interactive unless another option says otherwise
        case 'v':
            pOpts->cVerbose++;
            break;
        case 'x':
            pOpts->fExtractOnly = true;
            break;
        case STUBOPT_LOG:
            fOk = stubSetLogFile(pOpts, Value.pszText);
            break;
        case STUBOPT_MSI_EXIT_CODES:
            pOpts->fMsiExitCodes = true;
            break;
        case STUBOPT_WAIT_BUSY:
            pOpts->cSecWaitBusy = Value.v32u;
            pOpts->fWaitBusy = true;
            break;
        case STUBOPT_NORESTART:
            fOk = stubAddProps(pOpts, kNoRestartProps);
            break;
        case INF_NOT_AN_OPTION:
            fOk = stubTakeBareArg(pOpts, &State, &Value, State.cSetAside == RTOPT_SET_ASIDE_ALL);
            break;
        case ERR_OPTION_UNKNOWN:
            stubParseFault(pOpts, STUBPARSEFAULT_UNKNOWN_OPTION, rc, &Value);
            fOk = false;
            break;
        default:
            stubParseFault(pOpts, STUBPARSEFAULT_BAD_ARGUMENT, rc, &Value);
            fOk = false;
            break;
        }
        if (!fOk)
            return STUBACTION_PARSE_ERROR;
    }
    if (pOpts->fUninstall && !stubAddProps(pOpts, kUninstallProps))
        return STUBACTION_PARSE_ERROR;
    return pOpts->enmAction = STUBACTION_RUN;
}
