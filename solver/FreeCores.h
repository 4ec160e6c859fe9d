#pragma once

// The cores a run's threads find free: the processors it may use, minus
// those taken by runnable threads of other processes that compete with it
// (at its own priority or above). Niced work (builds, renders in the
// background) yields to this run and takes no core from it, unless the
// kernel shares the cores between session groups: then another session's
// threads compete at that session's niceness.
//
// procRoot is "/proc" but for tests, which lay out a machine of their own.
int FreeCores(int simulationThreads, const char* procRoot);

// Runnable threads of processes other than this one that compete with this
// thread, from procRoot's task and session-group entries; -1 when they
// cannot be read.
int CompetingThreads(const char* procRoot);
