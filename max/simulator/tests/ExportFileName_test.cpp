#include "max/simulator/scripts/ExportFileName.h"

#include <gtest/gtest.h>

#include <string>

// The export's file names from their templates; names that come from the
// cache or the scene never climb out of the folder they are put in.
TEST(ExportFileName, MacrosAndNumberPatterns)
{
    const ExportMacros macros{"/proj/shot.scn_Kindral2_frames", "Sim01"};
    struct Case {
        const char* fileTemplate;
        const char* group;
        int frame;
        bool expandFrame;
        const char* expected;
    };
    const Case cases[] = {
        {kDefaultExportTemplate, "Foam", 7, true, "/proj/shot.scn_Kindral2_frames/Foam/7.prt"},
        {"out_####.prt", "Foam", 7, true, "out_0007.prt"},
        {"out_####.prt", "Foam", 12345, true, "out_12345.prt"},
        {"out_####.prt", "Foam", -3, true, "out_-0003.prt"},
        {"/x/$(nodename)_$(frame)_####.prt", "Foam", 42, true, "/x/Sim01_42_0042.prt"},
        // The dialog's preview never expands the frame.
        {"$(cachedir)/$(grpname)/$(frame)_##.prt", "Foam", 7, false,
         "/proj/shot.scn_Kindral2_frames/Foam/$(frame)_##.prt"},
        {"/out/$(grpname)/$(frame).prt", "../x", 1, true, "/out/.._x/1.prt"},
        {"/out/$(grpname)/$(frame).prt", "..", 1, true, "/out/__/1.prt"},
        {"/out/$(grpname)/$(frame).prt", "a\\b", 1, true, "/out/a_b/1.prt"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(ExpandExportFileName(c.fileTemplate, macros, c.group, c.frame, c.expandFrame)),
                  c.expected)
            << c.fileTemplate << " " << c.group << " " << c.frame;
    const ExportMacros dots{"/c", "../.."};
    EXPECT_EQ(std::string(ExpandExportFileName("/o/$(nodename).prt", dots, "", 0, true)), "/o/.._...prt");
}
