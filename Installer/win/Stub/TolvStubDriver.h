// Installer/win/Stub/TolvStubDriver.h: the installer's main routine, after runtime start-up.
#pragma once

/** Runs the installer on the UTF-8 argument vector; returns the process exit code (0, 1, 1618
 *  or 3010). */
int stubMain(int cArgs, char **papszArgs);
