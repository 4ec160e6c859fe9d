// The host's scene file: a header chunk, the scene's settings, then one
// chunk per node, parents before their children. A node's object is an
// object record: its class, its own data, and its references as nested
// records. Everything is little-endian.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Notify.h"
#include "platform/maxsdk/sdk/SaveLoad.h"
#include "platform/maxsdk/sdk/Units.h"

namespace {

// The end chunk closes every file, so a file cut between two chunks is
// known for one.
constexpr USHORT kHeaderChunk = 0x0100, kSettingsChunk = 0x0200, kNodeChunk = 0x0300, kAtmosphericChunk = 0x0500,
                 kRendererChunk = 0x0600, kEndChunk = 0x0FFF;
// Chunks inside a node chunk. The identity must come first, since the reader has no node to fill
// before it.
constexpr USHORT kNodeIdentity = 0x0301, kNodeName = 0x0302, kNodeTransform = 0x0303, kNodeFlags = 0x0304,
                 kNodeUserProp = 0x0305, kNodeObject = 0x0306, kNodeTransformKey = 0x0307;
// An object record holds its class, then its data, then one reference chunk per saved reference,
// each made of an index and a nested record.
constexpr USHORT kObjectRecord = 0x0400, kObjectClass = 0x0401, kObjectData = 0x0402, kObjectReference = 0x0403;
constexpr char kMagic[8] = {'K', 'V', 'Q', 'S', 'C', 'E', 'N', 'E'};
// The reader refuses any other value, so raising this makes the files saved before it unreadable.
constexpr uint32_t kFormatVersion = 1;
// Told to objects through FileSaveVersion while they load; it is not stored in the file.
constexpr ULONG kFileSaveVersion = 0x23280064;
// As large as any other scene file this host reads, and as deep as any
// object graph it makes.
constexpr size_t kMaxSceneFileBytes = size_t(64) << 20;
constexpr int kMaxChunkDepth = 32;
// Two bytes of id and four of length. The length counts itself and the payload but not the id, so
// an empty chunk stores 4.
constexpr size_t kChunkHeaderBytes = 6;

void AppendUtf16(std::string& out, std::wstring_view text, uint32_t& units)
{
    auto put = [&](uint16_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
        ++units;
    };
    for (wchar_t w : text) {
        auto c = static_cast<uint32_t>(w);
        if (c >= 0x10000 && c <= 0x10FFFF) {
            // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits give 0xD83D and whose lower ten give 0xDE00. That adds two to
            // units, which counts 16-bit units and not characters.
            c -= 0x10000;
            put(static_cast<uint16_t>(0xD800 | (c >> 10)));
            put(static_cast<uint16_t>(0xDC00 | (c & 0x3FF)));
        } else {
            // Values beyond the Unicode range become U+FFFD, the replacement character.
            put(c > 0x10FFFF ? 0xFFFD : static_cast<uint16_t>(c));
        }
    }
}

// False for an unpaired surrogate.
bool DecodeUtf16(const unsigned char* bytes, uint32_t units, std::wstring& out)
{
    out.clear();
    for (uint32_t i = 0; i < units; ++i) {
        // Joined by shifting, so neither the buffer's alignment nor the host's byte order matters.
        uint32_t c = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= units)
                return false;
            uint32_t low = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            // The reverse of AppendUtf16: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i passes over the low half just used.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        out += static_cast<wchar_t>(c);
    }
    return true;
}

// Builds the whole file in memory; nothing reaches the disk until ReplaceFile is given Bytes().
// Objects see it as ISave while they save their data. The handle map is held by reference and must
// outlive the writer.
class SceneWriter : public ISave {
public:
    explicit SceneWriter(const std::map<const void*, ULONG>& handles) : handles_(handles) {}

    int GetRefID(void* target) override
    {
        // The map holds scene nodes only, so any other pointer gives -1.
        auto found = handles_.find(target);
        return found == handles_.end() ? -1 : static_cast<int>(found->second);
    }
    void BeginChunk(USHORT id) override
    {
        Put(id);
        open_.push_back(bytes_.size());
        // Holds the place of the length, which EndChunk fills in once the payload is known.
        Put(uint32_t(0));
    }
    void EndChunk() override
    {
        if (open_.empty())
            return;
        // Counted from the length field on: a node's identity, with 8 bytes of payload, stores 12.
        // The bytes are set one by one, lowest first, to give little-endian order.
        auto length = static_cast<uint32_t>(bytes_.size() - open_.back());
        for (int k = 0; k < 4; ++k)
            bytes_[open_.back() + k] = static_cast<char>((length >> (8 * k)) & 0xFF);
        open_.pop_back();
    }
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    IOResult Write(const void* buffer, ULONG count, ULONG* written) override
    {
        bytes_.append(static_cast<const char*>(buffer), count);
        if (written)
            *written = count;
        return IO_OK;
    }
    IOResult WriteWString(const wchar_t* text) override
    {
        std::string units;
        uint32_t count = 0;
        // The count stands before the text in the file but is known only after encoding, so the
        // units go to a buffer first. Null is written as an empty string.
        AppendUtf16(units, text ? text : L"", count);
        Put(count);
        bytes_ += units;
        return IO_OK;
    }
    IOResult WriteCString(const char* text) override
    {
        // Null is written as an empty string. The count is in bytes, and no closing zero is
        // stored.
        std::string_view view = text ? text : "";
        Put(static_cast<uint32_t>(view.size()));
        bytes_ += view;
        return IO_OK;
    }

    // Copies the value as it lies in memory, so callers cast to fixed-width types first, and the
    // reader must take back the same type. The file's byte order here is the host's own.
    template <class T>
    void Put(const T& value)
    {
        Write(&value, sizeof value, nullptr);
    }

    // An object record; a reference back onto the path that reaches it is
    // left out, so a cycle ends.
    bool SaveObject(ReferenceMaker* object, std::string& error)
    {
        if (onPath_.size() >= kMaxChunkDepth / 2) {
            error = "the object graph is too deep to save";
            return false;
        }
        // onPath_ holds just the object being written and those that lead to it. An object reached
        // by two separate branches therefore gets a record under each, while a reference back to
        // an ancestor is skipped.
        onPath_.insert(object);
        BeginChunk(kObjectRecord);
        BeginChunk(kObjectClass);
        Class_ID id = object->ClassID();
        // The superclass and both halves of the class ID, in the order in which ReadObjectRecord
        // reads them and hands them to CreateInstance.
        Put(uint32_t(object->SuperClassID()));
        Put(uint32_t(id.PartA()));
        Put(uint32_t(id.PartB()));
        EndChunk();
        BeginChunk(kObjectData);
        IOResult result = object->Save(this);
        EndChunk();
        // An error return leaves chunks open and onPath_ filled, so the bytes are of no use
        // afterwards; SaveToFile drops them once error is set.
        if (result != IO_OK) {
            error = "an object could not save its data";
            return false;
        }
        for (int i = 0; i < object->NumRefs(); ++i) {
            ReferenceTarget* target = object->GetReference(i);
            if (!target || onPath_.count(target))
                continue;
            BeginChunk(kObjectReference);
            // Null and cyclic references are left out, so position in the file does not tell the
            // slot. The index does.
            Put(int32_t(i));
            if (!SaveObject(target, error))
                return false;
            EndChunk();
        }
        EndChunk();
        onPath_.erase(object);
        return true;
    }

    const std::string& Bytes() const { return bytes_; }

private:
    const std::map<const void*, ULONG>& handles_;
    std::string bytes_;
    // Offsets of the length fields of the chunks still open, innermost last.
    std::vector<size_t> open_;
    std::set<const void*> onPath_;
};

// Twelve floats, row by row; GetMatrix reads them back in the same order.
void PutMatrix(SceneWriter& writer, const Matrix3& transform)
{
    for (int row = 0; row < 4; ++row) {
        const Point3& p = transform.GetRow(row);
        writer.Put(p.x);
        writer.Put(p.y);
        writer.Put(p.z);
    }
}

// Writes the node's chunk and closes it before going on to the children, so node chunks lie side
// by side however deep the tree is. Each parent comes before its children, which ReadNode insists
// on. The first error ends the walk.
void SaveNode(SceneWriter& writer, INode& node, std::string& error)
{
    writer.BeginChunk(kNodeChunk);
    writer.BeginChunk(kNodeIdentity);
    writer.Put(uint32_t(node.GetHandle()));
    // 0 stands for no parent; Commit hangs such nodes under the scene's root.
    writer.Put(uint32_t(node.GetParentNode() ? node.GetParentNode()->GetHandle() : 0));
    writer.EndChunk();
    writer.BeginChunk(kNodeName);
    writer.WriteWString(node.GetName());
    writer.EndChunk();
    writer.BeginChunk(kNodeTransform);
    PutMatrix(writer, node.UnkeyedTM());
    writer.EndChunk();
    for (const auto& [t, transform] : node.TransformKeys()) {
        writer.BeginChunk(kNodeTransformKey);
        writer.Put(int32_t(t));
        PutMatrix(writer, transform);
        writer.EndChunk();
    }
    writer.BeginChunk(kNodeFlags);
    // The order is part of the format: ReadNode takes these five values by position.
    for (int flag : {node.IsHidden(), node.Renderable(), node.Selected(), node.GetPrimaryVisibility(), node.CastShadows()})
        writer.Put(int32_t(flag));
    writer.EndChunk();
    for (const auto& [key, value] : node.UserProperties()) {
        writer.BeginChunk(kNodeUserProp);
        writer.WriteCString(key.c_str());
        writer.WriteCString(value.c_str());
        writer.EndChunk();
    }
    if (Object* object = node.GetObjectRef()) {
        writer.BeginChunk(kNodeObject);
        // The result can be ignored, since a failure also fills error, which the loops here and in
        // SaveToFile test.
        writer.SaveObject(object, error);
        writer.EndChunk();
    }
    writer.EndChunk();
    for (int i = 0; i < node.NumberOfChildren() && error.empty(); ++i)
        SaveNode(writer, *node.GetChildNode(i), error);
}

// Runs over the whole tree before any node is written, so GetRefID can name a node that comes
// later in the file.
void CollectHandles(INode& node, std::map<const void*, ULONG>& handles)
{
    handles[&node] = node.GetHandle();
    for (int i = 0; i < node.NumberOfChildren(); ++i)
        CollectHandles(*node.GetChildNode(i), handles);
}

// The file a save writes: path itself, or the file a symbolic link at path
// names, so the link stays a link. False with a reason for an existing
// target that is not a regular file (a device or a pipe must never be
// replaced by a scene) and for a link to nothing.
bool SaveTarget(const std::string& path, std::string& target, std::string& error)
{
    target = path;
    struct stat status{};
    // lstat looks at the link itself, where stat would follow it. When nothing can be found at
    // path, path is the target, and creating the file reports whatever else is wrong.
    if (lstat(path.c_str(), &status) != 0)
        return true;
    if (S_ISLNK(status.st_mode)) {
        // realpath allocates its result with malloc, hence std::free as the deleter. It fails for
        // a link to nothing, which is how that case is refused.
        std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
        if (!resolved) {
            error = path + ": cannot save the scene: " + std::strerror(errno);
            return false;
        }
        target = resolved.get();
        // Refills status for the file behind the link, which the test for a regular file below
        // then judges.
        if (stat(target.c_str(), &status) != 0)
            return true;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    return true;
}

// The temporaries of saves to path carry their process: "NAME.saving-PID-"
// and six characters.
std::string TemporaryPrefix(const std::string& path, pid_t pid)
{
    return path + ".saving-" + std::to_string(pid) + "-";
}

// A killed save leaves its temporary behind; the next save to the same file
// removes those of processes that no longer run.
void RemoveStaleTemporaries(const std::string& path)
{
    const std::filesystem::path file(path);
    const std::string head = file.filename().string() + ".saving-";
    std::error_code failed;
    // With the error code, a folder that cannot be opened gives an empty range instead of an
    // exception; the cleaning is skipped and the save goes on.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), failed)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, head.size(), head) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + head.size(), &end, 10);
        // At least one digit must have been read, and what is left must be a dash and six
        // characters, seven in all. NAME.saving-123-AbCdEf leaves "-AbCdEf" and passes.
        const bool ours = end != name.c_str() + head.size() && *end == '-' && std::strlen(end) == 7;
        // Signal 0 sends nothing and just asks whether the process exists. ESRCH says it is gone;
        // any other failure, such as a process owned by another user, leaves the file alone.
        if (ours && pid > 0 && pid != getpid() && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlink(entry.path().c_str());
    }
}

// Writes bytes to a new file beside the target, then renames it over the
// target.
bool ReplaceFile(const std::string& path, const std::string& bytes, std::string& error)
{
    std::string target;
    if (!SaveTarget(path, target, error))
        return false;
    RemoveStaleTemporaries(target);
    // It has to be in the target's own folder, because rename cannot move a file from one file
    // system to another. mkstemp replaces the six X characters in place.
    std::string temporary = TemporaryPrefix(target, getpid()) + "XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = path + ": cannot save the scene: " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    // write may take fewer bytes than offered or be interrupted by a signal, so the loop goes on
    // from done until all are out or a real error comes.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner alone, so fchmod widens that. fsync comes
    // before the rename so that the contents are on disk before the name changes over to them.
    bool written = done == bytes.size() && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    // The close below may change errno, so the reason for a failed write is kept first.
    int savedErrno = errno;
    // close stands on the left of && so that the descriptor is closed even when writing failed.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        error = path + ": cannot save the scene: " + std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A scene's path names its folder for what is kept beside it (its cache
// frames among them): a relative one holds against the working folder of
// the save or open, so it is made absolute before it becomes the scene's.
std::string AbsoluteScenePath(const std::string& path)
{
    std::error_code failed;
    std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    // An empty path, or one that cannot be made absolute, is returned as given.
    return failed || path.empty() ? path : absolute.string();
}

// Thrown by Refuse at any depth of reading and turned into the file error by LoadFromFile.
// ReadObjectRecord catches it on the way just long enough to delete the object it made.
struct LoadRefused {
    std::string reason;
};

}  // namespace

// Reads a whole scene file into nodes of its own; they join the scene only
// once everything is read.
class SceneReader : public ILoad {
public:
    SceneReader(Interface& core, std::string bytes) : core_(core), bytes_(std::move(bytes)) {}

    void* GetAddr(int id) override
    {
        // A node can be found once its identity has been read, so during reading a later node
        // gives null. RecordBackpatch is the way to reach those.
        auto found = byHandle_.find(static_cast<ULONG>(id));
        return found == byHandle_.end() ? nullptr : found->second;
    }
    IOResult OpenChunk() override
    {
        size_t limit = Limit();
        // Coming to the end of the enclosing chunk, or of the file, is the normal end of the
        // callers' loops. A damaged header throws instead.
        if (pos_ == limit)
            return IO_END;
        if (limit - pos_ < kChunkHeaderBytes)
            Refuse("a chunk is cut short");
        // Nested records are read by recursion that opens chunks at each level, so this limit also
        // bounds the call stack.
        if (static_cast<int>(open_.size()) >= kMaxChunkDepth)
            Refuse("chunks are nested too deep");
        USHORT id = 0;
        uint32_t length = 0;
        std::memcpy(&id, bytes_.data() + pos_, 2);
        std::memcpy(&length, bytes_.data() + pos_ + 2, 4);
        // 4 is the least a length can be, as it counts its own field. At least six bytes are known
        // to remain here, so neither subtraction wraps, whereas adding the length to an offset
        // first would need a type wide enough.
        if (length < 4 || length - 4 > limit - pos_ - kChunkHeaderBytes)
            Refuse("a chunk's length runs past its end");
        // A chunk at offset 100 with length 12 ends at 114: two bytes of id, then twelve from the
        // length field on.
        open_.push_back({id, pos_ + 2 + length});
        pos_ += kChunkHeaderBytes;
        return IO_OK;
    }
    USHORT CurChunkID() override { return open_.empty() ? 0 : open_.back().id; }
    ULONG CurChunkLength() override
    {
        // What is left to read of the innermost chunk.
        return static_cast<ULONG>(Limit() - pos_);
    }
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    IOResult CloseChunk() override
    {
        if (open_.empty())
            return IO_ERROR;
        // Jumps to the chunk's end wherever reading stopped, so data left unread and chunks of
        // unknown id are skipped.
        pos_ = open_.back().end;
        open_.pop_back();
        return IO_OK;
    }
    USHORT PeekNextChunkID() override
    {
        USHORT id = 0;
        // Leaves pos_ where it is; 0 means that fewer than two bytes are left in the innermost
        // chunk.
        if (Limit() - pos_ >= 2)
            std::memcpy(&id, bytes_.data() + pos_, 2);
        return id;
    }
    IOResult Read(void* buffer, ULONG count, ULONG* read) override
    {
        size_t available = Limit() - pos_;
        // A read stops at the end of the innermost chunk, so an object cannot run on into the next
        // one's data. A short read delivers what there is and returns IO_END.
        size_t n = count < available ? count : available;
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        return n == count ? IO_OK : IO_END;
    }
    IOResult ReadWStringChunk(wchar_t** text) override
    {
        uint32_t units = 0;
        // Halving what is left, instead of doubling units, keeps a huge count from overflowing 32
        // bits.
        if (Read(&units, 4, nullptr) != IO_OK || units > (Limit() - pos_) / 2)
            return IO_END;
        std::wstring decoded;
        if (!DecodeUtf16(reinterpret_cast<const unsigned char*>(bytes_.data() + pos_), units, decoded))
            return IO_ERROR;
        pos_ += 2 * size_t(units);
        // The caller's pointer stays good for the reader's lifetime: the list owns the text, and
        // adding to a std::list moves none of its elements.
        wideTexts_.push_back(std::move(decoded));
        *text = wideTexts_.back().data();
        return IO_OK;
    }
    IOResult ReadCStringChunk(char** text) override
    {
        uint32_t count = 0;
        if (Read(&count, 4, nullptr) != IO_OK || count > Limit() - pos_)
            return IO_END;
        // Copied into a string, which supplies the closing zero that the file does not store.
        narrowTexts_.emplace_back(bytes_.data() + pos_, count);
        pos_ += count;
        *text = narrowTexts_.back().data();
        return IO_OK;
    }
    void RecordBackpatch(int id, void** patch) override
    {
        // Kept until Commit, because the node asked for may not have been read yet. patch must
        // still point at live storage then.
        if (patch)
            backpatches_.emplace_back(id, patch);
    }
    void RegisterPostLoadCallback(PostLoadCallback* callback) override
    {
        // Takes ownership; Commit deletes the callbacks once all of them have run.
        if (callback)
            callbacks_.emplace_back(callback);
    }
    INode* RootNode() override { return core_.GetRootNode(); }
    ULONG FileSaveVersion() override { return kFileSaveVersion; }
    const wchar_t* GetDir(int which) override
    {
        std::string dir = core_.GetDir(which);
        // Widened one char at a time and kept in dirs_, so the returned pointer lasts as long as
        // the reader.
        dirs_.emplace_back(dir.begin(), dir.end());
        return dirs_.back().c_str();
    }

    // Reads the whole file; throws LoadRefused.
    void ReadScene()
    {
        // What the header starts with tells this host's files from others.
        USHORT first = PeekNextChunkID();
        // Compared in place before any chunk is opened, so a foreign file is reported as one
        // rather than as a damaged chunk.
        if (first != kHeaderChunk || bytes_.size() < kChunkHeaderBytes + sizeof kMagic ||
            std::memcmp(bytes_.data() + kChunkHeaderBytes, kMagic, sizeof kMagic) != 0)
            Refuse("not a host scene file");
        if (OpenChunk() != IO_OK)
            Refuse("not a host scene file");
        char magic[sizeof kMagic] = {};
        uint32_t version = 0;
        if (Read(magic, sizeof magic, nullptr) != IO_OK || std::memcmp(magic, kMagic, sizeof kMagic) != 0)
            Refuse("not a host scene file");
        if (Read(&version, 4, nullptr) != IO_OK || version != kFormatVersion)
            Refuse("a scene file of another format version");
        CloseChunk();
        // Settings, nodes, effects and the renderer are taken in whatever order they come, and an
        // unknown chunk is passed over. Only the end chunk finishes the read; running out of
        // chunks without it leads to the refusal below.
        while (OpenChunk() == IO_OK) {
            USHORT id = CurChunkID();
            if (id == kSettingsChunk)
                ReadSettings();
            else if (id == kNodeChunk)
                ReadNode();
            else if (id == kAtmosphericChunk)
                atmospherics_.push_back(ReadTopObject<Atmospheric>("an atmospheric effect"));
            else if (id == kRendererChunk) {
                if (renderer_)
                    Refuse("a scene with two renderers");
                renderer_ = ReadTopObject<Renderer>("the renderer");
            }
            // Closed before the end test, so that pos_ stands just past the end chunk when it is
            // compared with the file's size.
            CloseChunk();
            if (id == kEndChunk) {
                if (pos_ != bytes_.size())
                    Refuse("bytes follow the scene's end");
                return;
            }
        }
        Refuse("the scene file is cut short");
    }

    // Puts the nodes read in place of the scene's, then patches and calls
    // back.
    void Commit(const std::string& path)
    {
        BroadcastNotification(NOTIFY_FILE_PRE_OPEN);
        core_.ResetScene();
        ULONG highest = 0;
        for (auto& node : nodes_) {
            // Nodes with a parent in the file were attached to it in ReadNode; the rest go under
            // the scene's root.
            if (!node->GetParentNode())
                core_.root_->AttachChild(node.get());
            highest = std::max(highest, node->GetHandle());
            // The scene owns the node from here on. byHandle_ still points at the same node, which
            // the backpatches below rely on.
            core_.nodes_.push_back(std::move(node));
        }
        nodes_.clear();
        // New nodes must get handles above all loaded ones: if the highest is 41, the next is at
        // least 42.
        core_.nextHandle_ = std::max(core_.nextHandle_, highest + 1);
        core_.time_ = time_;
        core_.rendWidth_ = rendWidth_;
        core_.rendHeight_ = rendHeight_;
        if (frameRate_ != 0) {
            Interface::SetFrameRate(frameRate_);
            core_.animRange_ = Interval(animStart_, animEnd_);
        }
        // The reader has to let go of each effect, and of the renderer below, or its deleter would
        // end an object the scene now uses.
        for (auto& effect : atmospherics_)
            core_.AddAtmosphere(effect.release());
        atmospherics_.clear();
        if (renderer_)
            core_.AssignCurRenderer(renderer_.release());
        SetSystemUnitInfo(unitType_, unitScale_);
        core_.curFilePath_ = path;
        // A handle that no node has patches in null. This comes before the callbacks so that they
        // find their pointers filled in.
        for (auto& [id, patch] : backpatches_)
            *patch = GetAddr(id);
        for (auto& callback : callbacks_)
            callback->proc(this);
        callbacks_.clear();
        BroadcastNotification(NOTIFY_FILE_POST_OPEN);
    }

private:
    // A chunk being read; end is the offset just past its last byte.
    struct Open {
        USHORT id;
        size_t end;
    };

    [[noreturn]] void Refuse(const std::string& reason) { throw LoadRefused{reason}; }
    void Need(IOResult result, const char* reason)
    {
        if (result != IO_OK)
            Refuse(reason);
    }
    // Where reading must stop: the end of the innermost open chunk, or of the file when none is
    // open.
    size_t Limit() const { return open_.empty() ? bytes_.size() : open_.back().end; }
    // Reads raw bytes, so T must have the size and form of what SceneWriter put there. A short
    // read refuses the file with the given reason.
    template <class T>
    T Get(const char* reason)
    {
        T value{};
        Need(Read(&value, sizeof value, nullptr), reason);
        return value;
    }

    Matrix3 GetMatrix()
    {
        Matrix3 transform;
        for (int row = 0; row < 4; ++row) {
            Point3 p;
            p.x = Get<float>("a node's transform is cut short");
            p.y = Get<float>("a node's transform is cut short");
            p.z = Get<float>("a node's transform is cut short");
            transform.SetRow(row, p);
        }
        return transform;
    }

    void ReadSettings()
    {
        const char* cut = "the scene settings are cut short";
        // The reads follow the order in which SaveToFile puts the settings.
        time_ = Get<int32_t>(cut);
        unitType_ = Get<int32_t>(cut);
        unitScale_ = Get<float>(cut);
        rendWidth_ = Get<int32_t>(cut);
        rendHeight_ = Get<int32_t>(cut);
        // NaN and positive infinity both slip past unitScale_ <= 0, so isfinite has to catch them.
        if (GetMasterScale(unitType_) == 0 || !std::isfinite(unitScale_) || unitScale_ <= 0)
            Refuse("the scene's system unit is no length");
        if (rendWidth_ < 1 || rendHeight_ < 1)
            Refuse("the scene's render size is below one pixel");
        // Files saved before the scene's clock travelled with it end here.
        if (CurChunkLength() == 0)
            return;
        frameRate_ = Get<int32_t>(cut);
        animStart_ = Get<int32_t>(cut);
        animEnd_ = Get<int32_t>(cut);
        // A frame must last a whole number of ticks: if a second has 4800, a rate of 30 gives 160
        // and 29 is refused. The test for zero stands first because the remainder divides by the
        // rate.
        if (frameRate_ <= 0 || frameRate_ > TIME_TICKSPERSEC || TIME_TICKSPERSEC % frameRate_ != 0)
            Refuse("the scene's frame rate does not divide a second's ticks");
        if (animEnd_ < animStart_)
            Refuse("the scene's animation range ends before it starts");
    }

    template <class T>
    std::unique_ptr<T, void (*)(T*)> ReadTopObject(const char* what)
    {
        // Opens the record's own chunk, which ReadObjectRecord expects to be open already.
        if (OpenChunk() != IO_OK || CurChunkID() != kObjectRecord)
            Refuse(std::string(what) + " is no object record");
        Animatable* made = ReadObjectRecord(nullptr);
        // The file's class IDs decide what gets made; the cast checks that it is the kind this
        // chunk calls for.
        auto* object = dynamic_cast<T*>(made);
        if (!object) {
            // Nobody owns the new object yet, so it has to be deleted before Refuse throws.
            made->DeleteThis();
            Refuse(std::string(what) + " is of another kind");
        }
        CloseChunk();
        // These objects end through DeleteThis and not delete, so the pointer carries that as its
        // deleter.
        return {object, [](T* o) { o->DeleteThis(); }};
    }

    // The identity chunk makes the node, and the chunks after it fill it in. Name, transform,
    // flags and object may each be missing, leaving what the new node started with.
    void ReadNode()
    {
        INode* node = nullptr;
        std::map<TimeValue, Matrix3> keys;
        while (OpenChunk() == IO_OK) {
            USHORT id = CurChunkID();
            if (id == kNodeIdentity) {
                if (node)
                    Refuse("a node has two identities");
                auto handle = Get<uint32_t>("a node's identity is cut short");
                auto parent = Get<uint32_t>("a node's identity is cut short");
                // 0 is taken as the mark for no parent, so a node may not have it as its handle.
                if (handle == 0 || byHandle_.count(handle))
                    Refuse("two nodes share the handle " + std::to_string(handle));
                // Since the parent must already be known, a node can be neither its own ancestor
                // nor its own parent, and the tree has no cycles.
                if (parent != 0 && !byHandle_.count(parent))
                    Refuse("a node's parent comes after it");
                nodes_.push_back(std::make_unique<INode>(handle, L""));
                node = nodes_.back().get();
                byHandle_[handle] = node;
                if (parent != 0)
                    byHandle_[parent]->AttachChild(node);
            } else if (!node) {
                Refuse("a node's identity does not come first");
            } else if (id == kNodeName) {
                wchar_t* name = nullptr;
                Need(ReadWStringChunk(&name), "a node's name is not UTF-16");
                node->SetName(name);
            } else if (id == kNodeTransform) {
                node->SetUnkeyedTM(GetMatrix());
            } else if (id == kNodeTransformKey) {
                auto t = Get<int32_t>("a node's transform key is cut short");
                // emplace leaves an existing key as it is and reports that, which is how a
                // repeated time is noticed.
                if (!keys.emplace(t, GetMatrix()).second)
                    Refuse("a node has two transform keys at one time");
            } else if (id == kNodeFlags) {
                int32_t flags[5];
                for (int32_t& flag : flags)
                    flag = Get<int32_t>("a node's flags are cut short");
                node->Hide(flags[0]);
                node->SetRenderable(flags[1]);
                node->SetSelected(flags[2]);
                node->SetPrimaryVisibility(flags[3]);
                node->SetCastShadows(flags[4]);
            } else if (id == kNodeUserProp) {
                char* key = nullptr;
                char* value = nullptr;
                // key stays valid while value is read, because each text has its own element in
                // narrowTexts_.
                Need(ReadCStringChunk(&key), "a user property is cut short");
                Need(ReadCStringChunk(&value), "a user property is cut short");
                node->SetUserPropString(key, value);
            } else if (id == kNodeObject) {
                if (node->GetObjectRef())
                    Refuse("a node has two objects");
                if (OpenChunk() != IO_OK || CurChunkID() != kObjectRecord)
                    Refuse("a node's object is no object record");
                Animatable* made = ReadObjectRecord(nullptr);
                auto* object = dynamic_cast<Object*>(made);
                if (!object) {
                    made->DeleteThis();
                    Refuse("a node's object is not a scene object");
                }
                node->SetObjectRef(object);
                // Closes the object record; the CloseChunk after the branches closes the node's
                // object chunk around it.
                CloseChunk();
            }
            CloseChunk();
        }
        if (!node)
            Refuse("a node without identity");
        // The keys are handed over in one go, so their chunks need not stand in order of time; the
        // map has sorted them.
        node->SetTransformKeys(std::move(keys));
    }

    // The object of the open record: into (when given and of the record's
    // class) or a new one made through the class directory.
    Animatable* ReadObjectRecord(ReferenceTarget* into)
    {
        if (OpenChunk() != IO_OK || CurChunkID() != kObjectClass)
            Refuse("an object record does not start with its class");
        auto superClass = Get<uint32_t>("an object's class is cut short");
        auto partA = Get<uint32_t>("an object's class is cut short");
        auto partB = Get<uint32_t>("an object's class is cut short");
        CloseChunk();
        Class_ID id(partA, partB);
        Animatable* object = into;
        // An object the parent already holds is filled in place when its class matches the record,
        // such as one the parent made for itself. Otherwise a new object is made and the caller
        // puts it in the slot.
        if (!into || into->SuperClassID() != superClass || !(into->ClassID() == id)) {
            object = static_cast<Animatable*>(core_.CreateInstance(superClass, id, true));
            if (!object) {
                std::ostringstream reason;
                reason << std::hex << "no class 0x" << superClass << " (0x" << partA << ", 0x" << partB
                       << ") is loaded";
                Refuse(reason.str());
            }
        }
        try {
            ReadObjectBody(object);
        } catch (const LoadRefused&) {
            // Only an object made here is deleted; into still belongs to whoever holds it.
            if (object != into)
                object->DeleteThis();
            throw;
        }
        return object;
    }

    // Loads the data chunk and the references of one object. Each reference goes back through
    // ReadObjectRecord, so the whole graph below the object is read by these two calling each
    // other.
    void ReadObjectBody(Animatable* object)
    {
        auto* maker = dynamic_cast<ReferenceMaker*>(object);
        if (!maker)
            Refuse("a loaded class makes no object with data");
        while (OpenChunk() == IO_OK) {
            if (CurChunkID() == kObjectData) {
                if (maker->Load(this) != IO_OK)
                    Refuse("an object refused its data");
            } else if (CurChunkID() == kObjectReference) {
                auto index = Get<int32_t>("a reference is cut short");
                // SaveObject writes the data before the references, so this count is taken after
                // the object has loaded its data and can depend on it.
                if (index < 0 || index >= maker->NumRefs())
                    Refuse("a reference the object does not have");
                if (OpenChunk() != IO_OK || CurChunkID() != kObjectRecord)
                    Refuse("a reference is no object record");
                ReferenceTarget* held = maker->GetReference(index);
                Animatable* loaded = ReadObjectRecord(held);
                // The same pointer means that the held object was filled in place and the slot
                // needs no change.
                if (loaded != held) {
                    auto* target = dynamic_cast<ReferenceTarget*>(loaded);
                    if (!target) {
                        loaded->DeleteThis();
                        Refuse("a reference is no reference target");
                    }
                    maker->ReplaceReference(index, target, true);
                }
                CloseChunk();
            }
            CloseChunk();
        }
    }

    Interface& core_;
    std::string bytes_;
    // Offset of the next byte to read; it does not pass Limit().
    size_t pos_ = 0;
    std::vector<Open> open_;
    // In file order, so a parent stands before its children. Owns the nodes until Commit moves
    // them out.
    std::vector<std::unique_ptr<INode>> nodes_;
    // Plain pointers into nodes_. ReadNode also uses it to find repeated handles and missing
    // parents.
    std::map<ULONG, INode*> byHandle_;
    std::vector<std::pair<int, void**>> backpatches_;
    std::vector<std::unique_ptr<PostLoadCallback>> callbacks_;
    std::list<std::wstring> wideTexts_;
    std::list<std::string> narrowTexts_;
    std::list<std::wstring> dirs_;
    std::vector<std::unique_ptr<Atmospheric, void (*)(Atmospheric*)>> atmospherics_;
    std::unique_ptr<Renderer, void (*)(Renderer*)> renderer_{nullptr, [](Renderer* r) { r->DeleteThis(); }};
    // ReadScene does not demand a settings chunk, so from here down the defaults are what Commit
    // applies to a file without one.
    TimeValue time_ = 0;
    int32_t unitType_ = UNITS_INCHES;
    float unitScale_ = 1;
    int32_t rendWidth_ = 640;
    int32_t rendHeight_ = 480;
    int32_t frameRate_ = 0;  // 0: the file keeps the host's own clock
    int32_t animStart_ = 0;
    int32_t animEnd_ = 0;
};

bool Interface::SaveToFile(const std::string& given)
{
    const std::string path = AbsoluteScenePath(given);
    fileError_.clear();
    // Sent before anything is gathered, so changes that listeners make to the scene still reach
    // the file.
    BroadcastNotification(NOTIFY_FILE_PRE_SAVE);
    // Objects saving ask for the file they go into; a failed save keeps the
    // scene's old path.
    std::string previousPath = curFilePath_;
    curFilePath_ = path;
    std::map<const void*, ULONG> handles;
    CollectHandles(*root_, handles);
    // The root is not written, so nothing in the file may refer to it; without its entry GetRefID
    // gives -1 for it.
    handles.erase(root_.get());
    SceneWriter writer(handles);
    writer.BeginChunk(kHeaderChunk);
    writer.Write(kMagic, sizeof kMagic, nullptr);
    writer.Put(kFormatVersion);
    writer.EndChunk();
    writer.BeginChunk(kSettingsChunk);
    int unitType = UNITS_INCHES;
    float unitScale = 1;
    GetSystemUnitInfo(&unitType, &unitScale);
    writer.Put(int32_t(time_));
    writer.Put(int32_t(unitType));
    writer.Put(unitScale);
    writer.Put(int32_t(rendWidth_));
    writer.Put(int32_t(rendHeight_));
    // Stored as frames a second and not as ticks a frame: 4800 ticks a second at 160 a frame would
    // give 30.
    writer.Put(int32_t(TIME_TICKSPERSEC / GetTicksPerFrame()));
    writer.Put(int32_t(animRange_.Start()));
    writer.Put(int32_t(animRange_.End()));
    writer.EndChunk();
    std::string error;
    for (int i = 0; i < root_->NumberOfChildren() && error.empty(); ++i)
        SaveNode(writer, *root_->GetChildNode(i), error);
    // Once error is set, the parts still to come are passed over, and the bytes are given up
    // below.
    for (size_t i = 0; i < atmospherics_.size() && error.empty(); ++i) {
        writer.BeginChunk(kAtmosphericChunk);
        writer.SaveObject(atmospherics_[i], error);
        writer.EndChunk();
    }
    if (renderer_ && error.empty()) {
        writer.BeginChunk(kRendererChunk);
        writer.SaveObject(renderer_, error);
        writer.EndChunk();
    }
    // An empty chunk of six bytes, without which ReadScene refuses the file as cut short.
    writer.BeginChunk(kEndChunk);
    writer.EndChunk();
    if (!error.empty()) {
        fileError_ = path + ": " + error;
        curFilePath_ = previousPath;
        return false;
    }
    // Reached only when every part was saved, so an object that fails to save leaves the file on
    // disk untouched.
    if (!ReplaceFile(path, writer.Bytes(), fileError_)) {
        curFilePath_ = previousPath;
        return false;
    }
    BroadcastNotification(NOTIFY_FILE_POST_SAVE);
    return true;
}

bool Interface::LoadFromFile(const std::string& given)
{
    const std::string path = AbsoluteScenePath(given);
    fileError_.clear();
    struct stat status{};
    if (stat(path.c_str(), &status) != 0) {
        fileError_ = path + ": cannot open the scene: " + std::strerror(errno);
        return false;
    }
    // Tested before the file is opened, since opening a pipe could block. The limit also bounds
    // memory, as the file is read whole.
    if (!S_ISREG(status.st_mode) || static_cast<uint64_t>(status.st_size) > kMaxSceneFileBytes) {
        fileError_ = path + ": not a scene file (a regular file of at most 64 MiB)";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) {
        fileError_ = path + ": cannot read the scene";
        return false;
    }
    // The reader's nodes and callbacks go with it when the file is refused.
    auto reader = std::make_unique<SceneReader>(*this, bytes.str());
    try {
        reader->ReadScene();
    } catch (const LoadRefused& refused) {
        fileError_ = path + ": refused: " + refused.reason;
        return false;
    }
    // Commit replaces the open scene and has no way back, so every refusal has to return before
    // it.
    reader->Commit(path);
    return true;
}
