/*
 * Checks how scene text becomes a SceneDescription and how bad text is reported. Each test hands a
 * string to ParseScene, which returns true and fills the scene, or returns false and leaves a line
 * number and a message in a SceneError. Keyed values go one step further: a SceneParameter is
 * built from the parsed keys and asked for its value at a given time. Where a test parses more
 * than once into the same scene, the later checks rely on ParseScene clearing what the earlier
 * call stored.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/glimra/standalone/SceneDescription.h"

namespace {

using namespace GlimraUtils;

TEST(SceneDescription, ReadsEveryKindOfValue)
{
    // The parameter order matters, since the checks below pick parameters by position, from
    // cache_path at 0 to the reference at 9. Inserting a line also shifts the expected line
    // numbers.
    const std::string text =
        "# a scene\n"
        "image 320 240\n"
        "camera 0 2 -8  0 1 0  45\n"
        "frames 3 5\n"
        "plugin KindralisCache cache\n"
        "  cache_path = \"out/fire \\\"one\\\"\"\n"
        "  TPF = 1000\n"
        "  cell_size = 0.5   # half\n"
        "  flip_yz = true\n"
        "  smooth_threshold = [0.1 2 3e-1]\n"
        "  simple_color = (0.2 0.2 0.2 1)\n"
        "  material_id = (1 0 0)\n"
        "  node_transform = transform(1 0 0 0 1 0 0 0 1 4 5 6)\n"
        "  play_speed = @0 1 @10 2.5\n"
        "  cache = &cache\n"
        "end\n";
    SceneDescription scene;
    SceneError error;
    ASSERT_TRUE(ParseScene(text, scene, error)) << error.line << ": " << error.message;
    EXPECT_EQ(scene.width, 320);
    EXPECT_EQ(scene.height, 240);
    EXPECT_EQ(scene.firstFrame, 3);
    EXPECT_EQ(scene.lastFrame, 5);
    EXPECT_EQ(scene.camera.position.y, 2);
    EXPECT_EQ(scene.camera.fieldOfView, 45);
    // The size is asserted, not just expected, because instances[0] is read next and the test must
    // stop if there is none.
    ASSERT_EQ(scene.instances.size(), 1u);
    const InstanceDecl& cache = scene.instances[0];
    EXPECT_EQ(cache.type, "KindralisCache");
    EXPECT_EQ(cache.line, 5);
    ASSERT_EQ(cache.parameters.size(), 10u);
    // A value written without '@' is still stored as a key, so its content is the first value of
    // the first key.
    auto value = [&](int i) { return cache.parameters[size_t(i)].keys[0].values[0]; };
    EXPECT_EQ(value(0).kind, ValueKind::kString);
    EXPECT_EQ(value(0).text, "out/fire \"one\"");
    // The spelling decides the kind: 1000 has no decimal point and is an integer, while 0.5 is a
    // real.
    EXPECT_EQ(value(1).kind, ValueKind::kInteger);
    EXPECT_EQ(value(2).kind, ValueKind::kReal);
    EXPECT_EQ(value(3).kind, ValueKind::kBool);
    EXPECT_TRUE(cache.parameters[4].list);
    EXPECT_EQ(cache.parameters[4].keys[0].values.size(), 3u);
    // The count of numbers in the parentheses picks the kind: four give kAColor, three give
    // kColor.
    EXPECT_EQ(value(5).kind, ValueKind::kAColor);
    EXPECT_EQ(value(6).kind, ValueKind::kColor);
    EXPECT_EQ(value(7).kind, ValueKind::kTransform);
    // The twelve numbers keep their written order, so index 9 is the first of the last three, 4 5
    // 6.
    EXPECT_EQ(value(7).numbers[9], 4);
    EXPECT_EQ(cache.parameters[8].keys.size(), 2u);
    EXPECT_EQ(cache.parameters[8].keys[1].time, 10);
    EXPECT_EQ(value(9).kind, ValueKind::kReference);
    EXPECT_EQ(value(9).text, "cache");
    EXPECT_EQ(cache.parameters[9].line, 15);
}

TEST(SceneDescription, KeyedValuesInterpolate)
{
    SceneDescription scene;
    SceneError error;
    ASSERT_TRUE(ParseScene("plugin A a\n x = @0 1 @10 3\n c = @0 (0 0 0) @2 (1 2 4)\n s = @0 \"a\" @5 \"b\"\nend\n",
                           scene, error));
    const auto& p = scene.instances[0].parameters;
    SceneParameter x("x", p[0].keys), c("c", p[1].keys), s("s", p[2].keys);
    // The first argument is the index into the value list, the second the time.
    EXPECT_FLOAT_EQ(x.getFloat(0, -1), 1);
    // Time 5 is halfway between the keys at 0 and 10, so the result is 1 + 0.5 * (3 - 1) = 2.
    EXPECT_FLOAT_EQ(x.getFloat(0, 5), 2);
    // Past the last key its value holds; continuing the slope would give 11 at time 50.
    EXPECT_FLOAT_EQ(x.getFloat(0, 50), 3);
    // Colours interpolate by component: blue runs from 0 to 4 over two units of time, so it is 2
    // at time 1.
    EXPECT_FLOAT_EQ(c.getColor(0, 1).b, 2);
    // Strings can't be blended, so a key's text holds until the next key's time is reached: 4.9
    // still gives "a", and 5 gives "b".
    EXPECT_STREQ(s.getString(0, 4.9), "a");
    EXPECT_STREQ(s.getString(0, 5), "b");
    EXPECT_EQ(x.getInt(3, 0), 0);  // past the list
}

TEST(SceneDescription, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        int line;
        const char* message;
    };
    // An unclosed block is reported at the line that opened it, an unclosed string or list at its
    // own line, and a repeated statement at the repeat, with the first line named in the message.
    // The byte 0xff inside quotes passes, so the error falls on the bare 0xfe a line later. The
    // camera at 1e-50 differs from 0 as a double but is below the smallest float, and counts as
    // standing on its target; 1e300 is beyond the largest float and is out of range.
    const Case cases[] = {
        {"image 10\n", 1, "expected a number"},
        {"\nbogus 1\n", 2, "unknown statement \"bogus\""},
        {"plugin A a\n x = 1\n", 1, "plug-in block \"a\" has no end"},
        {"plugin A a\n x = (1 2\nend\n", 2, "expected a number"},
        {"plugin A a\n x = \"open\nend\n", 2, "string not closed"},
        {"plugin A a\n x = [1 2\nend\n", 2, "list not closed"},
        {"plugin A a\n x = 1\n x = 2\nend\n", 3, "parameter \"x\" set twice"},
        {"plugin A a\nend\nplugin B a\nend\n", 3, "instance \"a\" declared twice"},
        {"plugin A a\n x = @2 1 @1 2\nend\n", 2, "key times of \"x\" must increase"},
        {"plugin A a\n x = @0 1 @1 \"b\"\nend\n", 2, "keys of \"x\" differ in their values"},
        {"plugin A a\n x = 1e999\nend\n", 2, "bad number \"1e999\""},
        {"plugin A a\n x = &\nend\n", 2, "expected an instance name after '&'"},
        {"plugin A a\n x = 1 2\nend\n", 2, "unexpected text after the value of \"x\""},
        {"plugin A a\n\x01\x02\nend\n", 2, "unexpected byte 0x01"},
        {"plugin A a\n x = \"\xff\"\n y = \xfe\nend\n", 3, "unexpected byte 0xfe"},
        {"frames 5 1\n", 1, "frame range out of order or too long"},
        {"end\n", 1, "unknown statement \"end\""},
        {"camera 0 0 0 0 0 1 180\n", 1, "camera field of view out of range"},
        {"camera 1 2 3 1 2 3 45\n", 1, "camera looks at its own position"},
        {"camera 1 2 3 1 2 3\n", 1, "expected a number"},
        {"camera 0 0 1e-50 0 0 0 45\n", 1, "camera looks at its own position"},
        {"camera 0 0 1 0 0 0 45 0 0\n", 1, "expected a number"},
        {"camera 0 0 1 0 0 0 45 0 0 0\n", 1, "camera up direction has no length"},
        {"camera 0 0 1e300 0 0 0 45\n", 1, "camera position or target out of range"},
        {"image 0 480\n", 1, "image size out of range"},
        {"image 640 480.5\n", 1, "expected an integer height"},
        {"frames 1\n", 1, "expected a number"},
        {"frames 0 200000\n", 1, "frame range out of order or too long"},
        {"light 0 0 0 1 1 1\n", 1, "expected a number"},
        {"light 0 0 0 1 1 1 50 7\n", 1, "unexpected text after \"light\""},
        {"light 0 0 0 1 -1 1 50\n", 1, "light colour and intensity must not be negative"},
        {"light 0 0 0 1 1 1 -5\n", 1, "light colour and intensity must not be negative"},
        {"light 0 0 0 1 1 1 1e300\n", 1, "light colour or intensity too large"},
        {"channels\n", 1, "expected a number"},
        {"channels 1000 1000\n", 1, "channel 1000 listed twice"},
        {"channels -1\n", 1, "a channel id is not negative"},
        {"channels 1000\nchannels 1001\n", 2, "channels given twice (first at line 1)"},
        {"image 8 8\nframes 1 2\nimage 9 9\n", 3, "image given twice (first at line 1)"},
        {"frames 1 2\n\nframes 1 3\n", 3, "frames given twice (first at line 1)"},
        {"\ncamera 0 0 1 0 0 0 45\ncamera 0 0 2 0 0 0 45\n", 3, "camera given twice (first at line 2)"},
        {"subdivs 2\nsubdivs 3\n", 2, "subdivs given twice (first at line 1)"},
        {"subdivs 0\n", 1, "subdivs out of range (1 to 256)"},
        {"subdivs 2.5\n", 1, "expected an integer subdivisions"},
        {"background 1 1\n", 1, "expected a number"},
        {"background 0 -0.1 0\n", 1, "background colour must be finite and not negative"},
        {"background 0 1e300 0\n", 1, "background colour must be finite and not negative"},
        {"ambient 0 -1 0\n", 1, "ambient colour must be finite and not negative"},
        {"ambient 0 0 0\nambient 1 1 1\n", 2, "ambient given twice (first at line 1)"},
        {"node a transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1 glass 1.5\n", 1,
         "expected dielectric and an index of refraction after the node's colour"},
        {"node a transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1 dielectric 0.5\n", 1,
         "index of refraction out of range (1 to 10)"},
        {"node a transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1 dielectric\n", 1, "expected a number"},
    };
    // Scene and error are made anew for each case, so nothing left by one case can satisfy the
    // next. Messages are compared whole, so a change of wording in the parser needs the same
    // change in the table.
    for (const Case& c : cases) {
        SceneDescription scene;
        SceneError error;
        EXPECT_FALSE(ParseScene(c.text, scene, error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

// What editors on other systems write: a byte-order mark, CR LF or lone CR
// line endings. Each reads as the plain file does, line numbers included.
TEST(SceneDescription, ByteOrderMarkAndEveryLineEndReadAlike)
{
    // The comment comes first on purpose: if a lone CR did not end a line, it would swallow the
    // whole text and the width check would fail.
    const std::string lines[] = {"# shot", "image 32 24", "plugin A a", " x = 1", "end", "frames 2 3"};
    for (const char* end : {"\n", "\r\n", "\r"})
        for (const char* mark : {"", "\xEF\xBB\xBF"}) {
            // The mark goes in once, before the first line only.
            std::string text = mark;
            for (const std::string& line : lines)
                text += line + end;
            SceneDescription scene;
            SceneError error;
            ASSERT_TRUE(ParseScene(text, scene, error)) << error.line << ": " << error.message;
            EXPECT_EQ(scene.width, 32);
            EXPECT_EQ(scene.lastFrame, 3);
            ASSERT_EQ(scene.instances.size(), 1u);
            EXPECT_EQ(scene.instances[0].parameters.at(0).line, 4);
            EXPECT_FALSE(ParseScene(text + "bogus" + end, scene, error));
            EXPECT_EQ(error.line, 7);
        }
}

// A name or number a message echoes is cut short, whatever its length.
TEST(SceneDescription, LongValuesAreQuotedShort)
{
    // About a million letters, so a message that echoed the name in full would be far over the
    // limit checked below.
    const std::string name(1 << 20, 'n');
    SceneDescription scene;
    SceneError error;
    // The three texts reach different messages that quote their input: an unknown statement, a
    // block without an end, and a number too large for a double.
    for (const std::string& text : {name + "\n", "plugin A " + name + "\n",
                                    "plugin A a\n x = 1" + std::string(5000, '0') + "e999\nend\n"}) {
        EXPECT_FALSE(ParseScene(text, scene, error));
        EXPECT_LT(error.message.size(), 100u) << error.message.substr(0, 100);
        // The cut is marked by dots just before the closing quote, so a shortened name can't be
        // taken for the whole one.
        EXPECT_NE(error.message.find("...\""), std::string::npos) << error.message.substr(0, 100);
    }
}

TEST(SceneDescription, ReadsLightsAndChannels)
{
    SceneDescription scene;
    SceneError error;
    ASSERT_TRUE(ParseScene("light 3 6 -2  1 0.5 0.25  50\nlight 0 1 0 1 1 1 0\nchannels 1000 5078\n"
                           "camera 0 -8 2  0 0 1  40  0 0 1\n",
                           scene, error))
        << error.message;
    ASSERT_EQ(scene.lights.size(), 2u);
    EXPECT_EQ(scene.lights[0].position.z, -2);
    EXPECT_FLOAT_EQ(scene.lights[0].color.g, 0.5f);
    EXPECT_FLOAT_EQ(scene.lights[0].intensity, 50.0f);
    // Zero intensity is accepted and the light stays in the list; only negative values are
    // refused.
    EXPECT_FLOAT_EQ(scene.lights[1].intensity, 0.0f);
    EXPECT_EQ(scene.channels, (std::vector<int32_t>{1000, 5078}));
    EXPECT_EQ(scene.camera.up.z, 1);
    EXPECT_EQ(scene.camera.fieldOfView, 40);
    // Without the statements: no light, no channel, one frame.
    ASSERT_TRUE(ParseScene("image 8 8\n", scene, error));
    // The same scene held two lights and two channels a moment ago, so this also shows that
    // parsing starts from a cleared scene.
    EXPECT_TRUE(scene.lights.empty());
    EXPECT_TRUE(scene.channels.empty());
    EXPECT_EQ(scene.firstFrame, scene.lastFrame);
    // The camera before had z as its up direction, so y here is the default restored.
    EXPECT_EQ(scene.camera.up.y, 1);
}

TEST(SceneDescription, ReadsSamplesAndBackground)
{
    SceneDescription scene;
    SceneError error;
    ASSERT_TRUE(ParseScene("subdivs 4\nbackground 0.1 0.2 0.3\nambient 0.4 0.5 0.6\n"
                           "node a transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1 dielectric 1.33\n"
                           "node b transform(1 0 0 0 1 0 0 0 1 0 0 0) 1 1 1\n",
                           scene, error))
        << error.message;
    EXPECT_EQ(scene.subdivs, 4);
    EXPECT_FLOAT_EQ(scene.background.b, 0.3f);
    EXPECT_FLOAT_EQ(scene.ambient.g, 0.5f);
    ASSERT_EQ(scene.nodes.size(), 2u);
    EXPECT_FLOAT_EQ(scene.nodes[0].ior, 1.33f);
    // A node without "dielectric" has index 0, which can't be mistaken for a written one, as those
    // must lie from 1 to 10.
    EXPECT_EQ(scene.nodes[1].ior, 0.0f);
    // Without them: one sample per pixel over black.
    ASSERT_TRUE(ParseScene("image 8 8\n", scene, error));
    EXPECT_EQ(scene.subdivs, 1);
    // Negative components are refused by the parser, so a sum of zero means that each one is zero.
    EXPECT_EQ(scene.background.Sum(), 0.0f);
}

TEST(SceneDescription, NulBytesAreErrorsNotEnds)
{
    // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
    // would stop after "x = 1". The 22 bytes run through the word "end".
    const std::string text("plugin A a\n x = 1\0\nend\n", 22);
    SceneDescription scene;
    SceneError error;
    EXPECT_FALSE(ParseScene(text, scene, error));
    EXPECT_EQ(error.line, 2);
}

}  // namespace
