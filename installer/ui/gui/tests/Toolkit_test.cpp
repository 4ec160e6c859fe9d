// The toolkit the drawing tests stand on, and what its libraries keep.

#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/gdicmn.h>

#include "installer/ui/gui/tests/GuiTestApp.h"
#include "installer/ui/gui/tests/ToolkitSuppressions.h"

namespace {

// Pixel checks compare exact colours: a display of fewer than 24 bits
// would round them.
TEST_F(GuiTest, DrawsOnATrueColourDisplay)
{
    EXPECT_GE(wxDisplayDepth(), 24);
}

}  // namespace
