// Ending a run from outside: SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl+C,
// Ctrl+Break and the closing of the console window on Windows. The handler
// only sets a flag; the job loops read it after every step and end the job
// as the window programs' Abort does, and the walk stops after that job.
#pragma once

// Installs the handlers, once at start-up. On POSIX also makes a closed
// pipe and a file grown past the size limit ordinary write failures, so
// that the clean-up of a half-written output still runs.
void InstallAbortHandlers();

// True once an abort was asked for.
bool AbortRequested();

// Called when the run has cleaned up, just before the process ends: a
// console that is being closed waits for it (Windows).
void AbortCleanUpDone();
