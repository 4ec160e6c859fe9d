/*
 * Checks how the engine stores variables, puts them into text and evaluates conditions on them.
 * Bracket names such as [A] go through ExpandVariables and are left as they are when undefined,
 * whereas $NAME references go through ExpandDollarRefs and make the whole expansion fail.
 * Variables defined with a raw $ text are worked out again when a variable they refer to changes,
 * which the recalculation tests follow through chains. Each test builds its own engine, so no
 * variable carries over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/engine/Installer.h"
#include "installer/engine/util/ProcessFacts.h"

namespace {

// Only -1 counts as undefined. The built-in names answer -2 and still fill the buffer, so they
// must not be taken for failures.
std::string Value(Installer& engine, const char* name)
{
    char buffer[1024];
    return engine.GetVariable(name, buffer, sizeof buffer) == -1 ? "<undefined>" : buffer;
}

std::string Expand(Installer& engine, const char* text, int size = 1024)
{
    // Filled with 'x', so that the terminator has to come from the call and not from a zeroed
    // vector.
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    EXPECT_EQ(engine.ExpandVariables(text, buffer.data(), size), 0);
    return buffer.data();
}

}  // namespace

TEST(Conditions, EveryEdgeCaseInOneTable)
{
    Installer engine;
    engine.SetVariable("A", "1");
    engine.SetVariable("B", "0");
    engine.SetVariable("C", "1");
    engine.SetVariable("S", "abc");
    // The results are 1 for true, 0 for false and -1 for text that cannot be evaluated. A comma
    // means and, a semicolon means or: "1,0" gives 0 and "0;1" gives 1. A missing closing bracket
    // or quote is accepted, and so is junk after a complete comparison, but a dangling comma is
    // not. A quoted 5 never equals the number 5. 4294967297 is 2^32 + 1, so in 32 bits it becomes
    // 1.
    struct Case {
        const char* text;
        int expected;
    } cases[] = {
        {"", 1},
        {"0", 0},
        {"1", 1},
        {"'x'", 1},
        {"[A]==1,[B]==1;[C]==1", 1},
        {"[A]==1,[B]==1", 0},
        {"([B]==1;[A]==1),[C]==1", 1},
        {"([B]==1;[A]==0),[C]==1", 0},
        {"(1", 1},
        {"(0", 0},
        {"'abc'<'abd'", 1},
        {"'abd'<'abc'", 0},
        {"'ab'<'abc'", 1},
        {"''==''", 1},
        {"'[S]'=='abc'", 1},
        {"'[S]'!='abc'", 0},
        {"'5'==5", 0},
        {"'5'==-2", -1},
        {"[X]==1", -1},
        {"1=1", -1},
        {"1!1", -1},
        {"1 < 2 junk", 1},
        {"2 <= 2", 1},
        {"3 >= 4", 0},
        {" \t1\t>\t0 ", 1},
        {"1 > 0,", -1},
        {"a", -1},
        {"1==", -1},
        {"'\xe9'>'a'", 1},  // bytes compare unsigned
        {"0;1", 1},
        {"1,0", 0},
        {"[X]==1;1", -1},  // every item is evaluated
        {"'x", 1},
        {"4294967297==1", 1},  // 32 bits wrap
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine.EvaluateCondition(c.text), c.expected) << c.text;
    // No condition at all holds, just like the empty one.
    EXPECT_EQ(engine.EvaluateCondition(nullptr), 1);
    // Nesting as deep as the expanded text allows.
    EXPECT_EQ(engine.EvaluateCondition((std::string(1000, '(') + "1").c_str()), 1);
    // The 0 has to come back through all thousand brackets; with the 1 alone, a parser that gave
    // up and answered true would pass.
    EXPECT_EQ(engine.EvaluateCondition((std::string(1000, '(') + "0").c_str()), 0);
}

TEST(Variables, ExpansionTable)
{
    Installer engine;
    EXPECT_EQ(Expand(engine, "a[B]c"), "a[B]c");
    // An unclosed name runs to the end of the text; when it is undefined it is put back with a
    // closing bracket that was not there.
    EXPECT_EQ(Expand(engine, "a[B"), "a[B]");
    engine.SetVariable("B", "x");
    engine.SetVariable("KVQROOT", "C:\\K");
    EXPECT_EQ(Expand(engine, "a[B]c"), "axc");
    EXPECT_EQ(Expand(engine, "a[B"), "ax");
    EXPECT_EQ(Expand(engine, "[[B]]"), "[[B]]");  // the name runs to the first ']'
    EXPECT_EQ(Expand(engine, "[]"), "[]");
    EXPECT_EQ(Expand(engine, "a[B]c", 4), "axc");
    // Size 4 leaves room for three characters and the terminator. Text that is too long is cut and
    // still returns 0, unlike in ExpandDollarRefs.
    EXPECT_EQ(Expand(engine, "abcdef", 4), "abc");
    EXPECT_EQ(Expand(engine, "[KVQROOT]\\x"), "C:\\K\\x");
    // Names in the table must match in letter case, while the built-in ones below are found in any
    // case.
    EXPECT_EQ(Expand(engine, "[kvqroot]"), "[kvqroot]");
    // A long unknown name must come back whole, not cut to the size of some inner buffer.
    EXPECT_EQ(Expand(engine, (std::string("[") + std::string(200, 'N') + "]").c_str()),
              std::string("[") + std::string(200, 'N') + "]");
    EXPECT_EQ(Expand(engine, nullptr), "");
    EXPECT_EQ(engine.ExpandVariables("x", nullptr, 4), -1);
    char buffer[1024];
    EXPECT_EQ(engine.GetVariable("kvqroot", buffer, sizeof buffer), -1);
    // The result is the zero-based place in the table: B was set first and has 0, so KVQROOT has
    // 1.
    EXPECT_EQ(engine.GetVariable("KVQROOT", buffer, sizeof buffer), 1);
}

TEST(Variables, GetAndSetRules)
{
    Installer engine;
    char buffer[16];
    EXPECT_EQ(engine.SetVariable("", "x"), -1);
    EXPECT_EQ(engine.SetVariable(nullptr, "x"), -1);
    EXPECT_EQ(engine.GetVariable("", buffer, sizeof buffer), -1);
    EXPECT_EQ(engine.GetVariable("A", nullptr, 4), -1);
    // Two separators in a row become one: the doubled backslash leaves one backslash, "//" leaves
    // "/", and a backslash followed by "/" leaves "/".
    EXPECT_EQ(engine.SetVariable("P", "C:\\\\a//b\\/c"), 0);
    EXPECT_EQ(Value(engine, "P"), "C:\\a/b/c");
    // A null value creates a new variable as empty but leaves an existing one alone, as the "kept"
    // check shows.
    EXPECT_EQ(engine.SetVariable("N", nullptr), 0);
    EXPECT_EQ(Value(engine, "N"), "");
    engine.SetVariable("N", "kept");
    engine.SetVariable("N", nullptr);
    EXPECT_EQ(Value(engine, "N"), "kept");
    // P and N only; the refused names took no place in the table.
    EXPECT_EQ(engine.VariableCount(), 2);
    // Values are cut to the buffer and always terminated.
    engine.SetVariable("LONG", "0123456789abcdefghij");
    // The 2 is again the place in the table, after P and N. Of the 20 characters, 15 fit in front
    // of the terminator.
    EXPECT_EQ(engine.GetVariable("LONG", buffer, sizeof buffer), 2);
    EXPECT_STREQ(buffer, "0123456789abcde");
    // Built-in names cannot be set in any letter case, and the attempt adds nothing to the count.
    // GUI_INSTALL changes through SetGraphical alone here.
    EXPECT_EQ(engine.SetVariable("GUI_INSTALL", "1"), -1);
    EXPECT_EQ(engine.SetVariable("gui_install", "1"), -1);
    EXPECT_EQ(engine.VariableCount(), 3);
    EXPECT_EQ(Value(engine, "GUI_INSTALL"), "0");
    engine.SetGraphical(1);
    EXPECT_EQ(engine.GetVariable("Gui_Install", buffer, sizeof buffer), -2);
    EXPECT_STREQ(buffer, "1");
    EXPECT_EQ(engine.EvaluateCondition("[GUI_INSTALL]==1"), 1);
    // The default value is only set by the default-value machinery.
    EXPECT_EQ(engine.GetDefaultValue("P", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Defaults have doubled separators reduced in the same way as values.
    engine.SetVariableDefault("P", "D:\\\\x");
    EXPECT_EQ(engine.GetDefaultValue("P", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "D:\\x");
    EXPECT_EQ(engine.GetDefaultValue("NONE", buffer, sizeof buffer), -1);
}

TEST(Variables, InstallerDirIsTheProgramFolderAndAlwaysTerminated)
{
    Installer engine;
    char folder[1560];
    GetProgramDirectory(folder, sizeof folder);
    ASSERT_GT(std::strlen(folder), 2u);
    ASSERT_EQ(folder[std::strlen(folder) - 1], '/');
    EXPECT_EQ(Value(engine, "installer_dir"), folder);
    // A buffer the folder fills exactly still ends in a terminator.
    const int size = static_cast<int>(std::strlen(folder));
    // The eight extra bytes are there to show any write past the size that is passed in.
    std::vector<char> buffer(static_cast<size_t>(size) + 8, 'x');
    // The size equals the length of the folder without its terminator, so the last character, the
    // slash, has to give way.
    EXPECT_EQ(engine.GetVariable("INSTALLER_DIR", buffer.data(), size), -2);
    EXPECT_EQ(buffer[static_cast<size_t>(size) - 1], 0);
    EXPECT_EQ(std::string(buffer.data()), std::string(folder, static_cast<size_t>(size) - 1));
    EXPECT_EQ(buffer[static_cast<size_t>(size)], 'x');  // nothing written beyond size
}

TEST(Variables, PackageToolProbesRunWithoutAShell)
{
    Installer engine;
    // Looked up before the probes, because a command that sent its output to "nul" would create
    // this file; one that was there earlier proves nothing.
    const bool hadNul = std::filesystem::exists("/dev/nul");
    EXPECT_EQ(Value(engine, "HAVE_DPKG"), "1");  // a Debian machine
    EXPECT_EQ(Value(engine, "have_rpm"), std::filesystem::exists("/usr/bin/rpm") ? "1" : "0");
    EXPECT_EQ(engine.EvaluateCondition("[HAVE_DPKG]==1"), 1);
    if (!hadNul) {
        EXPECT_FALSE(std::filesystem::exists("/dev/nul"));
    }
}

TEST(DollarRefs, Expansion)
{
    Installer engine;
    engine.SetVariable("PROGRAMFILES", "C:\\Program Files");
    engine.SetVariable("E", "");
    char out[1024];
    // The name ends at the first character that cannot belong to it, here the backslash and in the
    // next case the dot.
    EXPECT_EQ(engine.ExpandDollarRefs("$PROGRAMFILES\\Data", out, sizeof out), 1);
    EXPECT_STREQ(out, "C:\\Program Files\\Data");
    EXPECT_EQ(engine.ExpandDollarRefs("a$E.b", out, sizeof out), 1);
    EXPECT_STREQ(out, "a.b");
    EXPECT_EQ(engine.ExpandDollarRefs("$NOSUCH", out, sizeof out), 0);
    EXPECT_EQ(engine.ExpandDollarRefs("a$", out, sizeof out), 0);
    // A "$" with no name after it is an error and is not copied as plain text.
    EXPECT_EQ(engine.ExpandDollarRefs("a$.b", out, sizeof out), 0);
    EXPECT_EQ(engine.ExpandDollarRefs("$GUI_INSTALL", out, sizeof out), 1);
    EXPECT_STREQ(out, "0");
    EXPECT_EQ(engine.ExpandDollarRefs("abc", out, 4), 1);
    EXPECT_EQ(engine.ExpandDollarRefs("abcd", out, 4), 0);
    // The value has 16 characters, so 17 bytes are just enough and 16 are refused rather than cut.
    EXPECT_EQ(engine.ExpandDollarRefs("$PROGRAMFILES", out, 17), 1);
    EXPECT_EQ(engine.ExpandDollarRefs("$PROGRAMFILES", out, 16), 0);
    const std::string longName = "$" + std::string(1100, 'N');
    EXPECT_EQ(engine.ExpandDollarRefs(longName.c_str(), out, sizeof out), 0);
}

namespace {

// Names in table order, each with its raw text; the first letter's variable
// is the one the test changes.
void Define(Installer& engine, const std::vector<std::pair<const char*, const char*>>& values)
{
    for (const auto& [name, raw] : values) {
        char expanded[1024] = "";
        // The result is not looked at, so a name whose raw text fails to expand is still defined;
        // the $NOSUCH and $P/$Q cases below depend on this.
        engine.ExpandDollarRefs(raw, expanded, sizeof expanded);
        engine.DefineVariable(name, expanded, raw, 1, expanded);
    }
}

}  // namespace

TEST(Recalculation, ChainOfTwoInAnyTableOrder)
{
    // A depends on B and B on C. With A first in the table, a single pass in table order would
    // work out A from the old B and miss "c1/b/a".
    for (bool aFirst : {true, false}) {
        Installer engine;
        engine.SetVariable("C", "c0");
        // B must exist, even if empty, or "$B/a" would not expand when A is defined first.
        engine.SetVariable("B", "");
        if (aFirst)
            Define(engine, {{"A", "$B/a"}, {"B", "$C/b"}});
        else
            Define(engine, {{"B", "$C/b"}, {"A", "$B/a"}});
        engine.SetVariable("C", "c1");
        EXPECT_EQ(Value(engine, "B"), "c1/b") << aFirst;
        EXPECT_EQ(Value(engine, "A"), "c1/b/a") << aFirst;
    }
}

TEST(Recalculation, ChainOfThreeInAllSixTableOrders)
{
    std::vector<std::pair<const char*, const char*>> values = {{"X", "$Y/x"}, {"Y", "$Z/y"}, {"Z", "$W/z"}};
    // next_permutation visits every order only when it starts from the lowest one. The pairs
    // compare by pointer and not by text, so which order comes first does not matter, only that it
    // is the lowest.
    std::sort(values.begin(), values.end());
    int orders = 0;
    do {
        Installer engine;
        engine.SetVariable("W", "w0");
        // Every variable exists before the raw texts are expanded.
        for (const auto& [name, raw] : values)
            engine.SetVariable(name, "");
        Define(engine, values);
        engine.SetVariable("W", "w1");
        std::string order;
        for (const auto& v : values)
            order += v.first;
        // The change travels from W to Z, then Y, then X, each adding its own ending to the value
        // before it.
        EXPECT_EQ(Value(engine, "Z"), "w1/z") << order;
        EXPECT_EQ(Value(engine, "Y"), "w1/z/y") << order;
        EXPECT_EQ(Value(engine, "X"), "w1/z/y/x") << order;
        ++orders;
    } while (std::next_permutation(values.begin(), values.end()));
    EXPECT_EQ(orders, 6);
}

TEST(Recalculation, SettingTheValueItselfEndsTheFollowing)
{
    Installer engine;
    engine.SetVariable("MAXROOT", "C:\\Max");
    Define(engine, {{"PLUGINS", "$MAXROOT\\plugins"}});
    engine.SetVariable("MAXROOT", "D:\\Other");
    EXPECT_EQ(Value(engine, "PLUGINS"), "D:\\Other\\plugins");
    // Setting PLUGINS directly cuts its tie to MAXROOT, so the next change of MAXROOT must not
    // overwrite it.
    engine.SetVariable("PLUGINS", "E:\\Mine");
    engine.SetVariable("MAXROOT", "F:\\Again");
    EXPECT_EQ(Value(engine, "PLUGINS"), "E:\\Mine");
    // A failing expansion keeps the value; a cycle changes nothing else.
    Define(engine, {{"BAD", "$NOSUCH\\x"}});
    // Gives BAD a value while its raw text still cannot expand, so that a recalculation has
    // something to lose.
    engine.DefineVariable("BAD", "kept", "$NOSUCH\\x", 1, "");
    Define(engine, {{"P", "$Q"}, {"Q", "$P"}});
    // P and Q refer to each other by now, so this call also has to come to an end with a cycle in
    // the table.
    engine.SetVariable("MAXROOT", "G:\\");
    EXPECT_EQ(Value(engine, "BAD"), "kept");
}
