/*
 * Runs the console without a person: each question is answered at once from the values passed with
 * it, and pauses do nothing. LoadAnswers checks the answers file, if one was named, before the
 * object is put to use. The uninstall flag only changes the wording of the final report.
 */
#include "installer/ui/console/Automated.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/StrCopyN.h"
#include "installer/engine/util/FailureReason.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/Utf8Files.h"
#include "installer/engine/util/XmlFailure.h"

Automated::Automated(const char* answersFile, bool uninstall) : uninstall(uninstall)
{
    // A null name leaves fileName empty, which LoadAnswers takes as nothing to check and a
    // success.
    if (answersFile != nullptr)
        StrCopyN(fileName, answersFile, sizeof fileName);
}

bool Automated::LoadAnswers()
{
    if (fileName[0] == 0)
        return true;
    if (!FileExists(fileName)) {
        std::printf("The file \"%s\" does not exist! Please specify existing file!\n", fileName);
        return false;
    }
    // Judged before it is loaded: a FIFO would block the load.
    std::string failure = XmlFileFailure(fileName);
    PXML document;
    // A reason already found skips the load; a failed load and a missing element share one reason.
    if (failure.empty() && (document.LoadFile(fileName) != 0 || document.FindNext("DefValues", -1) < 0))
        failure = "no DefValues element";
    if (!failure.empty()) {
        std::printf("The file \"%s\" is not a propper XML installation config file. The installation can not "
                    "continue!\n",
                    fileName);
        SayFailureReason(std::string(fileName) + ": " + failure);
        return false;
    }
    return true;
}

// The default is ignored: the answer is currentValue, or empty text when that is null. Copying at
// most size - 1 characters over zeroes keeps it terminated: size 4 turns "abcdef" into "abc".
bool Automated::AskText(const char* /*prompt*/, char* buffer, int size, const char* currentValue,
                        const char* /*defaultValue*/)
{
    if (buffer == nullptr || size <= 0)
        return true;
    std::memset(buffer, 0, static_cast<size_t>(size));
    std::strncpy(buffer, currentValue != nullptr ? currentValue : "", static_cast<size_t>(size - 1));
    return true;
}

void Automated::ShowText(const char* text)
{
    std::printf("%s", text != nullptr ? text : "");
    std::fflush(stdout);
}

void Automated::ReportResult(bool failed)
{
    const char* un = uninstall ? "un" : "";
    if (failed)
        std::printf("The automatic %sinstaller has encountered an ERROR!\n", un);
    else
        std::printf("Automatic %sinstallation was successful!\n", un);
    std::fflush(stdout);
}
