// Installer/win/Stub/TolvStubExtractDir.h: the extraction directory: where it is, whether an
// existing one may be used, the levels a run makes and removes again.
#pragma once

#include "TolvStub.h"

#include "../../common/TolvStubContainerView.h"

/** The extraction directory of a run and what the run did about it. */
struct STUBEXTRACTDIR
{
    char szPath[RT_PATH_BUFFER_SIZE]; ///< where the packages go, backslashes only
    bool fDefault = false; ///< "Tolvane" (or a unique name beside it) under the account's temp
    bool fUnique = false;  ///< the default was unsafe: szPath is a new name beside it
    bool fCreated = false; ///< this run made szPath
    /** With fCreated: the length of the shallowest level this run made (szPath cut there is
     *  that level); the levels from it down to szPath are the run's. */
    size_t cchFirstMade = 0;
};

/** The directory step, before anything is written: pszOption (the --path text, or empty), or
 *  "Tolvane" under the account's temporary directory (RTDirQueryAccountTemp: SystemTemp for
 *  SYSTEM). An existing directory is judged with RTDirQueryTrust: an unsafe default is left alone
 *  and a new, uniquely named directory beside it is chosen (made later); an unsafe --path
 *  directory ends the run with "The extraction directory '%s' is not safe to use (%s); remove it
 *  or choose another with --path.". Returns 0, or 1 after reporting. */
int stubResolveExtractDir(const char *pszOption, STUBEXTRACTDIR *pDir);

/** Just before the packages are written: makes the directory and every missing level above it,
 *  each owner-only (a uniquely named directory under another fresh name if its name was taken
 *  since), or judges once more the directory that exists. Unless fExtractOnly, a directory the
 *  run did not make must not hold a file at any package's target name of pView (the default
 *  directory excepted: it holds the installer's own earlier files): "'%s' already exists; choose
 *  an empty directory with --path.". Returns 0, or 1 after reporting (nothing written). */
int stubMakeExtractDir(STUBEXTRACTDIR *pDir, const STUBCONTAINERVIEW *pView, bool fExtractOnly);

/** Removes what this run made of the directory's path: with fWithDir the directory itself, then
 *  the levels above it that the run made, deepest first; each only while empty, never
 *  recursively. */
void stubRemoveMadeLevels(const STUBEXTRACTDIR *pDir, bool fWithDir);
