/*
 * Runs a text of scene actions in the host, one line after another. Run cuts the text into lines,
 * RunLine splits a line into words, and RunAction picks the handler by the first word; queued
 * messages are then pumped, so the next action finds them handled. Handlers report trouble by
 * throwing ActionFailure, which RunLine turns into a message and Run prefixes with file and line
 * number before it stops. Between lines the runner keeps the object under edit, the last pick, the
 * viewport and the preview.
 */
#include "platform/maxsdk/host/ActionFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

#include "foundation/ReadRegularFile.h"
#include "platform/maxsdk/host/ControlActions.h"
#include "platform/maxsdk/host/ObjMesh.h"
#include "platform/maxsdk/host/PFSource.h"
#include "platform/maxsdk/host/RenderSequence.h"
#include "platform/maxsdk/host/StopSignals.h"
#include "platform/maxsdk/sdk/GenLight.h"
#include "platform/maxsdk/sdk/Hold.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/PickMode.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/SimulationHook.h"
#include "platform/maxsdk/sdk/TriObject.h"
#include "platform/maxsdk/sdk/Units.h"
#include "platform/win/WideText.h"
#include "platform/win/dialogs/FileDialog.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/win/gui/MessageQueue.h"
#include "platform/win/gui/Window.h"

namespace {

// Has no base class, so a handler for std::exception does not catch it; RunLine catches it by
// name. Code that calls these helpers from elsewhere must do the same.
struct ActionFailure {
    std::string message;
};

[[noreturn]] void Fail(const std::string& message) { throw ActionFailure{message}; }

// Decodes UTF-8 into one wchar_t for each character. Characters above U+FFFF fit only where
// wchar_t has 32 bits, as on Linux.
std::wstring Widen(const std::string& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // lead. The next test makes sure the last of them lies inside the text before it is read.
        int extra = byte < 0x80 ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : -1;
        if (extra < 0 || (extra > 0 && i + extra >= text.size()))
            Fail("a name is not UTF-8");
        // The mask strips the length bits from the lead byte: 0x1F for one extra byte, 0x0F for
        // two, 0x07 for three. For C3 A9 that leaves 3, and (3 << 6) | 0x29 is 0xE9.
        uint32_t c = extra == 0 ? byte : byte & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                Fail("a name is not UTF-8");
            c = (c << 6) | (next & 0x3F);
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

// from_chars ignores the locale and takes no leading space or plus sign. The whole word must be
// used up, so "12x", an empty word, or "1.5" for an int all fail.
template <class T>
T Number(const std::string& word, const char* what)
{
    T value{};
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size())
        Fail(std::string("not ") + what + ": " + word);
    return value;
}

float FiniteFloat(const std::string& word)
{
    float value = Number<float>(word, "a number");
    // from_chars also accepts "inf" and "nan", which must not reach the scene.
    if (!std::isfinite(value))
        Fail("not a finite number: " + word);
    return value;
}

// The count includes the action word itself: "rename NODE NEW" needs 3.
void NeedWords(const std::vector<std::string>& words, size_t count, const char* usage)
{
    if (words.size() != count)
        Fail(std::string("usage: ") + usage);
}

// Throws instead of returning null, so callers use the result without a check.
INode* NodeNamed(Interface& core, const std::string& name)
{
    INode* node = core.GetINodeByName(Widen(name));
    if (!node)
        Fail("no node named " + name);
    return node;
}

// A parameter named NODE.param: its block and id.
struct NamedParam {
    IParamBlock2* block = nullptr;
    ParamID id = 0;
    ParamType2 type = TYPE_FLOAT;
};

NamedParam ParamNamed(Interface& core, const std::string& word)
{
    // The last dot divides the word, so a node's name may contain dots but a parameter's may not:
    // "Box.01.width" is width of the node "Box.01".
    size_t dot = word.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == word.size())
        Fail("not NODE.param: " + word);
    INode* node = NodeNamed(core, word.substr(0, dot));
    Object* object = node->GetObjectRef();
    std::wstring name = Widen(word.substr(dot + 1));
    // The first block that knows the name wins. A node without an object skips the loop and ends
    // in the failure below.
    for (int b = 0; object && b < object->NumParamBlocks(); ++b) {
        IParamBlock2* block = object->GetParamBlock(b);
        int index = block ? block->GetDesc()->NameToIndex(name) : -1;
        if (index >= 0) {
            const ParamDef& def = block->GetDesc()->ParamAt(index);
            return {block, def.id, def.type};
        }
    }
    Fail("node " + word.substr(0, dot) + " has no parameter " + word.substr(dot + 1));
}

// The brackets are optional, but spaces after the commas are not allowed, since Number refuses
// them.
Point3 PointWord(const std::string& word)
{
    std::string text = word;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    float xyz[3];
    size_t start = 0;
    for (int k = 0; k < 3; ++k) {
        // The third number takes all that is left, so "1,2,3,4" fails on "3,4" instead of losing
        // the 4 unnoticed.
        size_t end = k < 2 ? text.find(',', start) : text.size();
        if (end == std::string::npos)
            Fail("not a point [x,y,z]: " + word);
        xyz[k] = FiniteFloat(text.substr(start, end - start));
        start = end + 1;
    }
    return {xyz[0], xyz[1], xyz[2]};
}

int BoolWord(const std::string& word)
{
    if (word == "true" || word == "1")
        return 1;
    if (word == "false" || word == "0")
        return 0;
    Fail("not true or false: " + word);
}

// The time of an optional "at FRAME" from words[from].
TimeValue AtFrame(const std::vector<std::string>& words, size_t from, TimeValue otherwise, bool& given)
{
    // Either nothing follows, or exactly two words do. In "move Box 1 2 3 at 10" from is 5 and the
    // size is 7, so given becomes true, and callers that set values then make a key.
    given = words.size() == from + 2;
    if (words.size() != from && !(given && words[from] == "at"))
        Fail("usage: ... [at FRAME]");
    if (!given)
        return otherwise;
    int frame = Number<int>(words[from + 1], "a frame");
    if (frame < -1000000 || frame > 1000000)
        Fail("frame out of range: " + words[from + 1]);
    return frame * Interface::GetTicksPerFrame();
}

// The node's transform set at t, keyed when keyed or the host animates.
void SetTransform(INode* node, TimeValue t, bool keyed, const Matrix3& transform)
{
    // Animate mode belongs to the whole host. It is put back straight after the change, or a later
    // action without "at" would set keys too.
    bool animating = GetAnimateMode();
    SetAnimateMode(keyed || animating);
    node->SetNodeTM(t, transform);
    SetAnimateMode(animating);
}

// The turn by Euler angles in degrees, about x, then y, then z: its rows
// are where the unit axes go.
Matrix3 EulerTurn(const float degrees[3])
{
    constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
    const double a = degrees[0] * kRadiansPerDegree, b = degrees[1] * kRadiansPerDegree,
                 c = degrees[2] * kRadiansPerDegree;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    auto row = [](double x, double y, double z) { return Point3(float(x), float(y), float(z)); };
    Matrix3 turn;
    // Worked in double and narrowed at the end. For 90 degrees about z alone, row 0 comes out as
    // (0, 1, 0) and row 1 as (-1, 0, 0), up to rounding: x goes to y, and y to minus x.
    turn.SetRow(0, row(cc * cb, sc * cb, -sb));
    turn.SetRow(1, row(cc * sb * sa - sc * ca, sc * sb * sa + cc * ca, cb * sa));
    turn.SetRow(2, row(cc * sb * ca + sc * sa, sc * sb * ca - cc * sa, cb * ca));
    return turn;
}

// The words the units action takes; they must match exactly, case included.
const std::pair<const char*, int> kUnitNames[] = {
    {"inches", UNITS_INCHES},           {"feet", UNITS_FEET},     {"miles", UNITS_MILES},
    {"millimetres", UNITS_MILLIMETERS}, {"centimetres", UNITS_CENTIMETERS}, {"metres", UNITS_METERS},
    {"kilometres", UNITS_KILOMETERS}};

// Returns false when the block refuses the value and also for a type without a case here, such as
// a node table, which the add action fills. A word that cannot be read throws instead.
bool SetParam(Interface& core, const NamedParam& param, const std::string& word, TimeValue t)
{
    switch (param.type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        return param.block->SetValue(param.id, t, FiniteFloat(word));
    case TYPE_INT:
        return param.block->SetValue(param.id, t, Number<int>(word, "an integer"));
    case TYPE_BOOL:
        return param.block->SetValue(param.id, t, BoolWord(word));
    case TYPE_POINT3:
        return param.block->SetValue(param.id, t, PointWord(word));
    case TYPE_STRING:
    case TYPE_FILENAME:
        return param.block->SetValue(param.id, t, Widen(word));
    case TYPE_INODE:
        // The word "undefined" clears the reference, so it is not looked up as a node's name.
        return param.block->SetValue(param.id, t, word == "undefined" ? nullptr : NodeNamed(core, word));
    }
    return false;
}

bool Near(float a, float b) { return std::fabs(a - b) <= 1e-5f * std::max(1.0f, std::fabs(b)); }

// The parameter's value at t as the action file writes it.
std::string ParamText(const NamedParam& param, TimeValue t)
{
    // A new stream prints six significant digits, enough for a message but not for an exact copy
    // of the value. A type without a case gives empty text.
    std::ostringstream out;
    switch (param.type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        out << param.block->GetFloat(param.id, t);
        break;
    case TYPE_INT:
        out << param.block->GetInt(param.id, t);
        break;
    case TYPE_BOOL:
        out << (param.block->GetInt(param.id, t) ? "true" : "false");
        break;
    case TYPE_POINT3: {
        Point3 p = param.block->GetPoint3(param.id, t);
        out << '[' << p.x << ',' << p.y << ',' << p.z << ']';
        break;
    }
    case TYPE_STRING:
    case TYPE_FILENAME:
        out << win::WideToUtf8(param.block->GetStr(param.id, t));
        break;
    case TYPE_INODE: {
        INode* node = param.block->GetINode(param.id, t);
        out << (node ? win::WideToUtf8(node->GetName()) : "undefined");
        break;
    }
    }
    return out.str();
}

// Reads the word by the same rules as SetParam, so a malformed expectation throws and does not
// merely count as a mismatch.
bool ParamIs(Interface& core, const NamedParam& param, const std::string& word, TimeValue t)
{
    switch (param.type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        return Near(param.block->GetFloat(param.id, t), FiniteFloat(word));
    case TYPE_INT:
        return param.block->GetInt(param.id, t) == Number<int>(word, "an integer");
    case TYPE_BOOL:
        // Compares truth, not numbers: a stored 2 matches "true".
        return (param.block->GetInt(param.id, t) != 0) == (BoolWord(word) != 0);
    case TYPE_POINT3: {
        Point3 p = param.block->GetPoint3(param.id, t), q = PointWord(word);
        return Near(p.x, q.x) && Near(p.y, q.y) && Near(p.z, q.z);
    }
    case TYPE_STRING:
    case TYPE_FILENAME:
        return param.block->GetStr(param.id, t) == Widen(word);
    case TYPE_INODE:
        return param.block->GetINode(param.id, t) == (word == "undefined" ? nullptr : NodeNamed(core, word));
    }
    return false;
}

// Boxes gathered by earlier "expect message" lines and not yet matched, oldest first. They outlive
// a single line because one look can bring in several.
std::vector<MessageBoxes::Shown>& UnexpectedBoxes()
{
    static std::vector<MessageBoxes::Shown> boxes;
    return boxes;
}

void DumpNode(std::ostream& out, INode* node, int depth, TimeValue t)
{
    Point3 at = node->GetNodeTM(t).GetTrans();
    Object* object = node->GetObjectRef();
    out << std::string(2 * depth, ' ') << win::WideToUtf8(node->GetName()) << " handle " << node->GetHandle();
    // Class ids print in hex. std::hex stays set on a stream, so std::dec must follow, or the
    // handles and reports written later would come out in hex as well.
    if (object)
        out << " class 0x" << std::hex << object->ClassID().PartA() << " 0x" << object->ClassID().PartB()
            << std::dec;
    out << " at " << at.x << ' ' << at.y << ' ' << at.z << (node->Selected() ? " selected" : "") << '\n';
    // Children follow directly under their parent, two more spaces in.
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        DumpNode(out, node->GetChildNode(i), depth + 1, t);
}

// The length of the UTF-8 character at `at`; 0 for a control byte or a byte
// that starts no character, so a binary file is named, not echoed.
size_t TextCharacterLength(std::string_view line, size_t at)
{
    const auto byte = static_cast<unsigned char>(line[at]);
    if (byte == '\t' || (byte >= 0x20 && byte < 0x7F))
        return 1;
    // The bounds leave out C0 and C1, which could only start an overlong form, and F5 upwards,
    // which would pass U+10FFFF.
    const size_t length = byte >= 0xC2 && byte < 0xE0   ? 2
                          : byte >= 0xE0 && byte < 0xF0 ? 3
                          : byte >= 0xF0 && byte < 0xF5 ? 4
                                                        : 0;
    // A character cut off by the end of the line counts as no text.
    if (length == 0 || at + length > line.size())
        return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(line[at + k]) & 0xC0) != 0x80)
            return 0;
    return length;
}

// The column counts bytes from 1, not characters: a 0x01 after "ab" is at column 3, but after one
// two-byte letter it is also at column 3.
bool IsTextLine(std::string_view line, std::string& error)
{
    for (size_t at = 0; at < line.size();) {
        const size_t length = TextCharacterLength(line, at);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(line[at]));
            error = std::string("not a line of text: byte ") + hex + " at column " + std::to_string(at + 1);
            return false;
        }
        at += length;
    }
    return true;
}

}  // namespace

// Splits at spaces and tabs. The line set "My Box.width" 5 # wide gives three words: set, My
// Box.width and 5. A line that is blank or only a comment succeeds with no words, and the text
// check covers comments too.
bool SplitActionLine(std::string_view line, std::vector<std::string>& words, std::string& error)
{
    words.clear();
    if (!IsTextLine(line, error))
        return false;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            // Quotes and # are looked for only where a word would begin, so Box#1 stays one word
            // and a quote inside a word is an ordinary character.
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // There is no escape, so a quoted word cannot contain a quote. An empty pair gives an
            // empty word, which "expect file" uses.
            size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos) {
                error = "unterminated quote";
                return false;
            }
            words.emplace_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // An unquoted word ends only at a space or tab.
            size_t end = line.find_first_of(" \t", i);
            end = end == std::string_view::npos ? line.size() : end;
            words.emplace_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Stops at the first line that fails; the actions before it keep their effect.
bool ActionRunner::Run(std::string_view text, const std::string& file, std::string& error)
{
    std::error_code failed;
    // With the error code, absolute reports failure without throwing. folder_ is then empty, and
    // relative paths are taken from the working directory.
    folder_ = std::filesystem::absolute(file, failed).parent_path().string();
    stem_ = std::filesystem::path(file).stem().string();
    int number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line needs no newline.
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, end - start);
        // Files with Windows line ends carry a carriage return, which the text check would refuse
        // as a control byte.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        ++number;
        // Moved on before the line runs; after a last line without a newline this lies past the
        // end and stops the loop.
        start = end + 1;
        std::string reason;
        // Looked at between lines, so an action under way is not cut short here; Wait and Render
        // check for themselves.
        if (StopSignal() != 0) {
            error = file + ":" + std::to_string(number) + ": " + StopReason(StopSignal());
            return false;
        }
        if (!RunLine(line, reason)) {
            error = file + ":" + std::to_string(number) + ": " + reason;
            return false;
        }
    }
    return true;
}

// Clears no state on failure. Exceptions other than ActionFailure pass through to the caller of
// Run.
bool ActionRunner::RunLine(std::string_view line, std::string& error)
{
    std::vector<std::string> words;
    try {
        if (!SplitActionLine(line, words, error))
            Fail(error);
        if (!words.empty())
            RunAction(words);
        // Blank lines pump as well; a failed action skips this.
        PumpMessages();
    } catch (const ActionFailure& failure) {
        error = failure.message;
        return false;
    }
    return true;
}

// Needs at least one word, which RunLine checks. Each branch tests its word count before it reads
// past words[0].
void ActionRunner::RunAction(const std::vector<std::string>& words)
{
    const std::string& action = words[0];
    if (action == "create") {
        NeedWords(words, 3, "create CLASS NAME");
        ClassDesc* desc = core_.GetClassDirectory().FindClassByName(Widen(words[1]));
        if (!desc)
            Fail("unknown class " + words[1]);
        if (core_.GetINodeByName(Widen(words[2])))
            Fail("a node named " + words[2] + " exists");
        auto* made = static_cast<Animatable*>(desc->Create(0));
        if (!made)
            Fail("class " + words[1] + " makes no object");
        // A plug-in class may make something other than a scene object. Such a thing has no node
        // to own it, so it is freed here before the failure is thrown.
        auto* object = dynamic_cast<Object*>(made);
        if (!object) {
            made->DeleteThis();
            Fail("class " + words[1] + " makes no scene object");
        }
        AddNode(object, words[2]);
    } else if (action == "mesh") {
        MakeMeshNode(words);
    } else if (action == "omni") {
        MakeOmniNode(words);
    } else if (action == "export") {
        ExportMesh(words);
    } else if (action == "rename") {
        NeedWords(words, 3, "rename NODE NEW");
        INode* node = NodeNamed(core_, words[1]);
        if (core_.GetINodeByName(Widen(words[2])))
            Fail("a node named " + words[2] + " exists");
        // The old name is copied before SetName replaces it. The notification carries bare
        // pointers into these two strings, so they are good only while the broadcast runs.
        const std::wstring oldName = node->GetName(), newName = Widen(words[2]);
        node->SetName(newName);
        NameChange change{oldName.c_str(), newName.c_str()};
        BroadcastNotification(NOTIFY_NODE_RENAMED, &change);
    } else if (action == "select") {
        // All names are looked up before the selection is cleared, so a misspelt one leaves it as
        // it was. Without names the action just clears the selection.
        std::vector<INode*> chosen;
        for (size_t i = 1; i < words.size(); ++i)
            chosen.push_back(NodeNamed(core_, words[i]));
        core_.ClearSelection();
        for (INode* node : chosen)
            node->SetSelected(1);
    } else if (action == "prop") {
        NeedWords(words, 4, "prop NODE KEY VALUE");
        NodeNamed(core_, words[1])->SetUserPropString(words[2], words[3]);
    } else if (action == "move") {
        if (words.size() != 5 && words.size() != 7)
            Fail("usage: move NODE X Y Z [at FRAME]");
        INode* node = NodeNamed(core_, words[1]);
        bool keyed = false;
        TimeValue t = AtFrame(words, 5, core_.GetTime(), keyed);
        // Starts from the node's transform at that time and replaces only the position, so turn
        // and scale survive the move.
        Matrix3 transform = node->GetNodeTM(t);
        transform.SetTrans({FiniteFloat(words[2]), FiniteFloat(words[3]), FiniteFloat(words[4])});
        SetTransform(node, t, keyed, transform);
    } else if (action == "rotate" || action == "scale") {
        SetTransformPart(words);
    } else if (action == "add") {
        NeedWords(words, 3, "add NODE.param NODE");
        NamedParam param = ParamNamed(core_, words[1]);
        if (param.type != TYPE_INODE_TAB)
            Fail(words[1] + " is no node table");
        if (!param.block->Append(param.id, NodeNamed(core_, words[2])))
            Fail("the parameter refused " + words[2]);
    } else if (action == "pf") {
        NeedWords(words, 4, "pf SYSTEM FIRST LAST");
        const int first = Number<int>(words[2], "a frame"), last = Number<int>(words[3], "a frame");
        // Together the three tests hold both ends within a million frames of 0; a single frame,
        // FIRST equal to LAST, is allowed.
        if (first < -1000000 || last > 1000000 || last < first)
            Fail("not a range of frames: " + words[2] + " " + words[3]);
        std::string error;
        if (!RunParticleFlow(*NodeNamed(core_, words[1]), first, last, out_, error))
            Fail(error);
    } else if (action == "time") {
        NeedWords(words, 2, "time FRAME");
        int frame = Number<int>(words[1], "a frame");
        if (frame < -1000000 || frame > 1000000)
            Fail("frame out of range: " + words[1]);
        // The host counts time in ticks: at 160 ticks a frame, frame 10 is 1600.
        core_.SetTime(frame * Interface::GetTicksPerFrame());
    } else if (action == "fps") {
        NeedWords(words, 2, "fps RATE");
        if (!Interface::SetFrameRate(Number<int>(words[1], "a frame rate")))
            Fail("a frame rate that divides " + std::to_string(TIME_TICKSPERSEC) + " ticks: " + words[1]);
    } else if (action == "range") {
        NeedWords(words, 3, "range FIRST LAST");
        const int first = Number<int>(words[1], "a frame"), last = Number<int>(words[2], "a frame");
        if (first < -1000000 || last > 1000000 || last < first)
            Fail("not a range of frames: " + words[1] + " " + words[2]);
        const int ticks = Interface::GetTicksPerFrame();
        core_.SetAnimRange(Interval(first * ticks, last * ticks));
    } else if (action == "units") {
        SetUnits(words);
    } else if (action == "answer") {
        Answer(words);
    } else if (action == "reset" || action == "new") {
        NeedWords(words, 1, "reset | new");
        // The edit is closed while its object still exists; otherwise edited_ would point at an
        // object the reset has removed. The notification also goes out before the reset, so
        // listeners still find the old scene.
        Edit(nullptr);
        BroadcastNotification(action == "reset" ? NOTIFY_SYSTEM_PRE_RESET : NOTIFY_SYSTEM_PRE_NEW);
        core_.ResetScene();
    } else if (action == "set") {
        if (words.size() != 3 && words.size() != 5)
            Fail("usage: set NODE.param VALUE [at FRAME]");
        NamedParam param = ParamNamed(core_, words[1]);
        bool keyed = false;
        TimeValue t = AtFrame(words, 3, core_.GetTime(), keyed);
        bool animating = GetAnimateMode();
        SetAnimateMode(keyed || animating);
        bool taken = false;
        // SetParam throws on a word it cannot read. Animate mode is put back on that path too
        // before the failure goes on to RunLine.
        try {
            taken = SetParam(core_, param, words[2], t);
        } catch (...) {
            SetAnimateMode(animating);
            throw;
        }
        SetAnimateMode(animating);
        if (!taken)
            Fail("the parameter refused " + words[2]);
    } else if (action == "save") {
        NeedWords(words, 2, "save FILE");
        if (!core_.SaveToFile(BesideActionFile(words[1])))
            Fail(core_.LastFileError());
    } else if (action == "open") {
        NeedWords(words, 2, "open FILE");
        // As for reset, the object under edit goes with the old scene. The edit stays closed even
        // when the load fails.
        Edit(nullptr);
        if (!core_.LoadFromFile(BesideActionFile(words[1])))
            Fail(core_.LastFileError());
    } else if (action == "edit") {
        NeedWords(words, 2, "edit NODE");
        // The cast gives null both for a node without an object and for an object of another kind.
        auto* object = dynamic_cast<SimpleObject2*>(NodeNamed(core_, words[1])->GetObjectRef());
        if (!object)
            Fail("node " + words[1] + " has nothing to edit");
        Edit(object);
    } else if (action == "command") {
        Command(words);
    } else if (action == "wait") {
        Wait(words);
    } else if (action == "expect") {
        Expect(words);
    } else if (action == "dump") {
        NeedWords(words, 1, "dump");
        Dump();
    } else if (action == "pick") {
        PickAction(words);
    } else if (action == "viewport" || action == "snapshot") {
        ViewportAction(words);
    } else if (IsControlAction(action)) {
        std::string error;
        // The control actions get the path rule as a function, so their relative files also lie
        // beside the action file.
        if (!RunControlAction(core_, words, [this](const std::string& path) { return BesideActionFile(path); },
                              error))
            Fail(error);
    } else if (action == "render") {
        Render(words);
    } else if (action == "background") {
        NeedWords(words, 4, "background R G B");
        core_.SetBackGround(GlimraUtils::Color(FiniteFloat(words[1]), FiniteFloat(words[2]), FiniteFloat(words[3])));
    } else if (action == "preview") {
        PreviewAction(words);
    } else {
        Fail("unknown action " + action);
    }
}

// Gives the edited object its EndEditParams while it still exists, so the runner must go before
// the scene is reset.
ActionRunner::~ActionRunner() { Edit(nullptr); }

// As the user's creation: one undoable operation.
void ActionRunner::AddNode(Object* object, const std::string& name)
{
    // Whatever is recorded between Begin and Accept becomes one undo step. The notification is
    // sent inside the pair, so changes its listeners record belong to the same step.
    theHold.Begin();
    INode* node = core_.CreateObjectNode(object, Widen(name));
    BroadcastNotification(NOTIFY_SCENE_ADDED_NODE, node);
    theHold.Accept("Create");
}

void ActionRunner::MakeMeshNode(const std::vector<std::string>& words)
{
    NeedWords(words, 3, "mesh NAME FILE.obj");
    // The name is checked before the file is read, so a clash cannot leave a mesh object without a
    // node to own it.
    if (core_.GetINodeByName(Widen(words[1])))
        Fail("a node named " + words[1] + " exists");
    std::string error;
    TriObject* object = ReadObjMeshObject(BesideActionFile(words[2]), error);
    if (!object)
        Fail(error);
    AddNode(object, words[1]);
}

// A standard omni light with shadows; decay 0 none, 1 inverse, 2 inverse
// square beyond the radius.
void ActionRunner::MakeOmniNode(const std::vector<std::string>& words)
{
    NeedWords(words, 8, "omni NAME R G B MULTIPLIER DECAY RADIUS");
    if (core_.GetINodeByName(Widen(words[1])))
        Fail("a node named " + words[1] + " exists");
    const int decay = Number<int>(words[6], "a decay");
    // Relies on the three decay constants being consecutive, with DECAY_NONE the lowest.
    if (decay < DECAY_NONE || decay > DECAY_INVSQ)
        Fail("decay out of range: " + words[6]);
    GenLight* light = core_.CreateLightObject(OMNI_LIGHT);
    if (!light)
        Fail("no omni light");
    // Colour, intensity and radius are set at time 0, whatever the current time is.
    light->SetRGBColor(0, Point3(FiniteFloat(words[2]), FiniteFloat(words[3]), FiniteFloat(words[4])));
    light->SetIntensity(0, FiniteFloat(words[5]));
    light->SetDecayType(decay);
    light->SetDecayRadius(0, FiniteFloat(words[7]));
    light->SetShadow(1);
    AddNode(light, words[1]);
}

// The node's object evaluated at the time as the host's triangle mesh.
void ActionRunner::ExportMesh(const std::vector<std::string>& words)
{
    if (words.size() != 3 && words.size() != 5)
        Fail("usage: export NODE FILE.obj [at FRAME]");
    INode* node = NodeNamed(core_, words[1]);
    bool given = false;
    const TimeValue t = AtFrame(words, 3, core_.GetTime(), given);
    Object* object = node->GetObjectRef();
    if (!object || !object->CanConvertToType(triObjectClassID))
        Fail(words[1] + " has no mesh");
    // The conversion may hand back the node's own object or make a new one; only the new one is
    // this method's to free.
    Object* converted = object->ConvertToType(t, triObjectClassID);
    auto* tri = dynamic_cast<TriObject*>(converted);
    if (!tri)
        Fail(words[1] + " has no mesh");
    std::string error;
    // The outcome is kept until the converted object is freed, because Fail throws and would skip
    // the clean-up.
    const bool written = WriteObjMesh(tri->GetMesh(), BesideActionFile(words[2]), error);
    if (converted != object)
        converted->DeleteThis();
    if (!written)
        Fail(error);
}

// With the action file in /scenes, "out/a.obj" becomes /scenes/out/a.obj, while an absolute path
// stays as given. The folder is used instead of the working directory, so a scene runs the same
// from anywhere.
std::string ActionRunner::BesideActionFile(const std::string& path) const
{
    const std::filesystem::path file(path);
    return file.is_absolute() ? path : (std::filesystem::path(folder_) / file).string();
}

// The rows of a transform are the node's axes, each its scale long: a
// rotation keeps their lengths, a scale their directions.
void ActionRunner::SetTransformPart(const std::vector<std::string>& words)
{
    const bool rotating = words[0] == "rotate";
    if (words.size() != 5 && words.size() != 7)
        Fail("usage: " + words[0] + " NODE X Y Z [at FRAME]");
    INode* node = NodeNamed(core_, words[1]);
    float xyz[3];
    for (int k = 0; k < 3; ++k) {
        xyz[k] = FiniteFloat(words[size_t(k) + 2]);
        // Zero or less is refused: a zero would wipe out the axis direction that a later scale has
        // to keep.
        if (!rotating && !(xyz[k] > 0))
            Fail("not a scale above 0: " + words[size_t(k) + 2]);
    }
    bool keyed = false;
    TimeValue t = AtFrame(words, 5, core_.GetTime(), keyed);
    Matrix3 transform = node->GetNodeTM(t);
    const Matrix3 turn = rotating ? EulerTurn(xyz) : Matrix3();
    // The values replace the old rotation or scale and do not add to it. A row (0, 2, 0) scaled to
    // 3 becomes (0, 3, 0); turned to (1, 0, 0) it becomes (2, 0, 0). A row of length 0 has no
    // direction to keep, so scaling takes the default matrix's row instead. The fourth row, the
    // position, is left alone.
    for (int i = 0; i < 3; ++i) {
        const Point3 row = transform.GetRow(i);
        const float length = row.Length();
        if (rotating)
            transform.SetRow(i, turn.GetRow(i) * length);
        else
            transform.SetRow(i, length > 0 ? row * (xyz[i] / length) : turn.GetRow(i) * xyz[i]);
    }
    SetTransform(node, t, keyed, transform);
}

// Showing the object already shown changes nothing, as reselecting a node
// does not reopen its rollouts.
void ActionRunner::Edit(SimpleObject2* object)
{
    if (object == edited_)
        return;
    // edited_ changes before either object is called, so a call back into Edit sees the new state.
    // The old object is told what follows it and ends before the new one begins; null stands for
    // no object on either side.
    SimpleObject2* previous = edited_;
    edited_ = object;
    if (previous)
        previous->EndEditParams(&core_, 0, object);
    if (object)
        object->BeginEditParams(&core_, 0, previous);
}

// The next message box's button, or the next file dialog's path (a relative
// one beside the action file) or cancel.
void ActionRunner::Answer(const std::vector<std::string>& words)
{
    // Answers are queued, not applied at once, so the line must come before the action that opens
    // the box or dialog.
    if (words.size() >= 2 && words[1] == "file") {
        NeedWords(words, 3, "answer file PATH|cancel");
        // The bare word cancel is taken as the answer, not as a path; a file of that name can be
        // given as ./cancel.
        FileDialogs::QueueAnswer(words[2] == "cancel" ? std::nullopt
                                                      : std::optional<std::wstring>(Widen(BesideActionFile(words[2]))));
        return;
    }
    NeedWords(words, 2, "answer BUTTON");
    MessageBoxes::QueueAnswer(Number<int>(words[1], "a button"));
}

// The system unit: a unit by name, SCALE of them.
void ActionRunner::SetUnits(const std::vector<std::string>& words)
{
    if (words.size() != 2 && words.size() != 3)
        Fail("usage: units UNIT [SCALE]");
    const auto* unit = std::find_if(std::begin(kUnitNames), std::end(kUnitNames),
                                    [&](const auto& u) { return words[1] == u.first; });
    if (unit == std::end(kUnitNames))
        Fail("not a unit: " + words[1]);
    const float scale = words.size() == 3 ? FiniteFloat(words[2]) : 1.0f;
    // The unit comes from the table and the default scale of 1 is accepted, so a refusal concerns
    // a scale that was given, and words[2] is there for the message.
    if (!SetSystemUnitInfo(unit->second, scale))
        Fail("a unit scale must be positive: " + words[2]);
}

// A click: the rollout gets its WM_COMMAND, as the button's own
// notification would bring it. Rollouts reuse ids, so one that several open
// rollouts hold needs the rollout named.
void ActionRunner::Command(const std::vector<std::string>& words)
{
    if (words.size() != 3 && words.size() != 4)
        Fail("usage: command NODE [ROLLOUT] CONTROL");
    Object* object = NodeNamed(core_, words[1])->GetObjectRef();
    const std::string& control = words.back();
    int id = Number<int>(control, "a control id");
    // WM_COMMAND carries the control's id in the low 16 bits of wParam, so a larger id could not
    // arrive whole.
    if (id <= 0 || id > 0xFFFF)
        Fail("not a control id: " + control);
    std::string error;
    // With a title given, RolloutOf reports trouble through error and a null window.
    // RolloutHolding throws by itself, so the null test below serves the named case.
    HWND rollout = words.size() == 4 ? RolloutOf(object, words[2], error) : RolloutHolding(words[1], id, control);
    if (!rollout)
        Fail(error + " in " + words[1]);
    // RolloutHolding has already found the control in its rollout, so a miss here means a named
    // rollout, and words[2] is its title.
    HWND button = GetDlgItem(rollout, id);
    if (!button)
        Fail("the rollout " + words[2] + " of " + words[1] + " has no control " + control);
    // The high half of wParam stays 0, which is BN_CLICKED. SendMessageW returns after the rollout
    // has handled the click, so the next action sees its effect.
    SendMessageW(rollout, WM_COMMAND, WPARAM(id), reinterpret_cast<LPARAM>(button));
}

// Finds the one open rollout of the node that holds the control. None or several is a failure, and
// for several the message lists the titles so that the user can name one.
HWND ActionRunner::RolloutHolding(const std::string& node, int id, const std::string& control) const
{
    const Object* object = NodeNamed(core_, node)->GetObjectRef();
    std::vector<std::string> titles;
    HWND found = nullptr;
    for (IParamMap2* map : OpenParamMaps()) {
        HWND rollout = map->GetHWnd();
        // Maps without a window or a block are passed over; the owner test keeps out other
        // objects' rollouts that use the same id.
        if (rollout && map->block && map->block->GetOwner() == object && GetDlgItem(rollout, id)) {
            found = rollout;
            titles.push_back("\"" + win::WideToUtf8(map->title) + "\"");
        }
    }
    if (titles.empty())
        Fail("no open rollout of " + node + " has the control " + control);
    if (titles.size() > 1) {
        std::string list = titles[0];
        for (size_t i = 1; i < titles.size(); ++i)
            list += ", " + titles[i];
        Fail("the control " + control + " is in several open rollouts (" + list +
             "): name one, as in command NODE ROLLOUT CONTROL");
    }
    return found;
}

void ActionRunner::Wait(const std::vector<std::string>& words)
{
    if (words.size() > 2)
        Fail("usage: wait [SECONDS]");
    // Without SECONDS the limit is infinite and never exceeded, so the message below reads
    // words[1] only when it was given.
    double limit = std::numeric_limits<double>::infinity();
    if (words.size() == 2) {
        limit = FiniteFloat(words[1]);
        if (limit < 0)
            Fail("not a time in seconds: " + words[1]);
    }
    // The steady clock does not jump when the system's time is set, so the limit measures real
    // waiting.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Messages are pumped before the first look, so even "wait 0" gives the queue one pass.
        // The running test comes before the stop and time tests, so a simulation that has just
        // finished counts as success even when the limit is past.
        PumpMessages();
        if (waiting_)
            waiting_();
        if (!AnySimulationRunning())
            return;
        if (StopSignal() != 0)
            Fail(StopReason(StopSignal()));
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > limit)
            Fail("the simulation still runs after " + words[1] + " s");
        // The queue offers no timed wait; a millisecond keeps the answers
        // prompt without spinning.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Checks the scene against the line and returns quietly when it agrees; a mismatch throws and so
// ends the run.
void ActionRunner::Expect(const std::vector<std::string>& words)
{
    const std::string what = words.size() > 1 ? words[1] : "";
    if (what == "nodes") {
        NeedWords(words, 3, "expect nodes N");
        int count = core_.NodeCount();
        if (count != Number<int>(words[2], "a count"))
            Fail("expected " + words[2] + " nodes, found " + std::to_string(count));
    } else if (what == "node") {
        NeedWords(words, 3, "expect node NAME");
        // The lookup is the whole check, since it throws when the node is missing.
        NodeNamed(core_, words[2]);
    } else if (what == "prop") {
        NeedWords(words, 5, "expect prop NODE KEY VALUE");
        std::string value;
        if (!NodeNamed(core_, words[2])->GetUserPropString(words[3], value))
            Fail("node " + words[2] + " has no property " + words[3]);
        if (value != words[4])
            Fail("property " + words[3] + " is " + value + ", not " + words[4]);
    } else if (what == "param") {
        if (words.size() != 4 && words.size() != 6)
            Fail("usage: expect param NODE.param VALUE [at FRAME]");
        NamedParam param = ParamNamed(core_, words[2]);
        bool given = false;
        TimeValue t = AtFrame(words, 4, core_.GetTime(), given);
        if (!ParamIs(core_, param, words[3], t))
            Fail(words[2] + " is " + ParamText(param, t) + ", not " + words[3]);
    } else if (what == "file") {
        NeedWords(words, 3, "expect file PATH");
        // An empty path means a scene without a file. It is compared as it is, because
        // BesideActionFile would turn it into the folder.
        if (core_.GetCurFilePath() != (words[2].empty() ? words[2] : BesideActionFile(words[2])))
            Fail("the scene's file is \"" + core_.GetCurFilePath() + "\"");
    } else if (what == "message") {
        NeedWords(words, 3, "expect message TEXT");
        // Newly shown boxes join those left from earlier lines, and the oldest is checked. It is
        // removed before the comparison, so each line uses up one box, and several boxes need
        // their lines in the order shown.
        auto& boxes = UnexpectedBoxes();
        for (MessageBoxes::Shown& shown : MessageBoxes::TakeShown())
            boxes.push_back(std::move(shown));
        if (boxes.empty())
            Fail("no message box was shown");
        std::string text = boxes.front().text;
        boxes.erase(boxes.begin());
        if (text != words[2])
            Fail("the message box said \"" + text + "\"");
    } else if (what == "pick") {
        NeedWords(words, 3, "expect pick NODE|none");
        // picked_ is empty only until the first pick; a miss stores "none", which this action can
        // expect.
        if (picked_.empty())
            Fail("no pick to expect: give pick X Y first");
        if (picked_ != words[2])
            Fail("the pick hit " + picked_ + ", not " + words[2]);
    } else if (what == "pickmode") {
        NeedWords(words, 3, "expect pickmode on|off");
        if (words[2] != "on" && words[2] != "off")
            Fail("usage: expect pickmode on|off");
        const bool waiting = GetCurPickMode() != nullptr;
        if (waiting != (words[2] == "on"))
            Fail(waiting ? "a pick mode waits" : "no pick mode waits");
    } else {
        Fail("usage: expect nodes|node|prop|param|file|message|pick|pickmode ...");
    }
}

void ActionRunner::ViewportAction(const std::vector<std::string>& words)
{
    std::string report, error;
    if (words[0] == "viewport") {
        NeedWords(words, 4, "viewport W H front|top|CAMERA");
        const std::string& view = words[3];
        // front and top are taken as views, so a camera node with either name cannot be chosen
        // here. Any other word must name a node.
        INode* camera = view == "front" || view == "top" ? nullptr : NodeNamed(core_, view);
        if (!viewport_.Frame(Number<int>(words[1], "a width"), Number<int>(words[2], "a height"), view, camera,
                             report, error))
            Fail(error);
    } else {
        NeedWords(words, 2, "snapshot FILE");
        if (!viewport_.Snapshot(BesideActionFile(words[1]), report, error))
            Fail(error);
    }
    out_ << report << '\n';
}

void ActionRunner::PickAction(const std::vector<std::string>& words)
{
    const std::string verb = words.size() > 1 ? words[1] : "";
    // These two forms act on a waiting pick mode and fail without one. The X Y form works either
    // way and then simply reports what lies under the pixel.
    if ((verb == "node" || verb == "cancel") && !GetCurPickMode())
        Fail("no pick mode waits: press a pick button first");
    if (verb == "cancel") {
        NeedWords(words, 2, "pick cancel");
        // The last pick is left as it was, so a later "expect pick" still refers to the pick
        // before the cancel.
        ClearPickMode();
        out_ << "pick cancel\n";
        return;
    }
    INode* hit = nullptr;
    std::string report;
    if (verb == "node") {
        NeedWords(words, 3, "pick node NAME");
        hit = NodeNamed(core_, words[2]);
        report = "pick node " + words[2];
    } else {
        NeedWords(words, 3, "pick X Y | pick node NAME | pick cancel");
        hit = viewport_.Pick(Number<int>(words[1], "a pixel"), Number<int>(words[2], "a pixel"));
        report = "pick " + words[1] + " " + words[2];
    }
    // The name is taken before PickNode runs, because a refusal clears hit while the report still
    // names the node.
    const std::string name = hit ? win::WideToUtf8(hit->GetName()) : "none";
    const char* answer = "";
    if (hit && GetCurPickMode()) {
        const bool taken = PickNode(hit);
        answer = taken ? " taken" : " refused";
        if (!taken)
            hit = nullptr;
    }
    // A refused node counts as no pick for "expect pick". The report can read "pick 10 20: Box01
    // refused" while picked_ becomes "none".
    picked_ = hit ? name : "none";
    out_ << report << ": " << name << answer << '\n';
}

void ActionRunner::Render(const std::vector<std::string>& words)
{
    if (words.size() != 4 && words.size() != 5)
        Fail("usage: render FIRST LAST DIR [RENDERER]");
    RenderRequest request;
    request.first = Number<int>(words[1], "a frame");
    request.last = Number<int>(words[2], "a frame");
    request.folder = BesideActionFile(words[3]);
    // Frames take the action file's name without its extension, or "render" when there is none.
    request.name = stem_.empty() ? "render" : stem_;
    request.renderer = words.size() == 5 ? words[4] : "";
    std::string error;
    if (!RenderSequence(core_, request, std::cerr, error))
        Fail(error);
    // Looked at again after the sequence, so a signal that came while it rendered ends the run
    // with its reason, even if RenderSequence itself reported no error.
    if (StopSignal() != 0)
        Fail(StopReason(StopSignal()));
}

void ActionRunner::PreviewAction(const std::vector<std::string>& words)
{
    std::string report, error;
    const std::string verb = words.size() > 1 ? words[1] : "";
    if (verb == "open") {
        NeedWords(words, 4, "preview open W H");
        if (!preview_.Open(Number<int>(words[2], "a width"), Number<int>(words[3], "a height"), report, error))
            Fail(error);
    } else if (verb == "snapshot") {
        NeedWords(words, 3, "preview snapshot FILE");
        if (!preview_.Snapshot(BesideActionFile(words[2]), report, error))
            Fail(error);
    } else {
        Fail("usage: preview open W H | preview snapshot FILE");
    }
    // Reached only on success, as the failing branches throw; the report is the part the preview
    // filled in.
    out_ << report << '\n';
}

void ActionRunner::Dump()
{
    // The root is only a container, so it is not printed and its children start at depth 0.
    INode* root = core_.GetRootNode();
    for (int i = 0; i < root->NumberOfChildren(); ++i)
        DumpNode(out_, root->GetChildNode(i), 0, core_.GetTime());
}

// Handles what is queued and returns without waiting. Messages posted by the handlers are taken in
// the same loop, so it ends only once the queue is empty.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// A file longer than kMaxActionFileBytes is not accepted; on failure error holds the reason,
// worded with "action file".
bool ReadActionFile(const std::string& path, std::string& text, std::string& error)
{
    return ReadRegularFile(path, kMaxActionFileBytes, "action file", text, error);
}

