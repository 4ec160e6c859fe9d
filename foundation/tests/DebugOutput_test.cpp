#include "foundation/DebugOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// The channel has a reader only when one is asked for, as a debugger's
// output window does; a terminal is not one.
TEST(DebugOutput, ReachesStandardErrorOnlyWhenAskedFor)
{
    struct Case {
        const char* setting;  // null: unset
        bool shown;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        if (c.setting != nullptr)
            setenv("KINDRALIS_DEBUG_OUTPUT", c.setting, 1);
        else
            unsetenv("KINDRALIS_DEBUG_OUTPUT");
        testing::internal::CaptureStderr();
        FormatDebugOutput("[WinThreadManager] Terminating %i threads\n", 2);
        WriteDebugOutput("as it is\n");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  c.shown ? "[WinThreadManager] Terminating 2 threads\nas it is\n" : "")
            << (c.setting != nullptr ? c.setting : "(unset)");
    }
    unsetenv("KINDRALIS_DEBUG_OUTPUT");
}

}  // namespace
