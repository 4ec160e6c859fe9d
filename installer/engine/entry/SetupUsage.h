#pragma once

// The setup program's own command line, looked at before anything else
// runs: -help, --help and -h print the usage, --version the product's
// version; an option it does not know is refused with its name and the
// usage on stderr. Nothing is read, made or installed on the way.
// Returns the exit code when the run ends here, else -1.
int AnswerBeforeSetup(int argc, const char* const* argv);
