/*
 * Takes one run from the description's text to the end of the front end's dialogue. The text comes
 * from the payload or, on an uninstall, from the file named in the action log; it is parsed into
 * the engine, which then reads its product, file sets, dialogs and variables from it. Values are
 * loaded in a fixed order: an earlier installation's, then the defaults and answers. Steps the run
 * cannot do without return -1 before the front end starts, while the others only log.
 */
#include "installer/engine/InstallationRun.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "installer/engine/ActionLog.h"
#include "installer/engine/Installer.h"
#include "installer/engine/InstallerUI.h"
#include "installer/engine/util/LogLine.h"
#include "installer/engine/util/PBufStream.h"
#include "installer/engine/util/FailureReason.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/engine/util/XmlFailure.h"

namespace {

// Used in failure reasons only, on an uninstall too, where the text came from the path in the log.
constexpr const char* kDescriptionName = "install.xml";

// The description's text from the action log's first line (uninstall) or
// the payload: a new[] buffer, or null after logging why.
char* ReadDescriptionText(Installer& engine, PConsole* console, long* size)
{
    char* text = nullptr;
    if (engine.GetInitFlag()) {
        LogLine(console, "Reading installation file name from action log");
        char path[Installer::kPathSize];
        FILE* log = engine.ActionLogFile();
        // The path is the log's first line, so reading must start at the top wherever the stream
        // stood.
        if (log != nullptr)
            std::rewind(log);
        if (log == nullptr || std::fgets(path, sizeof path, log) == nullptr) {
            LogLine(console, "ERROR: Could not obtain installation file from action log. Exiting!");
            return nullptr;
        }
        LogLine(console, "Reading previous installation variables");
        // Not fatal: the description can still be read without the logged variables.
        if (engine.LoadLogVariables() != 0)
            LogLine(console, "ERROR: Failed to read variables from log");
        // fgets keeps the line end, which would otherwise become part of the file name.
        TrimTrailingSpace(path);
        LogLine(console, "Reading installation file");
        if (ReadWholeFile(path, size, &text) != 0) {
            LogLine(console, "ERROR: Failed reading installation file");
            SayFailureReason(std::string(path) + ": cannot be read");
            // Null is the sole sign of failure to the caller, whatever the failed read left here.
            text = nullptr;
        }
    } else {
        LogLine(console, "Decompressing installation file");
        int64_t length = 0;
        unsigned char* data = nullptr;
        if (engine.ReadPayloadFile("install.xml", &length, &data, nullptr) != 0) {
            LogLine(console, "ERROR: Decompressing installation file");
            SayFailureReason(engine.PayloadFailure());
        } else {
            text = reinterpret_cast<char*>(data);
            *size = static_cast<long>(length);
        }
    }
    if (text == nullptr)
        LogLine(console, "ERROR: Cannot continue due to error(s). Exiting!");
    return text;
}

// The description as a document: false after saying why it is none.
bool ParseDescription(Installer& engine, PConsole* console, char* text, long size)
{
    int parsed;
    {
        PBufStream stream;
        stream.SetBuffer(text, size);
        parsed = engine.Description().Load(stream);
    }
    // A second check of the same text, beside the parser's own result. Both must pass; its message
    // is preferred, and "not XML" stands in when only Load failed.
    const std::string failure = XmlTextFailure(std::string(text, static_cast<size_t>(size)).c_str());
    if (parsed == 0 && failure.empty())
        return true;
    LogLine(console, "ERROR: Parsing installation file. Exiting!");
    SayFailureReason(std::string(kDescriptionName) + ": " + (failure.empty() ? "not XML" : failure));
    return false;
}

}  // namespace

int RunInstallation(Installer* engine, InstallerUI* ui, PConsole* console)
{
    if (ui == nullptr || engine == nullptr) {
        LogLine(console, "No installer UI handler specified");
        return -1;
    }
    const int graphical = ui->IsGraphical();
    engine->SetGraphical(graphical);
    // Nonzero when bit 1 of the run flags is set: flags 3 give 1, while flags 2, backup alone,
    // give 0.
    const int uninstalling = engine->GetInitFlag();
    long size = 0;
    char* text = ReadDescriptionText(*engine, console, &size);
    if (text == nullptr)
        return -1;

    LogLine(console, "Parsing installation file");
    const bool parsed = ParseDescription(*engine, console, text, size);
    // Freed before the result is tested, so both outcomes release the buffer.
    delete[] text;
    if (!parsed)
        return -1;
    LogLine(console, "Getting product description");
    // A missing product description ends the run, while the result of ReadFileSets below is not
    // looked at.
    if (engine->ReadProductDescription() != 0) {
        SayFailureReason(std::string(kDescriptionName) + ": no ProductDesc element");
        return -1;
    }
    LogLine(console, "Getting file sets");
    engine->ReadFileSets();
    LogLine(console, "Getting UI dialogs");
    if (engine->ReadDialogs(uninstalling) != 0)
        return -1;
    LogLine(console, "Getting control variables names");
    // Must precede the ControlVariableName calls below, which hand out the names from this
    // section. Its absence is only a warning.
    if (engine->ReadControlVariables() != 0)
        LogLine(console, "WARNING: There are no control variable names provided in the installation xml!");
    if (graphical) {
        LogLine(console, "Initializing GUI colour theme");
        engine->ReadColourTheme();
    }
    LogLine(console, "Checking for previous installations");
    engine->CheckPreviousInstallations(ui, uninstalling);
    if (engine->HasPreviousInstallation()) {
        // Set before the defaults and answers are loaded, so these can still change it.
        engine->SetVariable(engine->ControlVariableName(Installer::kShouldUninstall), "1");
        LogLine(console, "Initializing previous install's variable values from log");
        // An unreadable earlier log must not stop the run, so the exception ends here and its
        // values are simply not taken over. The "%s" keeps percent signs in the message from being
        // read as a format.
        try {
            engine->LoadPreviousVariables(nullptr);
        } catch (const std::exception& error) {
            LogLine(console, "%s", error.what());
        }
    }
    LogLine(console, "Initializing default values");
    if (engine->LoadConfigurationFile(ui) != 0) {
        LogLine(console, "ERROR: Parsing XML Default values (This may indicate wrong configuration file format)");
        return -1;
    }
    // Set after the configuration, unlike the uninstall variable above, so no default or answer
    // loaded there can override it.
    if (engine->HasPreviousInstallation())
        engine->SetVariable(engine->ControlVariableName(Installer::kPreviousInstallation), "1");

    LogLine(console, "Starting installation UI");
    // The engine starts with dialog -1, meaning none, so the first page has to be chosen before
    // Run.
    engine->SetCurrentDialog(0);
    const int result = ui->Run();
    LogLine(console, "Ending installation UI");
    // Called whatever Run returned; the early returns above reach neither Run nor End.
    ui->End();
    if (result != 0)
        LogLine(console, "ERROR: There were errors during the installation");
    return result;
}
