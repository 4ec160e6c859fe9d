#pragma once

// The setup program's exit codes, alike on every road and in both front
// ends: a script tells a finished run from one the user stopped and from a
// failure.
enum SetupExitCode {
    kSetupSucceeded = 0,
    // The user declined the licence or cancelled the dialogue.
    kSetupCancelled = 1,
    // Anything else: a refused command line, a broken download, a dialogue
    // the input cut short, a failed installation or uninstallation.
    kSetupFailed = 255,
};
