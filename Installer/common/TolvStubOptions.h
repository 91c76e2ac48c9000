// Installer/common/TolvStubOptions.h: the installer's command line read into values and an
// action, with no output and no system call, so a host test covers every argument list; the
// driver acts on the result. Portable (no Windows headers).
#pragma once

#include <zema/getopt.h>
#include <zema/path.h>

#include <stddef.h>
#include <stdint.h>

/** The property text holds at most 4095 characters. */
#define STUB_MSI_PROPS_SIZE 4096u

/** What the command line asks for. */
typedef enum STUBACTION
{
    STUBACTION_RUN = 0,    /**< install, uninstall or extract, as the options say */
    STUBACTION_HELP,       /**< show the help text (stubOptionsHelpFormat) */
    STUBACTION_VERSION,    /**< show the version */
    STUBACTION_PARSE_ERROR /**< report STUBOPTIONS::enmFault */
} STUBACTION;

/** Why the command line was refused. */
typedef enum STUBPARSEFAULT
{
    STUBPARSEFAULT_NONE = 0,
    STUBPARSEFAULT_PROPS_TOO_LONG, /**< "MSI parameters are too long." */
    STUBPARSEFAULT_PATH_TOO_LONG,  /**< "Extraction path is too long." */
    STUBPARSEFAULT_LOG_TOO_LONG,   /**< "Log file path is too long." */
    STUBPARSEFAULT_LOG_NAME_EMPTY, /**< "The log file name is empty." */
    STUBPARSEFAULT_UNKNOWN_OPTION, /**< rcParse ERR_OPTION_UNKNOWN, pszArg the argument */
    STUBPARSEFAULT_BAD_ARGUMENT    /**< any other result of the option parser in rcParse
                                        (a bare argument with no property text before it:
                                        INF_NOT_AN_OPTION), ErrValue for its printer */
} STUBPARSEFAULT;

/** The run's options as the command line gives them. */
typedef struct STUBOPTIONS
{
    STUBACTION enmAction;
    /** Silent (also passive): as far as the parse got, so a fault or the help before the silent
     *  option is shown in a box. */
    bool fSilent;
    bool fPassive;    /**< Windows Installer's basic progress UI */
    int32_t cVerbose; /**< verbose options seen */
    bool fExtractOnly;
    bool fLoggingWanted; /**< --logging: TolvInstallLog.txt in the extraction directory */
    bool fInstallCerts;  /**< cleared by --no-silent-cert */
    bool fIgnoreReboot;
    bool fReinstall; /**< --reinstall seen (it excludes --uninstall) */
    bool fUninstall;
    bool fMsiExitCodes;    /**< exit with Windows Installer's results; 1618 for a second copy */
    uint32_t cSecWaitBusy; /**< seconds to wait while Windows Installer or another copy is busy */
    bool fWaitBusy;        /**< --wait-busy given (also with 0) */
    char szExtractDir[RT_PATH_BUFFER_SIZE]; /**< empty: the default directory */
    char szMsiProps[STUB_MSI_PROPS_SIZE];   /**< the property text for every package */
    char szLogFile[RT_PATH_BUFFER_SIZE];    /**< --log FILE as given; empty: none */
    /* The refusal, with STUBACTION_PARSE_ERROR. */
    STUBPARSEFAULT enmFault;
    int rcParse;            /**< the option parser's result behind the fault */
    const char *pszArg;     /**< the unknown option (inside the argument vector) */
    RTOPTIONVALUE ErrValue; /**< the parser's value for RTOptParsePrintError */
} STUBOPTIONS;

/** Reads the argument vector (papszArgs[0] the program, which is skipped) into *pOpts, which it
 *  sets up first, and returns the action (also in pOpts->enmAction). The parse stops at the
 *  first help, version or fault, so the options read before it are set and the later ones are
 *  not. Property text accumulates in command-line order; an uninstall adds "REMOVE=ALL" last.
 *  The vector's array of pointers may be reordered; its strings are never changed, and pOpts
 *  points into them. */
STUBACTION stubParseCommandLine(int cArgs, char **papszArgs, STUBOPTIONS *pOpts);

/** The help text's format: the title, the four version numbers and the program name twice. */
const char *stubOptionsHelpFormat(void);

/** Appends the bare argument pszArg to the property text pszProps (cbProps bytes), a blank first
 *  when there is text already. A public property assignment NAME=VALUE whose VALUE holds a
 *  blank, a tab or a quote goes in as NAME="VALUE" with every quote of VALUE doubled, as
 *  Windows Installer reads it; any other argument goes in as it is. Returns SUCCESS, or
 *  ERR_BUFFER_TOO_SMALL with pszProps unchanged. */
int stubAppendPropertyArg(char *pszProps, size_t cbProps, const char *pszArg);

/** Whether pszArg has the form NAME=VALUE with NAME a public property name: upper-case
 *  letters, digits, underscores and periods, not starting with a digit. */
bool stubIsPublicPropertyArg(const char *pszArg);
