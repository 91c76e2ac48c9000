// Installer/win/Stub/TolvStub.h: the installer's functions and its one piece of shared state,
// seen by the driver, the container, extraction, installation, custom files and messages.
#pragma once

#include <windows.h>

#include <zema/zema.h>
#include <zema/winhandle.h>

#include "../../common/TolvStubContainer.h"
#include "../../common/TolvStubNames.h"

/** A link of the temporary-item registry; the head and every entry start with one. */
struct STUBLISTNODE
{
    STUBLISTNODE *pNext; ///< towards older entries, or the head
    STUBLISTNODE *pPrev; ///< towards newer entries, or the head
};

/** One registered temporary item: the links, the kind and the path, in one allocation. */
struct STUBTEMPENTRY
{
    STUBLISTNODE Node;
    bool fIsFile;   ///< true: deleted as a file; false: removed as a tree
    char szPath[1]; ///< UTF-8 path as registered, the rest of the allocation
};

/** Installer-wide state. */
struct STUBGLOBALS
{
    STUBLISTNODE TempList; ///< the registry head; empty when both links point at it
    bool fSilentMode;      ///< console text instead of message boxes, no installer UI
    int32_t cVerboseLevel; ///< verbose options seen; only zero or not matters
};

extern STUBGLOBALS g_StubGlobals;

/** Kernel object handles (mutexes, files): null and INVALID_HANDLE_VALUE both mean none. */
struct STUBKERNELHANDLETRAITS
{
    typedef HANDLE Handle;
    static Handle invalid() { return nullptr; }
    static bool isValid(Handle h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void close(Handle h) { CloseHandle(h); }
};

typedef ScopedHandle<STUBKERNELHANDLETRAITS> StubKernelHandle;

/** What every package of a run hands Windows Installer besides its path. */
struct STUBMSIRUN
{
    const char *pszProps = ""; ///< property text, possibly empty (never null)
    bool fLogging = false;     ///< a verbose Windows Installer log
    /** The log's path; null: TolvInstallLog.txt beside the package. */
    const char *pszLogFile = nullptr;
    bool fAppendLog = false;   ///< add to the log (every package after the run's first)
    bool fPassive = false;     ///< Windows Installer's basic progress UI instead of none
    uint32_t cSecWaitBusy = 0; ///< seconds of pauses to wait for a busy Windows Installer
    UINT uMsiResult = 0;       ///< out: Windows Installer's result of the last attempt, or
                               ///< 0 when the installer itself failed before asking it
};

/** The store location and name the certificates of a silent run go to. */
#define STUB_CERT_STORE_LOCATION 0x20000u /* CERT_SYSTEM_STORE_LOCAL_MACHINE */
#define STUB_CERT_STORE_NAME "TrustedPublisher"

/** One certificate the installer carries: DER bytes and their size. */
struct STUBCERT
{
    const uint8_t *pbCert;
    uint32_t cbCert;
};

/** The product's code-signing certificates, installed in this order. */
extern const STUBCERT g_aStubCerts[2];

/** Runs the installer on the UTF-8 argument vector after runtime initialisation; returns the
 *  process exit code (0, 1 or 3010). */
int stubMain(int cArgs, char **papszArgs);

/** Messages: formatted with the format engine, shown in a box owned by the desktop or, in silent
 *  mode, written to standard error (behind the program name and "error: ") or standard output.
 *  stubReportError returns 1, the failure exit code, in every case. */
int stubReportError(const char *pszFormat, ...);
void stubReportInfo(const char *pszFormat, ...);

/** Finds the raw-data resource pszName of the installer's own image. *ppvData points into the
 *  loaded image (never freed); *pcbData (optional) gets its size. Returns SUCCESS,
 *  ERR_BAD_ARGUMENT (null name), a conversion failure, ERR_GENERAL_IO_FAILURE (missing, or cannot
 *  be loaded) or ERR_NO_DATA_AVAILABLE (empty). */
int stubFindPackageResource(const char *pszName, const void **ppvData, DWORD *pcbData);

/** The header of package iPackage inside the image, or null after reporting the failure (also
 *  for a record shorter than the header, ERR_BAD_EXECUTABLE_FORMAT). */
const STUBPACKAGEHDR *stubGetPackageHeader(unsigned iPackage);

/** The package digests of the optional "HASHES" record, STUB_SHA256_SIZE bytes per package in
 *  package order, inside the image, and their number (the manifest's count); *ppabHashes is null
 *  when the container has no such record. ERR_BAD_EXECUTABLE_FORMAT for a record that is not
 *  exactly the table of the manifest's packages. */
int stubGetPackageHashes(const uint8_t **ppabHashes, unsigned *pcHashes);

/** Whether the 32-bit installer runs on 64-bit Windows; asked afresh at every call. */
bool stubHostIsWow64(void);

/** Puts pszPath at the front of the temporary-item registry. False after reporting
 *  "Out of memory!". */
bool stubRegisterTempItem(const char *pszPath, bool fIsFile);

/** Writes the packages that fit the host (every package when fExtractOnly) into pszExtractDir,
 *  creating it if needed (*pfCreatedDir tells). Returns 0, or 1 after reporting the failure. */
int stubExtractPackages(unsigned cPackages, const char *pszExtractDir, bool fExtractOnly,
                        bool *pfCreatedDir);

/** Removes every registered item, with bounded retries, then pszExtractDir itself unless null.
 *  What cannot be removed is reported once and stays registered. */
void stubRemoveTempItems(const char *pszExtractDir);

/** Unlinks and frees every registry entry without touching the disk. */
void stubReleaseTempItems(void);

/** Installs one package through Windows Installer as pRun says; with logging the verbose log
 *  goes to pRun->pszLogFile, or to "TolvInstallLog.txt" beside the package. While Windows
 *  Installer answers 1618 (another installation in progress) the package is tried again after
 *  growing pauses until pRun->cSecWaitBusy seconds of pauses have passed. Returns 0, 3010 or 1
 *  (reported); pRun->uMsiResult gets Windows Installer's result. */
int stubInstallMsi(const char *pszMsiPath, STUBMSIRUN *pRun);

/** In a silent run: a standard error or output stream that leads nowhere (no valid handle) is
 *  pointed at the parent's console, or at the console the process already has; redirected
 *  streams stay as they are. Returns whether any stream now writes to a console. */
bool stubAttachConsoleStreams(void);

/** Points both output streams at the console the process has (standard output unbuffered),
 *  whatever they led to before: the verbose report's own console. */
void stubReopenStreamsOnConsole(void);

/** Copies the ".custom" directory beside the installer into pszExtractDir and registers the copy.
 *  Returns 0 (copied, or nothing to copy) or 1 (reported). */
int stubCopyCustomDir(const char *pszExtractDir);

/** Adds the DER certificate pbCert (cbCert bytes) to the system store pszStoreName at the
 *  location fStoreLocation (CERT_SYSTEM_STORE_xxx). Returns true when it is in the store; a
 *  failure prints one program error line. */
bool stubInstallCert(uint32_t fStoreLocation, const char *pszStoreName, const uint8_t *pbCert,
                     uint32_t cbCert);
