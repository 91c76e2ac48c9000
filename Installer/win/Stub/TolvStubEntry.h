// Installer/win/Stub/TolvStubEntry.h: from the GUI entry point to the installer's run: the
// runtime started on the start-up code's arguments, then the driver.
#pragma once

/** Starts the runtime on the process's argument vector (libraries from the system directory
 *  only), calls pfnPrepare unless null, and runs the installer (stubMain). Returns the process
 *  exit code, 3 after the runtime's start-up message when it does not start. pfnPrepare is for
 *  the programs built on the installer for its tests and benchmarks (a pause in the writes, the
 *  progress window at once); the installer passes null. */
int stubEntry(void (*pfnPrepare)(void));
