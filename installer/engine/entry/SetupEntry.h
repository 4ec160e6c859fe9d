#pragma once

// The setup program: reads its options, insists on administrator rights and
// takes one road: the uninstall launcher, the real uninstall, an
// installation from a payload file, or from its own payload. Returns the
// process exit code (SetupExitCode).
int SetupMain(int argc, const char* const* argv);
