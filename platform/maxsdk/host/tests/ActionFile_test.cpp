#include "platform/maxsdk/host/ActionFile.h"

#include <gtest/gtest.h>

#include <sstream>

#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

class ActionFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBuiltinClasses(core.GetClassDirectory());
        MessageBoxes::Clear();
    }
    bool Run(const std::string& text) { return ActionRunner(core, out).Run(text, "scene.act", error); }

    Interface core;
    std::ostringstream out;
    std::string error;
};

TEST_F(ActionFileTest, ActionsBuildAndCheckAScene)
{
    ASSERT_TRUE(Run("# a comment\n"
                    "create Box \"Box 001\"\r\n"
                    "create Sphere Ball   # trailing comment\n"
                    "\n"
                    "rename Ball Moon\n"
                    "prop Moon KVQ_Solid true\n"
                    "time 2\n"
                    "move Moon 1 2.5 -3\n"
                    "select Moon\n"
                    "expect nodes 2\n"
                    "expect node \"Box 001\"\n"
                    "expect prop Moon KVQ_Solid true\n"
                    "dump\n"))
        << error;
    EXPECT_EQ(core.GetTime(), 320);
    EXPECT_EQ(out.str(), "Box 001 handle 1 class 0x4b480001 0x0 at 0 0 0\n"
                         "Moon handle 2 class 0x4b480002 0x0 at 1 2.5 -3 selected\n");
}

TEST_F(ActionFileTest, ABadActionStopsWithItsFileAndLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    for (Case c : {
             Case{"create Box a\nfly a\ncreate Box b\n", "scene.act:2: unknown action fly"},
             Case{"create Teapot t\n", "scene.act:1: unknown class Teapot"},
             Case{"create Box a\ncreate Box a\n", "scene.act:2: a node named a exists"},
             Case{"move nobody 1 2 3\n", "scene.act:1: no node named nobody"},
             Case{"create Box a\nmove a 1 x 3\n", "scene.act:2: not a number: x"},
             Case{"create Box a\nmove a 1 inf 3\n", "scene.act:2: not a finite number: inf"},
             Case{"time 99999999999\n", "scene.act:1: not a frame: 99999999999"},
             Case{"prop \"open\n", "scene.act:1: unterminated quote"},
             Case{"expect nodes 3\n", "scene.act:1: expected 3 nodes, found 0"},
             Case{"expect message Hello\n", "scene.act:1: no message box was shown"},
             Case{"rename\n", "scene.act:1: usage: rename NODE NEW"},
         }) {
        core.ResetScene();
        EXPECT_FALSE(Run(c.text)) << c.text;
        EXPECT_EQ(error, c.error);
    }
    core.ResetScene();
    EXPECT_FALSE(Run("create Box a\nfly\ncreate Box b\n"));
    EXPECT_EQ(core.NodeCount(), 1) << "nothing after the bad action runs";
}

TEST_F(ActionFileTest, AnswersGoToTheNextMessageBoxAndExpectReadsThemInOrder)
{
    ASSERT_TRUE(Run("answer 7\n")) << error;
    EXPECT_EQ(MessageBoxA(nullptr, "Overwrite?", "Kindralis", MB_YESNO), IDNO);
    MessageBoxA(nullptr, "Done", "Kindralis", MB_OK);
    EXPECT_TRUE(Run("expect message Overwrite?\nexpect message Done\n")) << error;
    EXPECT_FALSE(Run("expect message Done\n"));
}

int resets = 0;
void CountReset(void*, NotifyInfo*) { ++resets; }

TEST_F(ActionFileTest, ResetTellsThePluginsThenEmptiesTheScene)
{
    RegisterNotification(CountReset, nullptr, NOTIFY_SYSTEM_PRE_RESET);
    ASSERT_TRUE(Run("create Box a\nreset\nexpect nodes 0\ncreate Box a\n")) << error;
    UnRegisterNotification(CountReset, nullptr, NOTIFY_SYSTEM_PRE_RESET);
    EXPECT_EQ(resets, 1);
}

}  // namespace
