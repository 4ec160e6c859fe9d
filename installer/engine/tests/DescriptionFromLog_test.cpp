/*
 * Tests how an engine opened for uninstalling finds its installation description through the
 * action log: the log's first line names the description file, which is then read, parsed and
 * turned into product data, files and default variables. A helper writes both files into the
 * fixture's temporary machine, opens the log as payload and hands back the error text. Each broken
 * input is reported by the first step that cannot go on, so the message tells how far the load
 * came.
 */
#include <gtest/gtest.h>

#include <string>

#include "installer/engine/Wini.h"
#include "installer/engine/tests/EngineMachine.h"
#include "installer/engine/util/InstallerError.h"
#include "installer/engine/util/PConsole.h"

namespace {

class DescriptionFromLog : public EngineMachine {
protected:
    // The message the load raises, or "" when it succeeds.
    std::string LoadThrough(const std::string& log, const std::string* description, Wini& engine)
    {
        const std::string xmlPath = (root / "installed.xml").string();
        const std::string logPath = (root / "install.log").string();
        // A null description writes nothing, so the log then names a file that does not exist.
        if (description != nullptr)
            WriteFile(xmlPath, *description);
        // The first line is the path, a space and CRLF; an empty log stays empty, so there is no
        // path to obtain.
        WriteFile(logPath, log.empty() ? log : xmlPath + " \r\n" + log);
        EXPECT_EQ(engine.OpenPayload(logPath.c_str(), 0, Installer::kUninstallFlag), 0);
        try {
            engine.LoadDescriptionFromActionLog(nullptr);
        } catch (const InstallerError& error) {
            return error.GetMessage();
        }
        return "";
    }
};

const std::string kDescription =
    "<QuorvexInstallation><ProductDesc><Fullname>Old</Fullname></ProductDesc>"
    "<FileSet Name='S'><FN Dest='[ROOT]'>a.txt</FN></FileSet>"
    "<DefValues><Value Name='ROOT' DataType='value' UseOld='1'>C:\\Default</Value></DefValues>"
    "</QuorvexInstallation>";

}  // namespace

TEST_F(DescriptionFromLog, ReadsTheInstalledDescription)
{
    Wini engine(0, 0, 0);
    EXPECT_EQ(LoadThrough("backup.bin\r\nNUMVARS\t0\r\n", &kDescription, engine), "");
    char name[64];
    ASSERT_EQ(engine.GetProductName(name, sizeof name), 0);
    EXPECT_STREQ(name, "Old");
    EXPECT_EQ(engine.FileItems().Count(), 1);
    EXPECT_EQ(VariableValue(engine, "ROOT"), "C:\\Default");
    EXPECT_EQ(engine.GetDialogCount(), 0);  // no dialogs on this road
}

TEST_F(DescriptionFromLog, EveryFailureSaysWhichStep)
{
    // Each text gets one step further than the one before: unclosed tags, then no ProductDesc,
    // then no DefValues.
    const std::string unparsable = "<QuorvexInstallation><ProductDesc>";
    const std::string productless = "<QuorvexInstallation><DefValues/></QuorvexInstallation>";
    const std::string defaultless = "<QuorvexInstallation><ProductDesc/></QuorvexInstallation>";
    struct Case {
        std::string log;
        const std::string* description;
        const char* message;
    } cases[] = {
        {"", &kDescription, "ERROR: Unable to obtain installation file from action log"},
        {"b\r\n", nullptr, "ERROR: Unable to read installation file"},
        {"b\r\n", &unparsable, "ERROR: Error parsing installation file"},
        {"b\r\n", &productless, "ERROR: Unable to get product description"},
        {"b\r\n", &defaultless, "ERROR: Unable to initialize default values"},
    };
    for (const Case& c : cases) {
        // The folder outlives a case, so without this the null description would still find the
        // file of the case before.
        std::filesystem::remove(root / "installed.xml");
        Wini engine(0, 0, 0);
        EXPECT_EQ(LoadThrough(c.log, c.description, engine), c.message);
    }
    // OpenPayload is not called on this engine, so the load fails before a log is read.
    Wini closed(0, 0, 0);
    try {
        closed.LoadDescriptionFromActionLog(nullptr);
        ADD_FAILURE() << "no error";
    } catch (const InstallerError& error) {
        EXPECT_STREQ(error.GetMessage(), "ERROR: Unable to open action file");
    }
}
