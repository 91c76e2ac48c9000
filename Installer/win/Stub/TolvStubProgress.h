// Installer/win/Stub/TolvStubProgress.h: the progress window of an interactive extraction, on a
// thread of its own, and the person's request to stop.
#pragma once

#include <stdint.h>

/** How long an extraction runs before its window appears (ms): a run that ends sooner shows
 *  none. 500; the installer never changes it. A program built on the installer for its
 *  benchmarks may set it before the run (0: the window at once, so that a short extraction is
 *  measured with the window up). */
extern uint32_t g_cMsStubProgressDelay;

/** Begins the progress of an extraction over cTotal units (every byte to write and to check) of
 *  the cNames packages papszNames (target names, valid until stubProgressEnd). In an interactive
 *  run a thread of its own waits g_cMsStubProgressDelay and then, unless the extraction has ended,
 *  shows the window: the installer's title and icon, the package being prepared, a bar over the
 *  units and a Cancel button. A silent or passive run makes neither the thread nor the window.
 *  Clears an earlier cancel. */
void stubProgressBegin(const char *const *papszNames, unsigned cNames, uint64_t cTotal);

/** Package iName of the names is being prepared now. Extraction thread only. */
void stubProgressPackage(unsigned iName);

/** cUnits more units are done; one atomic add, from any thread. */
void stubProgressAdvance(uint64_t cUnits);

/** Whether the person asked to stop: the Cancel button (mouse, Enter or Space), Esc, Alt+F4 or
 *  the close box. Any thread. */
bool stubProgressCancelled(void);

/** Closes the window if it is up and ends its thread, and clears the count for the next
 *  extraction (whose checking threads may count before its stubProgressBegin). The cancel
 *  request stays as it was until the next stubProgressBegin. Extraction thread only; every
 *  thread that counts must be gone. */
void stubProgressEnd(void);
