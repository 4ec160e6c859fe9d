/*
 * Turns the text of a scene file into a SceneDescription, one line at a time. ParseScene feeds the
 * lines to a SceneParser, which checks a line's bytes, takes its first word and sends it to a
 * top-level statement or, between a plugin line and its end, to the parameters of that instance.
 * LineReader moves one cursor forward through the line, so the order of the reads is the grammar.
 * Faults are thrown as LineFailure from any depth and nothing here catches them; ReadLines is
 * handed the error's line and message to fill.
 */
#include "platform/glimra/standalone/SceneDescription.h"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>

#include "foundation/QuotedShort.h"
#include "foundation/TextLines.h"

namespace GlimraUtils {

namespace {

// With both sides at the limit an image has 10^10 pixels, more than a 32-bit int holds, so
// products of the two sides need 64 bits.
constexpr int kMaxImageSide = 100000;
// 256 x 256 samples per pixel is far past any use, and far from overflow.
constexpr int kMaxSubdivs = 256;

// Reads the tokens of one line.
class LineReader {
public:
    explicit LineReader(std::string_view line) : text(line) {}

    // A '#' ends the line wherever a token could start. Inside quotes it is plain text, since
    // QuotedText does not call this.
    bool AtEnd()
    {
        SkipBlanks();
        return pos >= text.size() || text[pos] == '#';
    }

    // Moves past c only when it is there, so callers can try one form after another from the same
    // place.
    bool Accept(char c)
    {
        SkipBlanks();
        if (pos < text.size() && text[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    void Expect(char c, const char* what)
    {
        if (!Accept(c))
            throw LineFailure{std::string("expected ") + what};
    }

    // Letters, digits, '_', '.', '+', '-': names, numbers and keywords.
    std::string Word()
    {
        // The result is empty when the next character cannot be part of a word; the cursor then
        // stays on that character and the caller must deal with it.
        SkipBlanks();
        const size_t start = pos;
        while (pos < text.size() && IsWordChar(text[pos]))
            ++pos;
        return std::string(text.substr(start, pos - start));
    }

    // Word takes more characters than a name may have, so "a-b" is read whole and refused here,
    // not cut to "a".
    std::string Name(const char* what)
    {
        std::string word = Word();
        if (!IsName(word))
            throw LineFailure{std::string("expected ") + what};
        return word;
    }

    double Number(bool& integer)
    {
        const std::string word = Word();
        if (word.empty())
            throw LineFailure{"expected a number"};
        char* end = nullptr;
        const double value = std::strtod(word.c_str(), &end);
        // The number must use up the whole word: "1.5x" stops strtod at the x and is refused.
        // Words such as "nan" and "inf" do parse, and fail the finite test.
        if (end != word.c_str() + word.size() || !std::isfinite(value))
            throw LineFailure{"bad number " + QuotedShort(word)};
        // The spelling decides, not the value: "3" is an integer, "3.0" and "3e0" are reals. So is
        // 3000000000, being above 2147483647; this keeps the cast to int in Integer within range.
        integer = word.find_first_of(".eE") == std::string::npos && std::fabs(value) <= double(INT32_MAX);
        return value;
    }

    double Number()
    {
        bool integer = false;
        return Number(integer);
    }

    int Integer(const char* what)
    {
        bool integer = false;
        const double value = Number(integer);
        if (!integer)
            throw LineFailure{std::string("expected an integer ") + what};
        return int(value);
    }

    // The opening quote must already be taken. Blanks are kept, and a backslash may stand only
    // before a quote or another backslash, so a single backslash in a Windows path has to be
    // doubled.
    std::string QuotedText()
    {
        std::string out;
        for (;;) {
            if (pos >= text.size())
                throw LineFailure{"string not closed"};
            char c = text[pos++];
            if (c == '"')
                return out;
            if (c == '\\') {
                if (pos >= text.size() || (text[pos] != '"' && text[pos] != '\\'))
                    throw LineFailure{"bad escape in string"};
                c = text[pos++];
            }
            out += c;
        }
    }

    static bool IsName(const std::string& word)
    {
        // The casts matter: isalpha and isalnum are undefined for a negative char.
        if (word.empty() || !(std::isalpha(static_cast<unsigned char>(word[0])) || word[0] == '_'))
            return false;
        for (char c : word)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                return false;
        return true;
    }

private:
    static bool IsWordChar(char c)
    {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-';
    }
    void SkipBlanks()
    {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r'))
            ++pos;
    }

    std::string_view text;
    size_t pos = 0;
};

// The first character chooses the kind of value. A bare word is tried last: true, false,
// transform, or else a number.
ParamValue ReadValue(LineReader& in)
{
    ParamValue v;
    if (in.Accept('"')) {
        v.kind = ValueKind::kString;
        v.text = in.QuotedText();
    } else if (in.Accept('&')) {
        v.kind = ValueKind::kReference;
        v.text = in.Name("an instance name after '&'");
    } else if (in.Accept('(')) {
        int n = 0;
        // Three numbers make kColor and four kAColor, so (0.2 0.2 0.2 1) ends with n = 4. A fifth
        // is refused before it could be stored. Without the ')' the line's end is read as a number
        // and fails there.
        while (!in.Accept(')')) {
            if (n == 4)
                throw LineFailure{"a colour has 3 or 4 numbers"};
            v.numbers[n++] = in.Number();
        }
        if (n < 3)
            throw LineFailure{"a colour has 3 or 4 numbers"};
        v.kind = n == 3 ? ValueKind::kColor : ValueKind::kAColor;
    } else {
        const std::string word = in.Word();
        if (word == "true" || word == "false") {
            v.kind = ValueKind::kBool;
            v.numbers[0] = word == "true" ? 1 : 0;
        } else if (word == "transform") {
            v.kind = ValueKind::kTransform;
            in.Expect('(', "'(' after transform");
            for (double& number : v.numbers)
                number = in.Number();
            in.Expect(')', "')' after the 12 numbers of a transform");
        } else {
            // The word is already taken from the line, so a second reader parses the copy. An
            // empty word, as from a stray '=', fails here with "expected a number".
            LineReader number(word);
            bool integer = false;
            v.numbers[0] = number.Number(integer);
            v.kind = integer ? ValueKind::kInteger : ValueKind::kReal;
        }
    }
    return v;
}

// Sets list so that "[5]" and "5", which both give one value, can be told apart. "[]" gives no
// values at all.
std::vector<ParamValue> ReadValues(LineReader& in, bool& list)
{
    std::vector<ParamValue> values;
    list = in.Accept('[');
    if (!list) {
        values.push_back(ReadValue(in));
        return values;
    }
    while (!in.Accept(']')) {
        // Without this test an unclosed list would be reported as a missing number. A comment ends
        // the line too, so "[1 2 # x" is not closed.
        if (in.AtEnd())
            throw LineFailure{"list not closed"};
        values.push_back(ReadValue(in));
    }
    return values;
}

// Integers and reals count as one kind, so "@0 1 @10 2.5" is a valid pair of keys; other kinds
// must match exactly, value by value.
bool SameShape(const ParamKey& a, const ParamKey& b)
{
    if (a.values.size() != b.values.size())
        return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        const bool numeric = a.values[i].kind == ValueKind::kInteger || a.values[i].kind == ValueKind::kReal;
        const bool otherNumeric = b.values[i].kind == ValueKind::kInteger || b.values[i].kind == ValueKind::kReal;
        if (a.values[i].kind != b.values[i].kind && !(numeric && otherNumeric))
            return false;
    }
    return true;
}

ParameterDecl ReadParameter(LineReader& in, const std::string& name, int line)
{
    ParameterDecl p;
    p.name = name;
    p.line = line;
    if (!in.Accept('@')) {
        // A value without '@' is stored as a single key at time 0, so a parameter that was read
        // has at least one key.
        p.keys.push_back({0.0, ReadValues(in, p.list)});
    } else {
        do {
            ParamKey key;
            key.time = in.Number();
            key.values = ReadValues(in, p.list);
            // Equal times are refused as well: "@10 1 @10 2" fails. The first key may have any
            // time, even a negative one.
            if (!p.keys.empty() && !(key.time > p.keys.back().time))
                throw LineFailure{"key times of " + QuotedShort(name) + " must increase"};
            // Comparing with the first key is enough, since each key kept so far has matched it.
            if (!p.keys.empty() && !SameShape(key, p.keys.front()))
                throw LineFailure{"keys of " + QuotedShort(name) + " differ in their values"};
            p.keys.push_back(std::move(key));
        } while (in.Accept('@'));
    }
    if (!in.AtEnd())
        throw LineFailure{"unexpected text after the value of " + QuotedShort(name)};
    return p;
}

// Bytes a scene line may hold outside strings: printable ASCII and blanks.
void CheckBytes(std::string_view line)
{
    bool inString = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        // Steps over the escaped byte, so that \" does not end the string. QuotedText later
        // refuses any escape but a quote or a backslash.
        if (inString && c == '\\') {
            ++i;
            continue;
        }
        if (c == '"')
            inString = !inString;
        const bool control = c < 0x20 && c != '\t' && c != '\r';
        // Bytes from 0x7f up pass inside strings, which lets a path hold UTF-8, but not in
        // comments. Byte 0xc3 outside a string is reported from its two halves, 'c' and '3'.
        if (control || (!inString && c >= 0x7f)) {
            static const char hex[] = "0123456789abcdef";
            throw LineFailure{std::string("unexpected byte 0x") + hex[c >> 4] + hex[c & 15]};
        }
    }
}

// Holds what must last from one line to the next: whether a plug-in block is open and which
// statements were seen. While open is set, the last element of scene.instances is the block's
// instance, as only TopLevel appends there.
class SceneParser {
public:
    explicit SceneParser(SceneDescription& scene) : scene(scene) {}

    void Line(std::string_view text, int line)
    {
        CheckBytes(text);
        LineReader in(text);
        // Blank and comment lines stop here, inside a block as well as outside.
        if (in.AtEnd())
            return;
        const std::string word = in.Word();
        if (open)
            InsideBlock(in, word, line);
        else
            TopLevel(in, word, line);
        // Catches what a statement did not read, such as the 7 in "image 640 480 7".
        if (!in.AtEnd())
            throw LineFailure{"unexpected text after " + QuotedShort(word)};
    }

    // The line of a block left open, or 0.
    int OpenBlockLine() const { return open ? scene.instances.back().line : 0; }

private:
    void TopLevel(LineReader& in, const std::string& word, int line)
    {
        RefuseRepeat(word, line);
        if (word == "image") {
            scene.width = in.Integer("width");
            scene.height = in.Integer("height");
            if (scene.width < 1 || scene.height < 1 || scene.width > kMaxImageSide || scene.height > kMaxImageSide)
                throw LineFailure{"image size out of range"};
        } else if (word == "camera") {
            CameraDecl& c = scene.camera;
            double n[7];
            // Three numbers of position, three of target, then the field of view. If anything
            // follows, all three numbers of the up direction are required.
            for (double& number : n)
                number = in.Number();
            c.position = DVector(n[0], n[1], n[2]);
            c.target = DVector(n[3], n[4], n[5]);
            c.fieldOfView = n[6];
            if (!in.AtEnd()) {
                double up[3];
                for (double& number : up)
                    number = in.Number();
                c.up = DVector(up[0], up[1], up[2]);
            }
            if (!(c.fieldOfView > 0.0 && c.fieldOfView < 180.0))
                throw LineFailure{"camera field of view out of range"};
            CheckCameraPlace(c);
        } else if (word == "frames") {
            scene.firstFrame = in.Integer("first frame");
            scene.lastFrame = in.Integer("last frame");
            if (scene.firstFrame < 0)
                throw LineFailure{"frame numbers start at 0"};
            // The last frame is included: "0 99999" is 100000 frames and passes, "0 100000" is one
            // too many.
            if (scene.lastFrame < scene.firstFrame || int64_t(scene.lastFrame) - scene.firstFrame >= kMaxFrameCount)
                throw LineFailure{"frame range out of order or too long"};
        } else if (word == "subdivs") {
            scene.subdivs = in.Integer("subdivisions");
            if (scene.subdivs < 1 || scene.subdivs > kMaxSubdivs)
                throw LineFailure{"subdivs out of range (1 to " + std::to_string(kMaxSubdivs) + ")"};
        } else if (word == "background") {
            scene.background = ReadColour(in, "background");
        } else if (word == "ambient") {
            scene.ambient = ReadColour(in, "ambient");
        } else if (word == "light") {
            scene.lights.push_back(ReadLight(in));
        } else if (word == "channels") {
            ReadChannels(in);
        } else if (word == "node") {
            NodeDecl node;
            // The name is not looked up here, so a node line may come before the plugin line it
            // refers to.
            node.geometry = in.Name("the instance name of a geometry");
            node.line = line;
            if (in.Word() != "transform")
                throw LineFailure{"expected transform(...) after the node's geometry"};
            in.Expect('(', "'(' after transform");
            for (double& number : node.transform) {
                number = in.Number();
                // The renderer places the node's geometry in floats.
                if (!std::isfinite(float(number)))
                    throw LineFailure{"node transform out of range"};
            }
            in.Expect(')', "')' after the 12 numbers of a transform");
            node.colour = ReadColour(in, "node");
            if (!in.AtEnd())
                node.ior = ReadDielectric(in);
            scene.nodes.push_back(std::move(node));
        } else if (word == "plugin") {
            InstanceDecl instance;
            instance.type = in.Name("a plug-in type");
            instance.name = in.Name("an instance name");
            instance.line = line;
            // Names must differ even between types, because a reference such as &cache carries
            // only the name.
            for (const InstanceDecl& other : scene.instances)
                if (other.name == instance.name)
                    throw LineFailure{"instance " + QuotedShort(instance.name) + " declared twice"};
            scene.instances.push_back(std::move(instance));
            // Later lines go to this instance until "end".
            open = true;
        } else {
            throw LineFailure{"unknown statement " + QuotedShort(word)};
        }
    }

    // A second image, camera, frames, channels, subdivs or background line
    // would silently win over the first.
    void RefuseRepeat(const std::string& word, int line)
    {
        if (word != "image" && word != "camera" && word != "frames" && word != "channels" && word != "subdivs" &&
            word != "background" && word != "ambient")
            return;
        // emplace leaves an existing entry alone, so at->second is the line of the first use,
        // which the message names.
        auto [at, first] = seen.emplace(word, line);
        if (!first)
            throw LineFailure{word + " given twice (first at line " + std::to_string(at->second) + ")"};
    }

    // The renderer traces in floats: the camera must have a direction there.
    static void CheckCameraPlace(const CameraDecl& c)
    {
        // Points that differ as doubles can meet as floats: 100000000 and 100000001 round to the
        // same float, which gives distance 0 and is refused.
        const Vector position = c.position.ToFloat(), target = c.target.ToFloat();
        for (float v : {position.x, position.y, position.z, target.x, target.y, target.z})
            if (!std::isfinite(v))
                throw LineFailure{"camera position or target out of range"};
        const float distance = (target - position).Length();
        if (!(distance > 1e-12f) || !std::isfinite(distance))
            throw LineFailure{"camera looks at its own position"};
        const float up = c.up.ToFloat().Length();
        if (!(up > 1e-12f) || !std::isfinite(up))
            throw LineFailure{"camera up direction has no length"};
    }

    // "dielectric" and the index of refraction, at least 1.
    static float ReadDielectric(LineReader& in)
    {
        if (in.Word() != "dielectric")
            throw LineFailure{"expected dielectric and an index of refraction after the node's colour"};
        const double ior = in.Number();
        // The lower limit also keeps a dielectric apart from the 0 that marks a diffuse surface in
        // NodeDecl.
        if (!(ior >= 1.0 && ior <= 10.0))
            throw LineFailure{"index of refraction out of range (1 to 10)"};
        return float(ior);
    }

    // Checked after narrowing, since a number like 1e39 is finite as a double but not as a float.
    // Values above 1 are allowed.
    static Color ReadColour(LineReader& in, const std::string& what)
    {
        double n[3];
        for (double& number : n)
            number = in.Number();
        const Color c(static_cast<float>(n[0]), static_cast<float>(n[1]), static_cast<float>(n[2]));
        for (float v : {c.r, c.g, c.b})
            if (!(v >= 0.0f) || !std::isfinite(v))
                throw LineFailure{what + " colour must be finite and not negative"};
        return c;
    }

    static LightDecl ReadLight(LineReader& in)
    {
        LightDecl light;
        double n[7];
        for (double& number : n)
            number = in.Number();
        // Signs are tested on the doubles and size on the floats below, where a large number can
        // become infinite.
        if (n[3] < 0 || n[4] < 0 || n[5] < 0 || n[6] < 0)
            throw LineFailure{"light colour and intensity must not be negative"};
        light.position = DVector(n[0], n[1], n[2]);
        light.color = Color(float(n[3]), float(n[4]), float(n[5]));
        light.intensity = float(n[6]);
        if (!std::isfinite(light.intensity) || !std::isfinite(light.color.r) || !std::isfinite(light.color.g) ||
            !std::isfinite(light.color.b))
            throw LineFailure{"light colour or intensity too large"};
        return light;
    }

    void ReadChannels(LineReader& in)
    {
        // The body runs first, so "channels" with no id fails in Integer.
        do {
            const int id = in.Integer("channel id");
            if (id < 0)
                throw LineFailure{"a channel id is not negative"};
            for (int32_t other : scene.channels)
                if (other == id)
                    throw LineFailure{"channel " + std::to_string(id) + " listed twice"};
            scene.channels.push_back(id);
        } while (!in.AtEnd());
    }

    void InsideBlock(LineReader& in, const std::string& word, int line)
    {
        // Tested before the names, so no parameter can be called "end". Top-level words have no
        // meaning here: "image = 3" sets a parameter named image.
        if (word == "end") {
            open = false;
            return;
        }
        if (!LineReader::IsName(word))
            throw LineFailure{"expected a parameter name"};
        in.Expect('=', "'=' after the parameter name");
        InstanceDecl& instance = scene.instances.back();
        for (const ParameterDecl& p : instance.parameters)
            if (p.name == word)
                throw LineFailure{"parameter " + QuotedShort(word) + " set twice"};
        instance.parameters.push_back(ReadParameter(in, word, line));
    }

    SceneDescription& scene;
    bool open = false;
    std::map<std::string, int> seen;  // the top-level statements given once, at their line
};

}  // namespace

// Replaces whatever scene held. On false, scene keeps the part read before the fault and should
// not be used as a whole scene.
bool ParseScene(std::string_view text, SceneDescription& scene, SceneError& error)
{
    scene = SceneDescription();
    SceneParser parser(scene);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);  // a UTF-8 byte-order mark, as some editors write
    if (!ReadLines(text, [&](std::string_view line, int number) { parser.Line(line, number); }, error.line,
                   error.message))
        return false;
    // Only the end of the text shows that an "end" is lacking; the error points to the plugin line
    // that opened the block.
    if (int open = parser.OpenBlockLine()) {
        error = {open, "plug-in block " + QuotedShort(scene.instances.back().name) + " has no end"};
        return false;
    }
    return true;
}

}  // namespace GlimraUtils
