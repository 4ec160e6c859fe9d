/*
 * Feeds small RTF texts to the reader and checks its two outputs: the plain text that Parse
 * returns and the calls it sends to a RichTextCallback. Recorder writes each call down as a word,
 * so a whole sequence can be compared at once. The last test covers the width argument, which
 * wraps and justifies the plain text when it is not 0.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/engine/util/RtfReader.h"

namespace {

// Writes down every call, one word each.
class Recorder : public RichTextCallback {
public:
    void OnText(const char* text) override { calls.push_back(std::string("T:") + text); }
    void OnParagraph() override { calls.push_back("Par"); }
    void OnStyle(int style, bool on) override
    {
        calls.push_back("Style" + std::to_string(style) + (on ? "on" : "off"));
    }
    void OnFontSize(int points) override { calls.push_back("Size" + std::to_string(points)); }
    void OnAlignment(int a) override { calls.push_back("Align" + std::to_string(a)); }
    void OnResetParagraph() override { calls.push_back("Reset"); }
    void OnIndent(int i) override { calls.push_back("Indent" + std::to_string(i)); }
    void OnEnd() override { calls.push_back("End"); }

    // The calls with runs of single-character texts joined.
    std::vector<std::string> Joined() const
    {
        // Text may arrive in pieces of any length. Joining neighbours keeps the expected lists
        // independent of that, while a call of another kind in between still separates two texts.
        std::vector<std::string> out;
        for (const std::string& c : calls) {
            if (c.rfind("T:", 0) == 0 && !out.empty() && out.back().rfind("T:", 0) == 0)
                out.back() += c.substr(2);
            else
                out.push_back(c);
        }
        return out;
    }
    std::vector<std::string> calls;
};

std::string Plain(const char* rtf, int width = 0)
{
    RtfReader r;
    const char* text = r.Parse(rtf, width);
    // The text is copied into the result before r is destroyed. Null needs a word of its own,
    // because a std::string cannot be made from it.
    return text ? text : "<null>";
}

}  // namespace

TEST(RtfReader, BoldThenPlainWithTheReceiversCalls)
{
    RtfReader r;
    Recorder rec;
    r.SetCallback(&rec);
    // The font table sends nothing, so Arial appears in neither output.
    const char* text = r.Parse("{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Bold\\b0, plain\\par}", 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Bold, plain\n");
    EXPECT_EQ(rec.Joined(), (std::vector<std::string>{"Style0on", "T:Bold", "Style0off", "T:, plain", "Par", "Reset",
                                                       "End"}));
    // The blank after a control word only ends that word and is not text. After "\b0," above, the
    // comma ends it, so comma and blank both stay.
    EXPECT_EQ(Plain("{\\rtf1\\b Bold\\b0 plain}"), "Boldplain");
}

TEST(RtfReader, SpecialCharactersAndControls)
{
    struct Case {
        const char* rtf;
        const char* text;
    } cases[] = {
        {"{caf\\'e9 \\'a9 \\'AE \\{x\\}\\\\}", "caf (c) (r) {x}\\"},
        {"{a\\tab b\\endash c\\~d\\_e\\-f\\*g}", "a\tb-c d-efg"},
        {"{\\rquote x\\rdblquote\\ldblquote}", "'x\"\""},
        {"{line1\r\nline2\t}", "line1line2"},
        {"{\\u8364?}", "?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Plain(c.rtf), c.text) << c.rtf;
}

TEST(RtfReader, UnbalancedBracesGiveNull)
{
    EXPECT_EQ(Plain("{a}}"), "<null>");
    EXPECT_EQ(Plain("{a"), "<null>");
    // The counts match here, but the group closes before it opens, so a balance of zero at the end
    // is not enough.
    EXPECT_EQ(Plain("}{"), "<null>");
    RtfReader r;
    EXPECT_EQ(r.Parse(nullptr, 0), nullptr);
}

TEST(RtfReader, WholeControlWordsWithParameters)
{
    struct Case {
        const char* rtf;
        std::vector<std::string> calls;
    } cases[] = {
        {"{\\li360 x}", {"Indent63", "T:x", "Reset", "End"}},
        {"{\\li-360 x}", {"Indent-63", "T:x", "Reset", "End"}},
        {"{\\b1 x\\b0 y\\i z\\i0\\ul u\\ulnone\\ul0}", {"Style0on", "T:x", "Style0off", "T:y", "Style1on", "T:z",
                                                      "Style1off", "Style2on", "T:u", "Style2off", "Style2off", "Reset",
                                                      "End"}},
        {"{\\qc\\qr\\qj\\ql\\pard}", {"Align1", "Align2", "Align3", "Align0", "Reset", "Reset", "End"}},
        // A word processor's tables and revision marks send nothing.
        {"{\\rtf1{\\colortbl;\\red0\\green0\\blue255;}\\pararsid1\\insrsid2\\uldb\\line\\bin x}", {"T:x", "Reset", "End"}},
        {"{{\\b\\par\\li720}x}", {"T:x", "Reset", "End"}},
    };
    for (const Case& c : cases) {
        RtfReader r;
        Recorder rec;
        r.SetCallback(&rec);
        ASSERT_NE(r.Parse(c.rtf, 0), nullptr) << c.rtf;
        EXPECT_EQ(rec.Joined(), c.calls) << c.rtf;
    }
}

TEST(RtfReader, WrapsAndJustifies)
{
    // "aa bb cc" has 8 characters, so the 2 missing ones widen its two gaps. The last line is not
    // stretched.
    EXPECT_EQ(Plain("{aa bb cc dd ee}", 10), "aa  bb  cc\ndd ee\n");
    // A word longer than the width is not split but gets a line of its own.
    EXPECT_EQ(Plain("{abcdefghijklmno xy}", 10), "abcdefghijklmno\nxy\n");
    EXPECT_EQ(Plain("{one\\par}", 10), "one\n\n");
    // "a b c" is one short of 6, and the single extra blank goes into the last gap.
    EXPECT_EQ(Plain("{a b c d e f g}", 6), "a b  c\nd e  f\ng\n");
    // Width 0 neither wraps nor adds a line end after the last line.
    EXPECT_EQ(Plain("{one\\par\\par two}", 0), "one\n\ntwo");
}
