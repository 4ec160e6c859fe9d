#include "platform/win/DocumentOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/win/tests/SimulatedMachine.h"

namespace win {
namespace {

class DocumentOpenerTest : public SimulatedMachine {
protected:
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise reach later tests.
        unsetenv("KVQ_OPENER");
        SimulatedMachine::TearDown();
    }
};

TEST_F(DocumentOpenerTest, TheOpenerGetsThePathAsOneArgument)
{
    const std::string opener = (root / "opener.sh").string();
    // Writes to a temporary name and then renames, so the .out file is complete as soon as it
    // exists.
    WriteFile(opener, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
    chmod(opener.c_str(), 0755);
    setenv("KVQ_OPENER", opener.c_str(), 1);
    const std::string document = (root / "Read me; $(touch pwned) \"x\".rtf").string();
    ASSERT_TRUE(OpenDocument(document));
    const std::filesystem::path out = opener + ".out";
    // OpenDocument gives nothing to wait on, so the test polls for up to 1000 x 10 ms.
    for (int i = 0; i < 1000 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(FileBytes(out), document + "|");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));

    setenv("KVQ_OPENER", (root / "absent-opener").c_str(), 1);
    EXPECT_FALSE(OpenDocument(document));
}

}  // namespace
}  // namespace win
