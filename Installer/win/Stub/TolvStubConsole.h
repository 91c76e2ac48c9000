// Installer/win/Stub/TolvStubConsole.h: where the standard streams of a GUI program lead: the
// parent's console in a silent run, a console of its own for the verbose report.
#pragma once

/** In a silent run: a standard error or output stream that leads nowhere (no valid handle) is
 *  pointed at the parent's console, or at the console the process already has; redirected
 *  streams stay as they are. Returns whether any stream now writes to a console. */
bool stubAttachConsoleStreams(void);

/** Points both output streams at the console the process has (standard output unbuffered),
 *  whatever they led to before: the verbose report's own console. */
void stubReopenStreamsOnConsole(void);
