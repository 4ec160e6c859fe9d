#pragma once

class Installer;
class InstallerUI;
class PConsole;

// One installation or uninstallation run on an engine whose payload or
// action log is open: the description and its dialogs, defaults and answers
// file, earlier installations, then the front end's dialogue. 0 for
// success; -1 for a failure the run finds itself; otherwise the front end's
// nonzero result. A null console logs nothing.
int RunInstallation(Installer* engine, InstallerUI* ui, PConsole* console);
