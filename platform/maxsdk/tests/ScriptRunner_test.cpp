/*
 * Checks the runner that accepts only comments, function definitions and argument-less calls to
 * defined functions. Run reads a text and Call starts a function by name, while Runs counts
 * executions, nested ones included. Definitions stay in the runner between runs, so each test
 * makes its own.
 */
#include "platform/maxsdk/sdk/ScriptRunner.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptRunnerTest, DefinesFunctionsAndRunsThemWhenCalled)
{
    ScriptRunner runner;
    auto result = runner.Run(L"-- a comment\nfn Inner=(\n-- nothing\n)\nfn Outer=( /* ) in a comment */ inner() )\n");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(runner.IsDefined(L"inner"));
    EXPECT_TRUE(runner.IsDefined(L"OUTER"));
    EXPECT_EQ(runner.Runs(L"Inner"), 0);
    EXPECT_TRUE(runner.Call(L"Outer").ok);
    EXPECT_EQ(runner.Runs(L"Outer"), 1);
    // Outer calls inner(), so one call counts for both; names match without regard to case.
    EXPECT_EQ(runner.Runs(L"Inner"), 1);
    EXPECT_TRUE(runner.Run(L"Outer()").ok);
    EXPECT_EQ(runner.Runs(L"Inner"), 2);
    EXPECT_EQ(runner.Texts().size(), 2u);
}

struct Bad {
    const wchar_t* text;
    int line;
};

TEST(ScriptRunnerTest, AnythingElseIsASyntaxErrorWithItsLineAndDefinesNothing)
{
    const Bad cases[] = {
        {L"fn A=(\n)\nx = 1\n", 3},
        {L"fn A=(\n", 1},
        {L"fn =( )", 1},
        {L"/* no end\n", 1},
        {L"fn A=(\n  print \"x\"\n)", 2},
        {L"fn A=(\n  B(1)\n)", 2},
        {L"Undefined()", 1},
        {L"fn A=( fn B=( ) )", 1},
    };
    for (const Bad& bad : cases) {
        ScriptRunner runner;
        auto result = runner.Run(bad.text);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.line, bad.line) << result.error;
        EXPECT_FALSE(runner.IsDefined(L"A"));
        EXPECT_EQ(runner.Texts().size(), 1u) << "recorded all the same";
    }
}

TEST(ScriptRunnerTest, AFailedRunKeepsWhatWasDefinedBefore)
{
    ScriptRunner runner;
    ASSERT_TRUE(runner.Run(L"fn A=()").ok);
    // B is well formed, but the stray word after it discards it.
    EXPECT_FALSE(runner.Run(L"fn B=()\noops").ok);
    EXPECT_TRUE(runner.IsDefined(L"A"));
    EXPECT_FALSE(runner.IsDefined(L"B"));
    EXPECT_FALSE(runner.Call(L"B").ok);
}

TEST(ScriptRunnerTest, EndlessRecursionIsRefusedNotRun)
{
    ScriptRunner runner;
    ASSERT_TRUE(runner.Run(L"fn Loop=( Loop() )").ok);
    auto result = runner.Call(L"Loop");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "calls nested too deeply");
}

}  // namespace
