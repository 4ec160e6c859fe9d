/*
 * Loads small XML descriptions into a fresh Installer and checks what its reading methods answer:
 * product fields, uninstall paths, file destinations, file sets with their items, and the search
 * for previous installations. LoadDescription puts the XML into the engine, and some tests then
 * run a Read method before they look at the results. The text getters share one signature, so
 * Query calls them through a member pointer. The last test replaces the registry lookup with a
 * list, so it depends only on the names it sets up itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/engine/Installer.h"
#include "installer/engine/tests/EngineMachine.h"

namespace {

// The fields come without their ProductDesc element so that a test can wrap them in different
// ways. There is no help address among them, which gives the case of a missing field.
const char* kProduct =
    "<Fullname>Prod</Fullname><MajorVersion>2</MajorVersion><MinorVersion>20</MinorVersion>"
    "<MinestVersion>00</MinestVersion><Website>https://w.example/</Website>"
    "<Supportemail>s@w.example</Supportemail>";

// Returns the text and passes the getter's own result out through the pointer, so one call can be
// checked for both. The size is also what the getter is told, which lets a test ask for a cut
// text.
std::string Query(Installer& engine, int (Installer::*query)(char*, int), int* result, int size = 512)
{
    // The x's make an untouched buffer visible: if a getter wrote nothing, the answer would be a
    // run of x's and not the empty text that a failing call is expected to leave.
    std::string buffer(static_cast<size_t>(size), 'x');
    *result = (engine.*query)(buffer.data(), size);
    // Copies up to the first zero byte. Even without one inside the buffer this ends, because
    // std::string keeps a terminator behind its last character.
    return buffer.c_str();
}

}  // namespace

TEST(ProductDescription, DirectlyUnderTheRootOrWrappedInDescAnswerAlike)
{
    // Each form gets its own engine, so nothing read from the first description can answer for the
    // second.
    for (const std::string& wrap : {std::string("<ProductDesc>") + kProduct + "</ProductDesc>",
                                    std::string("<Desc><ProductDesc>") + kProduct + "</ProductDesc></Desc>"}) {
        Installer engine;
        LoadDescription(engine, "<QuorvexInstallation>" + wrap + "</QuorvexInstallation>");
        EXPECT_EQ(engine.ReadProductDescription(), 0);
        int result = 0;
        EXPECT_EQ(Query(engine, &Installer::GetProductName, &result), "Prod");
        EXPECT_EQ(result, 0);
        // The three version parts are joined with dots as text: 2, 20 and 00 give 2.20.00, where a
        // conversion to numbers would lose the second zero.
        EXPECT_EQ(Query(engine, &Installer::GetVersionText, &result), "2.20.00");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Query(engine, &Installer::GetMajorVersion, &result), "2");
        EXPECT_EQ(Query(engine, &Installer::GetWebsite, &result), "https://w.example/");
        EXPECT_EQ(Query(engine, &Installer::GetSupportEmail, &result), "s@w.example");
        // An absent field answers -1 and still leaves an empty, terminated text in the buffer.
        EXPECT_EQ(Query(engine, &Installer::GetHelpURL, &result), "");
        EXPECT_EQ(result, -1);
        // A buffer of one byte takes the empty text.
        EXPECT_EQ(Query(engine, &Installer::GetProductName, &result, 1), "");
        EXPECT_EQ(result, 0);
        // Cutting is not a failure. Three bytes hold two characters and the terminator, so Prod
        // becomes Pr.
        EXPECT_EQ(Query(engine, &Installer::GetProductName, &result, 3), "Pr");
        EXPECT_EQ(engine.GetProductName(nullptr, 4), -1);
    }
}

TEST(ProductDescription, MissingPartsFail)
{
    Installer engine;
    // MinestVersion is left out, and the version text then fails as a whole instead of coming back
    // as 2.20.
    LoadDescription(engine, "<QuorvexInstallation><ProductDesc><MajorVersion>2</MajorVersion>"
                            "<MinorVersion>20</MinorVersion></ProductDesc></QuorvexInstallation>");
    int result = 0;
    Query(engine, &Installer::GetVersionText, &result);
    EXPECT_EQ(result, -1);
    Installer none;
    // With no ProductDesc, neither under the root nor in a Desc, reading the product description
    // fails.
    LoadDescription(none, "<QuorvexInstallation><Other/></QuorvexInstallation>");
    EXPECT_EQ(none.ReadProductDescription(), -1);
}

TEST(ProductDescription, UninstallPathsExpandTheirReferences)
{
    Installer engine;
    LoadDescription(engine, "<QuorvexInstallation><Installation><Uninstall>"
                            "<InstallLogFile>[ROOT]/uninstall/install.log</InstallLogFile>"
                            "<UninstallCmd>[ROOT]/uninstall/installer.exe</UninstallCmd>"
                            "</Uninstall></Installation></QuorvexInstallation>");
    int result = 0;
    // ROOT has no value yet. The reference then stays in the text as written, and the call still
    // succeeds.
    EXPECT_EQ(Query(engine, &Installer::GetInstallLogFile, &result), "[ROOT]/uninstall/install.log");
    EXPECT_EQ(result, 0);
    // The same engine answers differently after this, so references are expanded at each query and
    // not when the description is loaded.
    engine.SetVariable("ROOT", "C:\\X");
    EXPECT_EQ(Query(engine, &Installer::GetInstallLogFile, &result), "C:\\X/uninstall/install.log");
    EXPECT_EQ(Query(engine, &Installer::GetUninstallCmd, &result), "C:\\X/uninstall/installer.exe");
    // The Uninstall element names neither a backup file nor an XML file; both getters answer -1
    // with an empty text.
    EXPECT_EQ(Query(engine, &Installer::GetInstallBackupFile, &result), "");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Query(engine, &Installer::GetUninstallXmlFile, &result), "");
    EXPECT_EQ(result, -1);
}

TEST(ProductDescription, FileDestination)
{
    Installer engine;
    // The wanted entry stands second, so the search has to go by alias and not take the first FN.
    // The destination is the expanded Dest plus the last part of the source path:
    // gui/icons/icon.png contributes only icon.png.
    LoadDescription(engine, "<QuorvexInstallation><FileSet Name='GUI'>"
                            "<FN Alias='Other' Dest='[R]'>x.png</FN>"
                            "<FN Alias='AppIcon' Dest='[R]\\uninstall\\icons'>gui/icons/icon.png</FN>"
                            "<FN Alias='NoDest'>a/b.png</FN>"
                            "</FileSet></QuorvexInstallation>");
    engine.SetVariable("R", "C:\\P");
    char dst[1560] = "";
    // The result is -1 here just as for an unknown alias, so a caller tells the two apart by the
    // text in the buffer. That is why the buffers start out empty.
    EXPECT_EQ(engine.GetFileDest("AppIcon", dst, sizeof dst), -1);
    EXPECT_STREQ(dst, "C:\\P\\uninstall\\icons\\icon.png");
    char none[64] = "";
    EXPECT_EQ(engine.GetFileDest("appicon", none, sizeof none), -1);  // aliases compare exactly
    EXPECT_STREQ(none, "");
    // This alias exists but has no Dest, and the buffer stays empty as for an unknown one.
    EXPECT_EQ(engine.GetFileDest("NoDest", none, sizeof none), -1);
    EXPECT_STREQ(none, "");
    // Eight bytes take the first seven characters of the path and the terminator.
    char small[8] = "";
    engine.GetFileDest("AppIcon", small, sizeof small);
    EXPECT_STREQ(small, "C:\\P\\un");
}

TEST(ProductDescription, FileSetsAndTheirItems)
{
    Installer engine;
    // Holds entries that must be passed over beside those that count: an empty FN, a lower-case fn
    // and a FileSet without a name. What remains is two sets with two items each.
    LoadDescription(engine,
                    "<QuorvexInstallation>"
                    "<InstallType Name='Full' Default='1' EditFileSets='0'><Desc>All of it</Desc></InstallType>"
                    "<InstallType Name='Min'/>"
                    "<FileSet Name='S1' Desc='first' Condition='[T]!=2'>"
                    "<FN Dest='[R]'>A</FN><FN Dest='[R]' OkIfMissing='0' StripExeExt='1'>dir/B</FN>"
                    "<FN/><fn>lower</fn></FileSet>"
                    "<FileSet><FN>nameless</FN></FileSet>"
                    "<FileSet Name='S2'><FN Executable='1' StripExeExt='1' BackupExisting='x' "
                    "ExpandVarsInFile='1' Condition='1'>installation\\backup.bin</FN>"
                    "<FN Alias='Key'>samples/beer.max</FN></FileSet>"
                    "</QuorvexInstallation>");
    EXPECT_EQ(engine.ReadFileSets(), 0);
    ASSERT_EQ(engine.InstallTypes().Count(), 2);
    EXPECT_STREQ(engine.InstallTypes()[0].Name, "Full");
    EXPECT_STREQ(engine.InstallTypes()[0].Desc, "All of it");
    EXPECT_EQ(engine.InstallTypes()[0].Default, 1);
    // An install type without the Default attribute counts as 0.
    EXPECT_EQ(engine.InstallTypes()[1].Default, 0);
    ASSERT_EQ(engine.FileSets().Count(), 2);
    EXPECT_STREQ(engine.FileSets()[0].Name, "S1");
    EXPECT_STREQ(engine.FileSets()[0].Desc, "first");
    // The condition is kept as text; reading the file sets does not evaluate it, though T has no
    // value here.
    EXPECT_STREQ(engine.FileSets()[0].Condition, "[T]!=2");
    EXPECT_STREQ(engine.FileSets()[1].Name, "S2");
    // One row for each item, with set as the index into FileSets(). Without an alias the key is
    // the source path with its separators taken out, so dir/B gives dirB. In these rows a flag is
    // set by the presence of its attribute, as OkIfMissing='0' and BackupExisting='x' both give 1.
    // StripExeExt takes effect only beside Executable, which is why dirB has 0 there.
    struct Expected {
        int set;
        const char* key;
        const char* name;
        const char* dest;
        int executable, okIfMissing, stripExeExt, backup, expand;
    } expected[] = {
        {0, "dirB", "B", "[R]", 0, 1, 0, 0, 0},  // reverse document order
        {0, "A", "A", "[R]", 0, 0, 0, 0, 0},
        {1, "Key", "beer.max", "", 0, 0, 0, 0, 0},
        {1, "installationbackup.bin", "backup.bin", "", 1, 0, 1, 1, 1},
    };
    // Stops the test on a wrong count, since the loop below would otherwise index past the items.
    ASSERT_EQ(engine.FileItems().Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const FILENAMES& item = engine.FileItems()[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.FileSet, e.set) << i;
        EXPECT_STREQ(item.Key, e.key) << i;
        EXPECT_STREQ(item.Name, e.name) << i;
        EXPECT_STREQ(item.Dest, e.dest) << i;
        EXPECT_EQ(item.Executable, e.executable) << i;
        EXPECT_EQ(item.OkIfMissing, e.okIfMissing) << i;
        EXPECT_EQ(item.StripExeExt, e.stripExeExt) << i;
        EXPECT_EQ(item.BackupExisting, e.backup) << i;
        EXPECT_EQ(item.ExpandVarsInFile, e.expand) << i;
        EXPECT_EQ(item.Size, 0) << i;  // no payload
    }
    // Items of a set are listed last to first, so the first FN of S2, the one with a condition, is
    // the fourth item.
    EXPECT_STREQ(engine.FileItems()[3].Condition, "1");
}

namespace {

// Registrations answered from a list instead of the registry.
class ListedMachine : public Installer {
public:
    // Notes the name before answering, so asked shows the order of the questions and whether the
    // search went on after a hit. The semicolons on both sides make the match a whole name: Old is
    // not found in ;Older;. The name must not be null.
    int IsApplicationRegistered(const char* name) override
    {
        asked += std::string(name) + ";";
        return registered.find(std::string(";") + name + ";") != std::string::npos;
    }
    // Has to begin and end with a semicolon, or its first or last name cannot match.
    std::string registered = ";";
    std::string asked;
};

}  // namespace

TEST(ProductDescription, PreviousInstallations)
{
    const std::string product = "<Fullname>Prod</Fullname>";
    // The legacy names are asked in document order and the product's own name last. The third row
    // shows that an empty legacy element is skipped and that a hit on Old does not end the search,
    // as Prod is still asked.
    struct Case {
        const char* legacy;
        const char* registered;
        int result;
        const char* asked;
    } cases[] = {
        {"", ";", 0, "Prod;"},
        {"", ";Prod;", 1, "Prod;"},
        {"<LegacyApplication>Old</LegacyApplication><LegacyApplication/>", ";Old;", 1, "Old;Prod;"},
        {"<LegacyApplication>Old</LegacyApplication><LegacyApplication>Older</LegacyApplication>", ";", 0,
         "Old;Older;Prod;"},
    };
    for (const Case& c : cases) {
        ListedMachine engine;
        engine.registered = c.registered;
        LoadDescription(engine, "<QuorvexInstallation><ProductDesc>" + product + c.legacy +
                                    "</ProductDesc><InstallerControlVariables><PreviousInstallation>PREV"
                                    "</PreviousInstallation></InstallerControlVariables></QuorvexInstallation>");
        // Supplies the name of the variable, PREV, that the check below sets when it finds an
        // installation.
        engine.ReadControlVariables();
        EXPECT_EQ(engine.CheckPreviousInstallations(nullptr, 0), c.result) << c.legacy;
        EXPECT_EQ(engine.asked, c.asked);
        EXPECT_EQ(engine.HasPreviousInstallation(), c.result);
        // A search without a hit leaves the variable undefined; it does not set it to 0.
        EXPECT_EQ(VariableValue(engine, "PREV"), c.result ? "1" : "<undefined>");
        // With 1 as the second argument the answer is 0, even in the cases where the call above
        // found an installation.
        EXPECT_EQ(engine.CheckPreviousInstallations(nullptr, 1), 0);
    }
    // Without a product name there is nothing to ask for, and the check fails with -1 instead of
    // answering 0.
    ListedMachine nameless;
    LoadDescription(nameless, "<QuorvexInstallation><ProductDesc/></QuorvexInstallation>");
    EXPECT_EQ(nameless.CheckPreviousInstallations(nullptr, 0), -1);
}
