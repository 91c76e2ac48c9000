// Installer/common/TolvStubContainerView.h: the container checked once into a view, so that every
// later step (the installer's extraction, verification and installation, the packer's listing)
// iterates the same records instead of looking packages up by name again. Portable: how a record
// is found is the reader's callback (the installer's own resources, the packer's PE reader).
#pragma once

#include "TolvStubContainer.h"

/** One raw-data record as the reader found it. */
typedef struct STUBRECORD
{
    /** Its bytes: inside the installer's mapped image, or a copy the packer read; null for
     *  package data a reader does not load (the packer reads that through its file). */
    const void *pvData;
    uint32_t cbData;
    /** The reader's own handle on the record (the packer's resource leaf); not used here. */
    const void *pvReader;
} STUBRECORD;

/** Finds the raw-data record pszName for the view. fPackageData tells a package's data record
 *  from the small records the view reads itself (manifest, headers, hash table), which must come
 *  with their bytes. Returns SUCCESS with *pRecord filled, ERR_GENERAL_IO_FAILURE when there is
 *  no such record, ERR_NO_DATA_AVAILABLE when it is empty, ERR_BAD_EXECUTABLE_FORMAT when its
 *  entry places it outside the image, or another failure of the lookup. */
typedef int FNSTUBFINDRECORD(void *pvUser, const char *pszName, bool fPackageData,
                             STUBRECORD *pRecord);

/** One package of the view. */
typedef struct STUBVIEWPACKAGE
{
    unsigned iPackage; /**< its index in the container */
    /** SUCCESS, or why its header record cannot be read: the lookup's failure, or
     *  ERR_BAD_EXECUTABLE_FORMAT for a record shorter than the header. pHdr is null then. */
    int rcHeader;
    const STUBPACKAGEHDR *pHdr; /**< the header inside its record (any alignment: bytes only) */
    /** SUCCESS, or ERR_BAD_NAME when a name runs past its field or the target is no plain file
     *  name (stubCheckPackageHeader); not looked at while rcHeader failed. */
    int rcNames;
    /** SUCCESS, or why the data record cannot be used (the lookup's failure); only looked up
     *  once the header and its names are sound. */
    int rcData;
    STUBRECORD Data;
    /** The package's digest in the hash table; null when the container has no table. */
    const uint8_t *pabDigest;
    /** Whether the package is for this host (stubArchFitsHost with the view's host). */
    bool fFitsHost;
} STUBVIEWPACKAGE;

/** The container of one image. */
typedef struct STUBCONTAINERVIEW
{
    /** SUCCESS, or why the manifest cannot be read: the lookup's failure, or
     *  ERR_BAD_EXECUTABLE_FORMAT for a record too short to hold its count. Nothing else of the
     *  view is filled while it failed. */
    int rcManifest;
    const STUBMANIFEST *pManifest; /**< inside its record; only the bytes it holds are read */
    uint32_t cbManifest;
    unsigned cPackages; /**< the manifest's count */
    /** Whether there is a hash table record (sound or not). */
    bool fHasHashes;
    /** The hash table's check against the manifest; STUBHASHESCHECK_OK also without a table. */
    int enmHashesCheck;
    /** SUCCESS (also without a table), the lookup's failure of a table that is there, or
     *  ERR_BAD_EXECUTABLE_FORMAT for a table that is not exactly this container's. */
    int rcHashes;
    STUBRECORD Hashes;
    bool fHostIsWow64; /**< the host the packages' fit was judged for: 64-bit Windows */
    STUBVIEWPACKAGE aPackages[STUB_MAX_PACKAGES];
} STUBCONTAINERVIEW;

/** Reads and checks the container through pfnFind: the manifest, the hash table, every package's
 *  header, names and (for sound headers) data record, each package's digest and whether it fits
 *  a host that is 64-bit Windows when fHostIsWow64. Every record is asked for once. The view
 *  records what it found; it is filled even for a broken container, as far as the container
 *  goes, so a listing can name every problem. */
void stubContainerViewInit(STUBCONTAINERVIEW *pView, FNSTUBFINDRECORD *pfnFind, void *pvUser,
                           bool fHostIsWow64);

/** The first problem of a view for a run, in the order the installer reports them. */
typedef enum STUBVIEWPROBLEM
{
    STUBVIEWPROBLEM_NONE = 0,
    STUBVIEWPROBLEM_MANIFEST, /**< rcManifest failed */
    STUBVIEWPROBLEM_HASHES,   /**< rcHashes failed */
    STUBVIEWPROBLEM_HEADER,   /**< package *piPackage: rcHeader failed */
    STUBVIEWPROBLEM_NAMES,    /**< package *piPackage: rcNames failed */
    STUBVIEWPROBLEM_DATA      /**< package *piPackage, which the run writes: rcData failed */
} STUBVIEWPROBLEM;

/** Finds the first problem that stops a run writing the packages that fit the host (every
 *  package when fAllPackages): the manifest, the hash table, then package by package its header
 *  and names, and the data of each package the run writes. *prc gets the problem's status and
 *  *piPackage (for a package's problem) its index; both are untouched without a problem. */
STUBVIEWPROBLEM stubContainerViewProblem(const STUBCONTAINERVIEW *pView, bool fAllPackages,
                                         int *prc, unsigned *piPackage);

/** Whether the run writes package pPkg: it fits the host, or the run writes every package. */
static inline bool stubViewPackageWanted(const STUBVIEWPACKAGE *pPkg, bool fAllPackages)
{
    return fAllPackages || pPkg->fFitsHost;
}
