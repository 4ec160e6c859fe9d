/*
 * Writes a running text record of parameter values, one section for a call that has something to
 * report. Start picks the file name and drops the earlier records; while there is no file name,
 * LogChanges returns at once. LogChanges looks the block up by its handle: an unknown block goes
 * to LogFirstSight, which stores and writes its values, while a known one is compared with the
 * stored text. Both write through a Writer, which keeps the file open only for that call.
 */
#include "max/framework/ParamLog.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "foundation/Utf.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

// The frame of a parameter not yet written: no frame is.
constexpr int kNeverWritten = INT_MIN;

std::string Printed(const char* format, auto... values)
{
    char text[128];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

// The recorded text of parameter index at t; none for a type not recorded.
std::optional<std::string> ValueText(const IParamBlock2& block, int index, TimeValue t)
{
    const ParamDef& def = block.GetDesc()->ParamAt(index);
    switch (def.type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        return Printed("%g", block.GetFloat(def.id, t));
    case TYPE_INT:
    case TYPE_BOOL:
        return Printed("%d", block.GetInt(def.id, t));
    case TYPE_POINT3: {
        Point3 p = block.GetPoint3(def.id, t);
        return Printed("%f %f %f", p.x, p.y, p.z);
    }
    case TYPE_INODE: {
        INode* node = block.GetINode(def.id, t);
        // No node gives an empty text and not nullopt, so clearing a node counts as a change and
        // is recorded.
        return node ? WideToUtf8(node->GetName()) : std::string();
    }
    default:
        return std::nullopt;
    }
}

}  // namespace

// The record file, opened for appending with its header on the first line
// of a call and closed when the call ends.
class CBaseComponent::PARAMLOG::Writer {
public:
    Writer(const std::string& fileName, int frame, const std::string& name)
        : fileName_(fileName), frame_(frame), name_(name)
    {
    }
    // The destructor closes the file, so a copy would close it twice.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer()
    {
        if (file_)
            std::fclose(file_);
    }
    bool Open()
    {
        if (!opened_) {
            // Set before the attempt, so a failed open is not repeated for each line of this call;
            // the next call has a new Writer and tries again.
            opened_ = true;
            file_ = std::fopen(fileName_.c_str(), "a");
            if (file_)
                std::fprintf(file_, "_____________________F%d\n%s\n", frame_, name_.c_str());
        }
        return file_ != nullptr;
    }
    void Line(const std::wstring& internalName, const std::string& text)
    {
        if (Open())
            std::fprintf(file_, "%s=%s\n", WideToUtf8(internalName).c_str(), text.c_str());
    }

private:
    const std::string& fileName_;
    int frame_;
    std::string name_;
    std::FILE* file_ = nullptr;
    bool opened_ = false;
};

void CBaseComponent::PARAMLOG::Start(const char* path)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    Start(path, local);
}

void CBaseComponent::PARAMLOG::Start(const char* path, const std::tm& localTime)
{
    records_.clear();
    if (!path) {
        fileName_.clear();
        return;
    }
    std::string text = path;
    size_t separator = text.find_last_of("/\\");
    if (separator == std::string::npos)
        return;
    // The last part keeps its separator: /a/b/run.max gives the folder /a/b, the last part
    // /run.max and the record folder /a/b/settings//run.max, where the doubled slash counts as
    // one.
    std::string folder = text.substr(0, separator), last = text.substr(separator);
    std::string settings = folder + "/settings", recordFolder = settings + "/" + last;
    // Parents come before children because mkdir makes one level only; for a folder that exists
    // already the call just fails, which is ignored.
    for (const std::string& made : {folder, settings, recordFolder})
        mkdir(made.c_str(), 0777);
    char name[64];
    std::snprintf(name, sizeof name, "/record_y%.4d.m%.2d.d%.2d_%.2d-%.2d-%.2d.txt", localTime.tm_year + 1900,
                  localTime.tm_mon + 1, localTime.tm_mday, localTime.tm_hour, localTime.tm_min, localTime.tm_sec);
    fileName_ = recordFolder + name;
}

void CBaseComponent::PARAMLOG::LogChanges(IParamBlock2& block, TimeValue t, const std::wstring& wideName)
{
    if (fileName_.empty())
        return;
    const int ticksPerFrame = Interface::GetTicksPerFrame();
    int frame = t / ticksPerFrame;
    // The division drops the part of a frame: with 160 ticks per frame, t = 500 gives frame 3 and
    // t0 = 480.
    TimeValue t0 = frame * ticksPerFrame;
    std::string name = WideToUtf8(wideName);
    const AnimHandle handle = Animatable::GetHandleByAnim(&block);
    for (PB& record : records_) {
        if (record.block != handle)
            continue;
        // Nothing is opened yet: the first changed line does that, so a call without changes
        // leaves the file untouched.
        Writer writer(fileName_, frame, name);
        for (int j = 0; j < static_cast<int>(record.values.size()); ++j) {
            std::optional<std::string> now = ValueText(block, j, t);
            if (record.frames[j] == frame || !now || now == record.values[j])
                continue;
            // The comparison looks at t, but what is stored and written is the value at the
            // frame's start, read again unless t is that start.
            record.values[j] = t == t0 ? now : ValueText(block, j, t0);
            record.frames[j] = frame;
            writer.Line(block.GetDesc()->ParamAt(j).internalName, record.values[j].value_or(""));
        }
        return;
    }
    LogFirstSight(block, frame, t0, name);
}

void CBaseComponent::PARAMLOG::LogFirstSight(IParamBlock2& block, int frame, TimeValue t0, const std::string& name)
{
    Writer writer(fileName_, frame, name);
    bool open = writer.Open();
    int count = block.GetDesc()->Count();
    PB record{Animatable::GetHandleByAnim(&block), std::vector<std::optional<std::string>>(count),
              std::vector<int>(count, kNeverWritten)};
    for (int j = 0; j < count; ++j) {
        record.values[j] = ValueText(block, j, t0);
        if (record.values[j] && open) {
            // Marked only when the file is open; otherwise a change later in the same frame may
            // still be written.
            record.frames[j] = frame;
            writer.Line(block.GetDesc()->ParamAt(j).internalName, *record.values[j]);
        }
    }
    records_.push_back(std::move(record));
}

CBaseComponent::PARAMLOG& SimulationRecorder()
{
    static CBaseComponent::PARAMLOG recorder;
    return recorder;
}

CBaseComponent::PARAMLOG& RenderRecorder()
{
    static CBaseComponent::PARAMLOG recorder;
    return recorder;
}
