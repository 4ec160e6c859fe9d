#pragma once

// The signals that ask a host program to stop early (SIGINT, SIGTERM,
// SIGHUP): the run ends as a press of Stop would end it, keeping every frame
// written, and the program exits with 128 + the signal's number, as a shell
// reports a process killed by it.
extern const int kStopSignals[3];

// Installs the handler of the stop signals; it only records the signal and
// sets the host's cancel.
void HandleStopSignals();

// The signal that asked to stop, 0 while none did.
int StopSignal();

// The signal as a word for a message ("terminated", "hung up",
// "interrupted").
const char* StopReason(int signal);
