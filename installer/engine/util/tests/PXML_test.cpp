/*
 * Compares the PXML parser and writer with xmllint, then pins down the readings that are PXML's
 * own. For well-formed input, each element is turned into one line of text twice, from the parsed
 * tree and from an XPath query on the same file, and the two must agree. Malformed input is first
 * shown to xmllint, which must reject it, before PXML's reading is checked. Elements are addressed
 * by their index in document order, the root being 0 and -1 standing for no element.
 */
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "installer/engine/util/PBufStream.h"
#include "installer/engine/util/PXML.h"
#include "installer/engine/util/tests/TempFolder.h"
#include "installer/engine/util/tests/Xmllint.h"

namespace {

const char* Value(const PXML& x, int i) { return x.At(i)->value; }

std::string Trimmed(const std::string& s)
{
    // Text made only of blanks has to leave early, because substr throws when its start is npos.
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The positional XPath of an element: /*[1]/*[k]...
std::string PathOf(const PXML& x, int i)
{
    // The root's parent is -1, so the recursion ends here with an empty prefix.
    if (i == -1)
        return "";
    const int parent = x.At(i)->parent;
    int position = 1;
    for (int k = parent + 1; k < i; ++k)
        position += x.At(k)->parent == parent;
    return PathOf(x, parent) + "/*[" + std::to_string(position) + "]";
}

int ChildCount(const PXML& x, int i)
{
    PList<int> children;
    x.GetChildren(i, children);
    return children.Count();
}

// What the document says of the element, in the words of one XPath
// expression, so that xmllint can say the same of its own reading.
std::string Describe(const PXML& x, int i)
{
    // An element such as <File Src='b "q"'/> gives: File|0|1|Src=b "q"| with nothing after the
    // last bar, because its value is empty.
    const PXMLElement* e = x.At(i);
    std::string d = std::string(e->name) + "|" + std::to_string(ChildCount(x, i)) + "|" +
                    std::to_string(e->attributes->Count());
    for (int a = 0; a < e->attributes->Count(); ++a)
        d += std::string("|") + e->attributes->At(a)->name + "=" + e->attributes->At(a)->value;
    // Only leaves are compared by value. An element with children has a null value here, while
    // XPath's string() would join the text of all its descendants.
    if (ChildCount(x, i) == 0)
        d += std::string("|") + (e->value ? e->value : "<null>");
    return d;
}

std::string DescribeByXPath(const std::string& file, const PXML& x, int i)
{
    const std::string p = PathOf(x, i);
    std::string expr = "concat(name(" + p + "),'|',count(" + p + "/*),'|',count(" + p + "/@*)";
    // XPath counts from 1, hence a + 1. The loop runs over the attributes PXML found; one that it
    // missed still shows as a difference in count(@*).
    for (int a = 0; a < x.At(i)->attributes->Count(); ++a) {
        const std::string at = p + "/@*[" + std::to_string(a + 1) + "]";
        expr += ",'|',name(" + at + "),'=',string(" + at + ")";
    }
    expr += ")";
    std::string d = XPathString(file, expr);
    // Trimming is applied to xmllint's text only, so PXML has to trim leaf values by itself: "
    // spaced  text " must already read as "spaced  text", with the inner blanks kept.
    if (ChildCount(x, i) == 0)
        d += "|" + Trimmed(XPathString(file, "string(" + p + ")"));
    return d;
}

class PXMLAgainstXmllint : public ::testing::Test {
protected:
    // Each call writes a new file, doc0.xml, doc1.xml and so on, so one document never replaces
    // another within a test.
    std::string Write(const std::string& text)
    {
        const std::string path = dir.File(("doc" + std::to_string(n++) + ".xml").c_str());
        WriteBytes(path, text);
        return path;
    }
    TempFolder dir;
    int n = 0;
};

}  // namespace

TEST_F(PXMLAgainstXmllint, WellFormedDocumentsReadAlike)
{
    const char* corpus[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Install>\n  <Product Name=\"Kindralis\" Version='2.0'>\n"
        "    <Title>Kindralis &amp; friends</Title>\n  </Product>\n  <!-- files follow -->\n"
        "  <Files><File Src=\"a.dll\" Dest=\"&lt;bin&gt;\"/><File Src='b \"q\"'/></Files>\n"
        "  <?note keep?>\n  <Empty></Empty>\n</Install>\n",
        "<a t=\"K\xc3\xa4se\">\xe2\x82\xac 5 &quot;x&quot; &apos;y&apos; </a>",
        "<a><b><c><d>deep</d></c></b><b2/><b3 k=\"v\">  spaced  text </b3></a>",
        "<a x='say \"hi\"' y=\"it's\" z=\"\"/>",
        "<!-- c1 --><r><x>1</x><!-- inside --><y>2</y><z>\n  multi\n  line\n</z></r><!-- c2 -->\n",
    };
    for (const char* text : corpus) {
        const std::string file = Write(text);
        // xmllint has to accept the document first, so that a later difference points at PXML and
        // not at the corpus.
        ASSERT_EQ(Xmllint("--noout " + ShellQuote(file)).status, 0) << text;
        PXML x;
        ASSERT_EQ(x.Parse(text), 0) << text;
        EXPECT_EQ(std::to_string(x.Count()), XPathString(file, "count(//*)")) << text;
        for (int i = 0; i < x.Count(); ++i)
            EXPECT_EQ(Describe(x, i), DescribeByXPath(file, x, i)) << text;
    }
}

TEST_F(PXMLAgainstXmllint, TruncatedDocumentsAreErrors)
{
    const char* corpus[] = {
        "<r><a>x</a>", "<r><a x=\"1\"", "<r><a x=\"1", "<r><!-- cut", "<r><?pi cut", "<?xml version=\"1.0\"", "<r",
    };
    for (const char* text : corpus) {
        const std::string file = Write(text);
        EXPECT_NE(Xmllint("--noout " + ShellQuote(file)).status, 0) << text;
        PXML x;
        // Wherever the text breaks off, the result is the same code, and the elements read up to
        // that point are dropped.
        EXPECT_EQ(x.LoadFile(file.c_str()), PXML::kIncomplete) << text;
        EXPECT_EQ(x.Count(), 0) << text;
    }
}

TEST_F(PXMLAgainstXmllint, LenientReadingsOfMalformedDocuments)
{
    // In the first row </c> closes b in spite of its name. In the second the unquoted v is passed
    // over and k reads as the next quoted text, 1. Unknown and numeric references stay as typed.
    // Reading ends with the first root, so <b/> is not counted.
    struct Case {
        const char* text;
        int result;
        int count;
        const char* value;  // of the last element
        const char* attribute;  // its k
    } cases[] = {
        {"<a><b>y</c></a>", 0, 2, "y", nullptr},
        {"<a k=v m='1'></a>", 0, 1, "", "1"},
        {"<a>&x; &#65;</a>", 0, 1, "&x; &#65;", nullptr},
        {"<a/><b/>", 0, 1, "", nullptr},
        {"<a k=v>", PXML::kIncomplete, 0, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::string file = Write(c.text);
        EXPECT_NE(Xmllint("--noout " + ShellQuote(file)).status, 0) << c.text;
        PXML x;
        ASSERT_EQ(x.LoadFile(file.c_str()), c.result) << c.text;
        ASSERT_EQ(x.Count(), c.count) << c.text;
        // Without elements there is no last one, and the index would be -1.
        if (c.count == 0)
            continue;
        EXPECT_STREQ(Value(x, c.count - 1), c.value) << c.text;
        const char* k = x.GetAttribute(c.count - 1, "k");
        EXPECT_STREQ(k ? k : "<none>", c.attribute ? c.attribute : "<none>") << c.text;
    }
}

TEST(PXML, DeclarationsOutsideTheSubsetAreRefused)
{
    for (const char* text : {"<!DOCTYPE r><r/>", "<r><![CDATA[x]]></r>"}) {
        PXML x;
        // A refused declaration gives the same code as a truncated document, so a caller cannot
        // tell the two apart.
        EXPECT_EQ(x.Parse(text), PXML::kIncomplete) << text;
    }
}

TEST(PXML, LeafTextAndValues)
{
    struct Case {
        const char* text;
        const char* value;
    } cases[] = {{"<a>text</a>", "text"}, {"<a>  </a>", ""}, {"<a></a>", ""}, {"<a/>", ""}};
    for (const Case& c : cases) {
        PXML x;
        ASSERT_EQ(x.Parse(c.text), 0);
        ASSERT_EQ(x.Count(), 1);
        // A leaf without text has an empty value, not a null one. Null is kept for elements with
        // children, as the mixed case below shows.
        ASSERT_NE(Value(x, 0), nullptr) << c.text;
        EXPECT_STREQ(Value(x, 0), c.value) << c.text;
    }
    PXML mixed;
    // The loose x and z around b are not kept as the value of a.
    ASSERT_EQ(mixed.Parse("<a>x<b>y</b>z</a>"), 0);
    EXPECT_EQ(Value(mixed, 0), nullptr);
    EXPECT_STREQ(Value(mixed, 1), "y");

    PXML declared;
    ASSERT_EQ(declared.Parse("<?xml version='1.0'?><!-- c --><r k='1 &amp; 2'>&lt;ok&gt;</r><s/>"), 0);
    // The second root <s/> is not read. The lookup by "K" below finds k, because attribute names
    // are found without regard to case.
    ASSERT_EQ(declared.Count(), 1);
    EXPECT_STREQ(declared.GetAttribute(0, "K"), "1 & 2");
    EXPECT_STREQ(Value(declared, 0), "<ok>");

    PXML cut;
    // A '>' ends the tag even inside quotes. The attribute is lost, and the remainder y'>z becomes
    // the element's text.
    ASSERT_EQ(cut.Parse("<a t='x>y'>z</a>"), 0);
    EXPECT_EQ(cut.At(0)->attributes->Count(), 0);
    EXPECT_STREQ(Value(cut, 0), "y'>z");
}

TEST(PXML, Lookups)
{
    // The indices in document order are R 0, Group 1, Item 2, Other 3, Item 4, Item 5 and FileSet
    // 6.
    PXML x;
    ASSERT_EQ(x.Parse("<R><Group><Item VAlign='top' valign='bottom'>1</Item><Other/><Item>2</Item>"
                      "<Item>3</Item></Group><FileSet/></R>"),
              0);
    // VAlign and valign differ only in case. The answer is the second one, not the first that
    // would match with case ignored.
    EXPECT_STREQ(x.GetAttribute(2, "valign"), "bottom");
    EXPECT_EQ(x.GetAttribute(99, "valign"), nullptr);
    // Element names compare with case, unlike attribute names.
    EXPECT_EQ(x.FindNext("fileset", -1), -1);
    EXPECT_EQ(x.FindNext("FileSet", -1), 6);
    EXPECT_EQ(x.FindNextChild(0, "fileset", -1), -1);
    EXPECT_EQ(x.FindChildPath(-1, "/R/Group/Item"), 2);
    EXPECT_EQ(x.FindChildPath(-1, "R/Group/item"), -1);
    // FindPath is looser than FindChildPath: G is enough to find Group, and Extra, which names no
    // element here, does not stop the match.
    EXPECT_EQ(x.FindPath("R/G", -1), 1);
    EXPECT_EQ(x.FindPath("/R/Extra/Group/Item", -1), 2);

    std::vector<int> items;
    // Each hit is passed back as the place to go on from. -1 serves both as the start before the
    // first element and as the sign that nothing more was found.
    for (int i = x.FindPath("/R/Group/Item", -1); i != -1; i = x.FindPath("/R/Group/Item", i))
        items.push_back(i);
    EXPECT_EQ(items, (std::vector<int>{2, 4, 5}));

    PList<int> subtree;
    // The list takes the starting element too and keeps document order, so here each entry equals
    // its own position.
    EXPECT_EQ(x.Walk(0, nullptr, &subtree), 0);
    ASSERT_EQ(subtree.Count(), 7);
    EXPECT_EQ(subtree[6], 6);
    EXPECT_EQ(subtree[2], 2);
}

TEST(PXML, LoadFromAMemoryStreamAndLoadErrors)
{
    char text[] = "<r><v>1</v></r>";
    PBufStream s;
    // The length leaves out the terminator, so the parser has to stop at the end of the stream and
    // not at a zero byte.
    s.SetBuffer(text, sizeof text - 1);
    PXML x;
    ASSERT_EQ(x.Load(s), 0);
    EXPECT_EQ(x.Count(), 2);
    // Load must balance its own use of the stream and leave it closed.
    EXPECT_EQ(s.OpenCount(), 0);
    PXML missing;
    // A file that cannot be opened gives the system's error number, not one of PXML's codes.
    EXPECT_EQ(missing.LoadFile("/nonexistent/install.xml"), ENOENT);
}

TEST(PXML, WritesTheAnswersFileLayout)
{
    TempFolder dir;
    PXML x;
    const int root = x.SetPath(-1, "DefValues", nullptr, false);
    // The value is held as plain text and is escaped only on saving. The layout has one blank per
    // level, CR LF line ends and no XML declaration.
    const int v = x.SetPath(root, "Value", "a<b", true);
    x.SetAttribute(v, "Name", "X");
    const std::string path = dir.File("config.xml");
    ASSERT_EQ(x.SaveFile(path.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), "<DefValues>\r\n <Value Name=\"X\">a&lt;b</Value>\r\n</DefValues>\r\n");
}

TEST(PXML, AnswersFileWithSpecialCharactersPassesXmllint)
{
    TempFolder dir;
    const char* values[] = {"Tom's \"<&>\"", "C:\\Program Files\\Kindralis \xe2\x82\xac", "plain", ""};
    PXML x;
    const int root = x.SetPath(-1, "DefValues", nullptr, false);
    for (const char* value : values) {
        // With true as the last argument each call adds another Value beside the earlier ones,
        // which is why the queries below can count them from 1 to 4.
        const int v = x.SetPath(root, "Value", value, true);
        x.SetAttribute(v, "Name", value);
        x.SetAttribute(v, "DataType", "0");
    }
    const std::string path = dir.File("config.xml");
    WriteBytes(path, "an older answers file");
    // The mode is set explicitly so that the umask has no say in it. Saving over the file must
    // replace the content and keep 0640.
    chmod(path.c_str(), 0640);
    ASSERT_EQ(x.SaveFile(path.c_str()), 0);
    EXPECT_NE(ReadBytes(path).find("Tom&apos;s &quot;&lt;&amp;&gt;&quot;"), std::string::npos);
    ASSERT_EQ(Xmllint("--noout " + ShellQuote(path)).status, 0);
    for (int i = 0; i < 4; ++i) {
        const std::string p = "/DefValues/Value[" + std::to_string(i + 1) + "]";
        EXPECT_EQ(XPathString(path, "string(" + p + ")"), values[i]);
        EXPECT_EQ(XPathString(path, "string(" + p + "/@Name)"), values[i]);
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    PXML back;
    ASSERT_EQ(back.LoadFile(path.c_str()), 0);
    // Index 0 is the root, so values[0] belongs to element 1 and values[1] to element 2.
    EXPECT_STREQ(back.GetAttribute(1, "name"), values[0]);
    EXPECT_STREQ(back.At(2)->value, values[1]);
}

TEST(PXMLStringPool, LongTextsGetTheirOwnBlocks)
{
    PXMLStringPool pool;
    const std::string big(300, 'b');
    char* a = pool.Add("first");
    char* b = pool.Add(big.c_str());
    char* c = pool.Add("second");
    EXPECT_EQ(pool.BlockCount(), 2);
    // "first" takes five letters and a terminator. The long text between went to a block of its
    // own, so "second" continues at offset 6 of the shared block.
    EXPECT_EQ(c, a + 6);
    EXPECT_EQ(std::string(b), big);
    // The 13 bytes in use are 6 for "first" and 7 for "second", which leaves 243 of 256, one too
    // few for this text and its terminator.
    pool.Add(std::string(243, 'x').c_str());  // 244 < 256 - 13 fails: a new block
    EXPECT_EQ(pool.BlockCount(), 3);
}

TEST(XmlPrint, ToAStreamBeyondTheSmallBuffer)
{
    // The filler shows where the output ends. '<' is at 0, the text at 1 to 4500 and '>' at 4501,
    // so the '#' at 4502 proves that no terminator was written.
    std::string block(5000, '#');
    PBufStream s;
    s.SetBuffer(block.data(), block.size());
    const std::string text(4500, 'v');
    EXPECT_EQ(XmlPrint(nullptr, &s, "<%s>", text.c_str()), 0);
    EXPECT_EQ(s.Tell(), 4502);
    EXPECT_EQ(block.substr(0, 3), "<vv");
    EXPECT_EQ(block.substr(4500, 3), "v>#");
}
