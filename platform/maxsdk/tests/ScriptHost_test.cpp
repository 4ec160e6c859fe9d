/*
 * Runs script text through ExecuteMAXScriptScript and checks what it leaves in the host: listener
 * lines, variables, functions, macros and menus. Scripts call T_Add, which appends to sums, so the
 * entries there show which statements ran and in what order. The host, the scene and the menus are
 * reached through global accessors and outlive a test, so the fixture clears the host, the scene
 * and sums before each one, and the menu test reloads the menus itself. The last test works on
 * Value directly and needs no fixture.
 */
#include "platform/maxsdk/sdk/ScriptHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/MenuManager.h"
#include "platform/win/WideText.h"

namespace {

std::vector<float> sums;

// The count is checked before args is indexed, and both conversions finish before push_back, so a
// call that throws leaves sums as it was.
ValuePtr Add(const std::vector<ValuePtr>& args)
{
    check_arg_count("T_Add", 2, static_cast<int>(args.size()));
    sums.push_back(args[0]->to_float() + args[1]->to_float());
    return Value::Ok();
}
// Constructing this static object makes T_Add callable by name. Clear() in SetUp does not take it
// away again.
Primitive addPrimitive(L"T_Add", Add);

// The object and its descriptor both return this id; the name TestBox that classof prints is given
// only by the descriptor.
constexpr Class_ID kTestBoxClass(0x7E57, 0xB0C5);

class TestBox : public Object {
public:
    Class_ID ClassID() override { return kTestBoxClass; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
};

class TestBoxDescriptor : public ClassDesc {
public:
    int IsPublic() override { return 1; }
    // The cast fixes which base the void* points at, so a caller has to cast it back to
    // Animatable* and to nothing else.
    void* Create(int) override { return static_cast<Animatable*>(new TestBox); }
    const wchar_t* ClassName() override { return L"TestBox"; }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    Class_ID ClassID() override { return kTestBoxClass; }
    const wchar_t* Category() override { return L"Test"; }
};
// Static, because the class directory is handed its address and the descriptor must outlive the
// test that registers it.
TestBoxDescriptor boxDescriptor;

// Each byte becomes one wchar_t without decoding, so a script must be plain ASCII to arrive
// unchanged. A file that cannot be opened gives an empty string, which the caller has to check.
std::wstring ReadScript(const char* name)
{
    const char* source = std::getenv("KINDRALIS_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/platform/maxsdk/tests/data/" + name);
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    return std::wstring(bytes.begin(), bytes.end());
}

class ScriptHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptHost::Get().Clear();
        GetCOREInterface()->ResetScene();
        sums.clear();
    }
    // Also resets afterwards, so nodes made here are not left for tests outside this fixture.
    void TearDown() override { GetCOREInterface()->ResetScene(); }
    const std::vector<std::string>& Listener() { return ScriptHost::Get().Listener(); }
};

TEST_F(ScriptHostTest, TheSimulationScriptAndItsPrologueRun)
{
    std::wstring script = ReadScript("simulation_script.ms");
    ASSERT_FALSE(script.empty());
    // The node must exist before the prologue runs, because $ followed by an unknown name yields
    // undefined instead of an error.
    INode* node = GetCOREInterface()->CreateObjectNode(nullptr, L"KVQSimulator001");
    EXPECT_TRUE(ExecuteMAXScriptScript(L"this=$KVQSimulator001\nt=0.0\ndt=0.0001"));
    EXPECT_TRUE(ExecuteMAXScriptScript(script.c_str()));
    EXPECT_TRUE(ExecuteMAXScriptScript(L"OnSimulationBegin()"));
    EXPECT_TRUE(ExecuteMAXScriptScript(L"OnSimulationStep()\nOnNewFrame()\nOnSimulationEnd()"));
    ScriptHost& host = ScriptHost::Get();
    EXPECT_EQ(host.Variable(L"this")->to_node(), node);
    EXPECT_EQ(host.Variable(L"t")->GetKind(), Value::Kind::Float);
    EXPECT_FLOAT_EQ(host.Variable(L"dt")->to_float(), 0.0001f);
    // One name is written in lower case on purpose: function lookup ignores case.
    for (const wchar_t* name : {L"OnSimulationBegin", L"onsimulationstep", L"OnSimulationEnd", L"OnNewFrame"})
        EXPECT_TRUE(host.HasFunction(name)) << name;
    // One text for each of the four calls above, in call order, so the script file is at index 1.
    ASSERT_EQ(host.Texts().size(), 4u);
    EXPECT_EQ(host.Texts()[1], script);
    EXPECT_TRUE(Listener().empty());
}

TEST_F(ScriptHostTest, ValuesCallsAndPrint)
{
    GetCOREInterface()->CreateObjectNode(nullptr, L"Box 001");
    ASSERT_TRUE(ExecuteMAXScriptScript(L"a = 1.5; b = -2\nT_Add a b -- a comment\n/* block\n */T_Add 1e1 0.5\n"
                                       L"print a; print b; print [1,2.5,-3]; print \"say \\\"hi\\\"\"\n"
                                       L"print true; print ok; print undefined; print $'Box 001'; print $nobody\n"
                                       L"fn Twice=( T_Add 1 1\nT_Add 2 2 )\nTwice()"));
    // a + b is 1.5 - 2 = -0.5, and 1e1 + 0.5 is 10.5 although a comment block ends on the same
    // line. Twice then adds 1 + 1 and 2 + 2, and only when it is called.
    EXPECT_EQ(sums, (std::vector<float>{-0.5f, 10.5f, 2, 4}));
    // The integer -2 prints without a decimal part, while a point holds floats and so shows 1 as
    // 1.0. A text prints inside quotes with its inner quotes unescaped, and a node that is not
    // found prints as undefined.
    EXPECT_EQ(Listener(), (std::vector<std::string>{"1.5", "-2", "[1.0,2.5,-3.0]", "\"say \"hi\"\"", "true", "OK",
                                                    "undefined", "$Box 001", "undefined"}));
}

TEST_F(ScriptHostTest, ErrorsStopTheRunAndReachTheListenerUnlessQuiet)
{
    struct Case {
        const wchar_t* text;
        const char* error;
    };
    for (Case c : {
             Case{L"x = ", "-- Syntax error: at line 1, a value is missing"},
             Case{L"T_Add 1 2\n1 + 2", "-- Syntax error: at line 2, a statement starts with a name"},
             Case{L"x = [1,2]", "-- Syntax error: at line 1, a point's values are split by ,"},
             Case{L"x = [1,2,3,4]", "-- Syntax error: at line 1, a point ends with ]"},
             Case{L"x = [1,2,3].x", "-- Syntax error: at line 1, a statement goes on"},
             Case{L"x = \"open", "-- Syntax error: at line 1, a text is not closed"},
             Case{L"x = $'open", "-- Syntax error: at line 1, a node's quoted name is not closed"},
             Case{L"fn F=(\n T_Add 1 2\n", "-- Syntax error: at line 3, a function's body is not closed"},
             Case{L"macroScript ( KVQObjProp() )", "-- Syntax error: at line 1, a macroScript needs a name"},
             Case{L"macroScript M category:\"K\"\n on execute do x",
                  "-- Syntax error: at line 2, a macroScript's setting is name:value"},
             Case{L"macroScript M category:\"K\" ( on execute x )",
                  "-- Syntax error: at line 1, a handler's name is followed by do or return"},
             Case{L"if true T_Add 1 2", "-- Syntax error: at line 1, if needs then"},
             Case{L"if 1 then T_Add 1 2", "-- Unable to convert: 1 to type: Boolean"},
             Case{L"if false then (\n T_Add 1 2", "-- Syntax error: at line 2, a block is not closed"},
             Case{L"x = 0x", "-- Syntax error: at line 1, not a number"},
             Case{L"x = 0x80000000", "-- Syntax error: at line 1, a number out of range"},
             Case{L"x = #", "-- Syntax error: at line 1, a # needs a name"},
             Case{L"x = (1", "-- Syntax error: at line 1, a parenthesis is not closed"},
             Case{L"menuMan.nothing 1", "-- Unknown property: \"nothing\" in <MenuManager>"},
             Case{L"classof 1 2", "-- Argument count error: classof wanted 1, got 2"},
             Case{L"x = (((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((("
                  L"(((((((((((((((((((((((((((((((((((((((((((((((((((((1",
                  "-- Syntax error: at line 1, too deeply nested"},
             Case{L"x = 99999999999", "-- Syntax error: at line 1, a number out of range"},
             Case{L"T_Add 1", "-- Argument count error: T_Add wanted 2, got 1"},
             Case{L"T_Add \"a\" 1", "-- Unable to convert: \"a\" to type: Float"},
             Case{L"Nowhere()", "-- Call needs function or class, got: undefined (Nowhere)"},
             Case{L"fn F=( F() )\nF()", "-- Call stack overflow in F"},
             Case{L"fn G=( )\nG 1", "-- Argument count error: G wanted 0, got 1"},
         }) {
        // Without this the listener would still hold the previous case's error and the size check
        // below would fail.
        ScriptHost::Get().Clear();
        sums.clear();
        EXPECT_FALSE(ExecuteMAXScriptScript(c.text)) << win::WideToUtf8(c.text);
        ASSERT_EQ(Listener().size(), 1u) << win::WideToUtf8(c.text);
        EXPECT_EQ(Listener()[0], c.error);
    }
    // Nesting is limited for chained ifs as well as for parentheses; 200 levels exceed the limit
    // with no bracket in the text.
    std::wstring deep;
    for (int i = 0; i < 200; ++i)
        deep += L"if true then ";
    ScriptHost::Get().Clear();
    EXPECT_FALSE(ExecuteMAXScriptScript((deep + L"T_Add 1 2").c_str()));
    EXPECT_EQ(Listener().back(), "-- Syntax error: at line 1, too deeply nested");
    ScriptHost::Get().Clear();
    // The second argument makes the run quiet: failure still comes back as false, but no line
    // reaches the listener. The first T_Add has already added 1 + 2 = 3, and that effect is not
    // undone.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"T_Add 1 2\nT_Add 1\nT_Add 3 4", true));
    EXPECT_TRUE(Listener().empty());
    EXPECT_EQ(sums, (std::vector<float>{3})) << "nothing after the error runs";
}

TEST_F(ScriptHostTest, ConditionsComparisonsNamesAndClasses)
{
    // Registered before the script runs, since the script uses TestBox as a class name.
    GetCOREInterface()->GetClassDirectory().AddClass(&boxDescriptor);
    INode* box = GetCOREInterface()->CreateObjectNode(new TestBox, L"Box001");
    ASSERT_TRUE(ExecuteMAXScriptScript(L"if 1 == 1.0 then T_Add 1 0\nif 1 == 2 then T_Add 2 0\n"
                                       L"if #Abc == #abc then (\n T_Add 3 0\n T_Add 4 0 )\n"
                                       L"if \"a\" == \"A\" then ( T_Add 5 0; if \")\" then x )\nT_Add 0x1F -0x10\n"
                                       L"print (classof $Box001); print (classof 2.5); print #nonePressed\n"
                                       L"print (classof $Box001 == TestBox); print (classof $ == TestBox)\n"
                                       L"print (classof(2) == classof(3))"));
    // 1 == 1.0 holds across integer and float, and #Abc equals #abc because names ignore case,
    // giving 1, 3 and 4. Texts compare with case, so the block with 5 is skipped whole, and the
    // quoted ) inside does not end it early. Last, 0x1F + -0x10 is 31 - 16 = 15.
    EXPECT_EQ(sums, (std::vector<float>{1, 3, 4, 15}));
    // The false comes from $ with nothing selected, whose class is not TestBox. classof binds
    // tighter than ==, with or without parentheses around its argument.
    EXPECT_EQ(Listener(), (std::vector<std::string>{"TestBox", "Float", "#nonePressed", "true", "false", "true"}));
    box->SetSelected(1);
    ASSERT_TRUE(ExecuteMAXScriptScript(L"print (classof($) == TestBox)"));
    EXPECT_EQ(Listener().back(), "true") << "$ alone is the one selected node";
}

TEST_F(ScriptHostTest, MacroScriptsKeepTheirHandlersWithoutRunningThem)
{
    ASSERT_TRUE(ExecuteMAXScriptScript(
        L"macroScript Show category:\"Tools\" buttonText:\"Show it\" tooltip:\"Shows\"\n(\n"
        L"  on isVisible return classof($) == Box\n  on execute do ( T_Add 1 2 )\n)\n"
        L"macroScript Plain category:\"Tools\" ( T_Add 3 4 )"));
    EXPECT_TRUE(sums.empty());
    // Both the category and the name are found regardless of case.
    const MacroScript* show = ScriptHost::Get().FindMacro(L"tools", L"SHOW");
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->buttonText, L"Show it");
    EXPECT_EQ(show->toolTip, L"Shows");
    ASSERT_NE(show->Handler(L"isVisible"), nullptr);
    // A return handler keeps only the expression after the word return, while the do handler below
    // keeps its parentheses.
    EXPECT_EQ(*show->Handler(L"isVisible"), L"classof($) == Box");
    EXPECT_EQ(*show->Handler(L"execute"), L"( T_Add 1 2 )");
    // A body with no on clauses becomes the execute handler as a whole, without its outer
    // parentheses.
    EXPECT_EQ(*ScriptHost::Get().FindMacro(L"Tools", L"Plain")->Handler(L"execute"), L"T_Add 3 4");
    EXPECT_EQ(ScriptHost::Get().FindMacro(L"Other", L"Show"), nullptr);
}

TEST_F(ScriptHostTest, MenuItemsAreAddedOnceAnInstallationRegistersTheirContext)
{
    // The process id keeps test processes running at the same time apart; a folder left by an
    // earlier process with the same id is removed first.
    std::string folder = std::filesystem::temp_directory_path() / ("menus_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // Has to be set before the first Reload, so that the menus work from this folder and not from
    // the user's documents.
    setenv("XDG_DOCUMENTS_DIR", folder.c_str(), 1);
    MenuManager& menus = MenuManager::Get();
    menus.Reload();
    // registerMenuContext is true only the first time an id is seen, so the if body adds the item
    // just once. The closing print asks again within the same run and gets false.
    const wchar_t* script = L"macroScript Act category:\"Cat\" ( T_Add 1 1 )\n"
                            L"quad = menuMan.getViewportRightClickMenu #nonePressed\nm = quad.getMenu 1\n"
                            L"if menuMan.registerMenuContext 0x4f6afac4 then\n"
                            L"(\n  m.addItem (menuMan.createActionItem \"Act\" \"Cat\") -1\n)\n"
                            L"print (menuMan.registerMenuContext 0x4f6afac4)";
    ASSERT_TRUE(ExecuteMAXScriptScript(script));
    int quad = menus.QuadMenu(L"nonePressed");
    EXPECT_EQ(menus.Items(quad, 1), (std::vector<MenuManager::ActionItem>{{L"Act", L"Cat"}}));
    EXPECT_EQ(Listener().back(), "false") << "once per run";
    menus.Reload();  // the host's next run
    ScriptHost::Get().Clear();
    ASSERT_TRUE(ExecuteMAXScriptScript(script));
    // Reload drops the added item but remembers the context id, so the script's if body is skipped
    // this time.
    EXPECT_TRUE(menus.Items(menus.QuadMenu(L"nonePressed"), 1).empty()) << "the next run leaves the menus alone";
    // Refusal goes by id: the one the script used is known, the next number is new.
    EXPECT_FALSE(menus.RegisterMenuContext(0x4f6afac4));
    EXPECT_TRUE(menus.RegisterMenuContext(0x4f6afac5));
    // m still holds the menu from the run above, as the host has not been cleared since. A plain
    // number is no action item, and the next line names a macro that was never defined.
    EXPECT_FALSE(ExecuteMAXScriptScript(L"m.addItem 1 -1"));
    EXPECT_FALSE(ExecuteMAXScriptScript(L"m.addItem (menuMan.createActionItem \"None\" \"Cat\") -1"));
    // Reloads while the variable still names the temporary folder; the variable and the folder go
    // afterwards.
    menus.Reload();
    unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove_all(folder);
}

TEST(ScriptValueTest, ConversionsRefuseOtherKinds)
{
    // Conversion to an integer cuts the fraction off and does not round: 2.75 gives 2.
    EXPECT_EQ(Value::Float(2.75f)->to_int(), 2);
    EXPECT_FLOAT_EQ(Value::Integer(3)->to_float(), 3.0f);
    // 3e9 is above the largest 32-bit int, 2147483647. Casting such a float, or the NaN below, is
    // undefined in C++, so to_int has to refuse before it casts.
    EXPECT_THROW(Value::Float(3e9f)->to_int(), ScriptException);
    EXPECT_THROW(Value::Float(std::nanf(""))->to_int(), ScriptException);
    EXPECT_THROW(Value::String(L"x")->to_point3(), ScriptException);
    EXPECT_THROW(Value::Undefined()->to_node(), ScriptException);
    // A null node becomes undefined, so scripts never see a node value without a node.
    EXPECT_EQ(Value::Node(nullptr), Value::Undefined());
    EXPECT_STREQ(Value::Point({1, 2, 3})->ClassName(), "Point3");
    EXPECT_STREQ(Value::Bool(true)->ClassName(), "BooleanClass");
    EXPECT_THROW(check_arg_count("F", 1, 2), ArgCountError);
}

}  // namespace
