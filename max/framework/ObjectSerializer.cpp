/*
 * Saves a graph of host objects to a file of nested chunks and builds it again. SaveObject walks
 * the graph depth first, gives an index to an object it meets for the first time (a derived stack
 * aside) and writes the bare index when it meets it again. LoadObject follows the same path
 * through the file, fills table_ by those indices and connects references, children and modifiers
 * as the recursion returns. Both sides start with Init and must handle the same fields in the same
 * order. After the last object, ResolveBackpatches fills in the pointers that were waiting for an
 * index.
 */
#include "max/framework/ObjectSerializer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "max/framework/Messages.h"
#include "platform/win/dialogs/MessageBox.h"
#include "platform/maxsdk/sdk/DerivedObject.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace {

constexpr USHORT kIndexChunk = 0, kDataChunk = 2, kReferencesChunk = 3, kChildrenChunk = 4, kTransformChunk = 5;
// A two-byte id and a four-byte length. The length counts its own four bytes but not the id, so an
// empty chunk has length 4.
constexpr long kChunkHeaderBytes = 6;
// Deeper than any object graph a scene holds; it bounds the loader's
// recursion on a hostile file.
constexpr size_t kMaxChunkDepth = 256;
constexpr SClass_ID kTexmapSuperClass = 0xC10;
// LoadObject makes no texture map of this class: it answers null, and closing the chunk skips the
// data.
const Class_ID kBitmapTextureClass(0x240, 0);
constexpr const char* kMismatch = "The file does not match to the loaded object";

// The chunk ids a node's own data uses in a scene file and their stand-ins
// here.
USHORT NodeChunkId(USHORT id)
{
    switch (id) {
    case 3011: return 2490;
    case 7584: return 2402;
    case 11048: return 2400;
    case 33010: return 2403;
    case 34449: return 2510;
    default: return id;
    }
}

INode* AsNode(ReferenceTarget* object)
{
    return object && object->SuperClassID() == BASENODE_CLASS_ID ? dynamic_cast<INode*>(object) : nullptr;
}

// A node's one reference is its object, where the host's node holds it;
// the node here keeps it apart from its references.
int RefCount(ReferenceTarget* object)
{
    INode* node = AsNode(object);
    return node ? (node->GetObjectRef() ? 1 : 0) : object->NumRefs();
}

ReferenceTarget* RefAt(ReferenceTarget* object, int i)
{
    INode* node = AsNode(object);
    return node ? node->GetObjectRef() : object->GetReference(i);
}

bool IsDerivedObject(SClass_ID superClass, const Class_ID& id)
{
    return superClass == GEN_DERIVOB_CLASS_ID && id == derivObjClassID;
}

std::string Describe(ReferenceTarget* object)
{
    std::string text = "?";
    if (INode* node = AsNode(object))
        text = "node " + WideToUtf8(node->GetName());
    return text;
}

}  // namespace

void CBaseComponent::Serializer::Init(FILE* file, ReferenceTarget* root)
{
    flags_ = 0;
    file_ = file;
    table_.clear();
    // The root holds index 0, so an object that points back to it is written with that index and
    // not with a copy.
    if (root)
        table_.push_back(root);
}

int CBaseComponent::Serializer::IndexOf(const void* object) const
{
    // DropOrphans leaves null entries in table_, so a null object must answer -1 and not the place
    // of one of them.
    auto found = std::find(table_.begin(), table_.end(), object);
    return object && found != table_.end() ? static_cast<int>(found - table_.begin()) : -1;
}

// ---- save

void CBaseComponent::ObjSave::Init(FILE* file, ReferenceTarget* root)
{
    Serializer::Init(file, root);
    indices_.clear();
    if (root)
        indices_.emplace(root, 0);
}

int CBaseComponent::ObjSave::SavedIndex(const void* object) const
{
    const auto found = object ? indices_.find(object) : indices_.end();
    return found == indices_.end() ? -1 : found->second;
}

// A top-level chunk is built in memory and written once it ends: its
// lengths are filled in without seeking in the file, which would flush the
// stream at every chunk.
void CBaseComponent::ObjSave::Put(const void* bytes, size_t count)
{
    pending_.append(static_cast<const char*>(bytes), count);
    if (open_.empty())
        Flush();
}

void CBaseComponent::ObjSave::Flush()
{
    if (!pending_.empty() && std::fwrite(pending_.data(), 1, pending_.size(), file_) != pending_.size())
        failed_ = true;
    pending_.clear();
}

void CBaseComponent::ObjSave::BeginChunk(USHORT id)
{
    const USHORT written = (flags_ & kNodeSaving) ? NodeChunkId(id) : id;
    pending_.append(reinterpret_cast<const char*>(&written), sizeof written);
    open_.push_back(pending_.size());
    pending_.append(sizeof(uint32_t), '\0');
}

void CBaseComponent::ObjSave::EndChunk()
{
    if (open_.empty())
        return;
    const size_t start = open_.back();
    open_.pop_back();
    // Counted from the length field itself. An index chunk takes two bytes of id, four of length
    // and four of index: measured from its first byte, start is 2, the end is 10 and the length is
    // 8.
    const auto length = static_cast<uint32_t>(pending_.size() - start);
    std::memcpy(&pending_[start], &length, sizeof length);
    if (open_.empty())
        Flush();
}

IOResult CBaseComponent::ObjSave::Write(const void* buffer, ULONG count, ULONG* written)
{
    // Inside a chunk this only appends to pending_, so IO_OK says nothing about the disk yet; a
    // failed write shows in the results after the top-level chunk has ended.
    Put(buffer, count);
    if (written)
        *written = failed_ ? 0 : count;
    return failed_ ? IO_ERROR : IO_OK;
}

IOResult CBaseComponent::ObjSave::WriteWString(const wchar_t* text)
{
    const std::string utf8 = WideToUtf8(text);
    const int units = Utf8ToUtf16(utf8.c_str(), nullptr, 0);
    std::u16string wide(static_cast<size_t>(units), u'\0');
    Utf8ToUtf16(utf8.c_str(), wide.data(), units);
    Put(static_cast<uint32_t>(units));
    for (char16_t unit : wide)
        Put(static_cast<uint16_t>(unit));
    return failed_ ? IO_ERROR : IO_OK;
}

IOResult CBaseComponent::ObjSave::WriteCString(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    Put(static_cast<uint32_t>(length));
    Put(text, length);
    return failed_ ? IO_ERROR : IO_OK;
}

void CBaseComponent::ObjSave::SaveObject(ReferenceTarget* object, bool followNodes)
{
    BeginChunk(Serializer::kObjectChunk);
    // -1 says that the object's class and body follow; any other value refers to an object written
    // before and ends the chunk. object must not be null, because SaveNew asks it for its class;
    // SaveReferences keeps null references out with its presence byte.
    const int index = SavedIndex(object);
    Put(int32_t(index));
    if (index < 0)
        SaveNew(object, followNodes);
    EndChunk();
}

void CBaseComponent::ObjSave::SaveNew(ReferenceTarget* object, bool followNodes)
{
    const SClass_ID superClass = object->SuperClassID();
    const Class_ID id = object->ClassID();
    LogPrintf("%ssave obj:%p sid:%x cid:%x %x (%s) \n", std::string(open_.size(), '\t').c_str(),
              static_cast<void*>(object), unsigned(superClass), unsigned(id.PartA()), unsigned(id.PartB()),
              Describe(object).c_str());
    Put(int32_t(superClass));
    Put(uint32_t(id.PartA()));
    Put(uint32_t(id.PartB()));
    if (auto* stack = IsDerivedObject(superClass, id) ? dynamic_cast<IDerivedObject*>(object) : nullptr) {
        SaveStack(stack, followNodes);
        return;
    }
    BeginChunk(kIndexChunk);
    Put(int32_t(table_.size()));
    EndChunk();
    // Registered before the data and the references are written. If A refers to B and B back to A,
    // B finds A's index and writes that; registered later, A would be written again from within B
    // without end.
    indices_.emplace(object, static_cast<int>(table_.size()));
    table_.push_back(object);
    BeginChunk(kDataChunk);
    INode* node = AsNode(object);
    // Set for the node's own Save alone: BeginChunk then maps the ids the node writes, while the
    // serializer's chunks around it keep theirs.
    if (node)
        flags_ |= kNodeSaving;
    if (object->Save(this) != IO_OK)
        failed_ = true;
    flags_ &= ~kNodeSaving;
    EndChunk();
    SaveReferences(object, followNodes);
    if (node)
        SaveNode(node);
}

// The base object, then the modifiers from the bottom of the stack up; the
// stack itself takes no index.
void CBaseComponent::ObjSave::SaveStack(IDerivedObject* stack, bool followNodes)
{
    // With modifiers 0 (the top) to 2, the file holds the base, the count 3, then modifiers 2, 1
    // and 0. Having no index, a stack that is reached twice is written twice, but the second time
    // its modifiers are bare indices.
    SaveObject(stack->GetObjRef(), followNodes);
    Put(int32_t(stack->NumModifiers()));
    for (int i = stack->NumModifiers() - 1; i >= 0; --i)
        SaveObject(stack->GetModifier(i), followNodes);
}

void CBaseComponent::ObjSave::SaveReferences(ReferenceTarget* object, bool followNodes)
{
    const int count = RefCount(object);
    if (count <= 0)
        return;
    BeginChunk(kReferencesChunk);
    Put(int32_t(count));
    for (int i = 0; i < count; ++i) {
        ReferenceTarget* target = RefAt(object, i);
        const bool present = target && (followNodes || target->SuperClassID() != BASENODE_CLASS_ID);
        // An absent target still takes its byte, so an entry's place in the list remains the
        // reference number that LoadReferences uses.
        Put(uint8_t(present ? 1 : 0));
        if (present)
            SaveObject(target, followNodes);
    }
    EndChunk();
}

void CBaseComponent::ObjSave::SaveNode(INode* node)
{
    BeginChunk(kTransformChunk);
    // The transform at time 0: twelve floats, row by row, and a zero word after them, 52 bytes in
    // all, which LoadTransform reads back.
    const Matrix3 transform = node->GetNodeTM(0);
    for (int row = 0; row < 4; ++row) {
        const Point3& p = transform.GetRow(row);
        Put(p.x);
        Put(p.y);
        Put(p.z);
    }
    Put(uint32_t(0));
    EndChunk();
    const int children = node->NumberOfChildren();
    if (children == 0)
        return;
    BeginChunk(kChildrenChunk);
    Put(int32_t(children));
    for (int i = 0; i < children; ++i)
        SaveObject(node->GetChildNode(i), true);
    EndChunk();
}

// ---- load



void CBaseComponent::ObjLoad::Init(FILE* file, ReferenceTarget* root)
{
    Serializer::Init(file, root);
    open_.clear();
    failed_ = false;
    const long start = std::ftell(file);
    // If the position or the end of the file cannot be found, BytesLeft answers 0 from here on and
    // no chunk opens.
    fileEnd_ = start;
    if (start >= 0 && std::fseek(file, 0, SEEK_END) == 0)
        fileEnd_ = std::ftell(file);
    std::fseek(file, start, SEEK_SET);
    position_ = std::max(0L, start);
}

long CBaseComponent::ObjLoad::BytesLeft() const
{
    const long end = open_.empty() ? fileEnd_ : open_.back().end;
    return std::max(0L, end - position_);
}

void CBaseComponent::ObjLoad::Fail(const char* why)
{
    // Only the first failure is reported. failed_ then makes OpenChunk answer IO_END, so the loops
    // and the recursion above run out without a message at each level.
    if (failed_)
        return;
    failed_ = true;
    LogPrintf("Kindralis: the object file is damaged: %s\n", why);
    ShowMessage(nullptr, kMismatch, MB_OK);
}

bool CBaseComponent::ObjLoad::ReadExactly(void* buffer, size_t count)
{
    ULONG read = 0;
    return Read(buffer, static_cast<ULONG>(count), &read) == IO_OK;
}

bool CBaseComponent::ObjLoad::GetCount(int32_t& count, long entryBytes)
{
    // Dividing what is left by the least size of an entry rejects an impossible count before a
    // loop starts on it, without a product that could overflow: with 20 bytes left and 6 for an
    // entry, 3 passes and 4 fails.
    if (!Get(count) || count < 0 || count > BytesLeft() / entryBytes) {
        Fail("a count larger than its chunk");
        return false;
    }
    return true;
}

void* CBaseComponent::ObjLoad::GetAddr(int index)
{
    return index >= 0 && index < static_cast<int>(table_.size()) ? table_[index] : nullptr;
}

IOResult CBaseComponent::ObjLoad::OpenChunk()
{
    const long left = BytesLeft();
    // Inside a chunk, up to four leftover bytes count as its end; at top level only zero does.
    // Five bytes fail in the check below in both cases, since a header takes six.
    if (failed_ || (!open_.empty() && left <= 4) || left == 0)
        return IO_END;
    USHORT id = 0;
    uint32_t length = 0;
    if (left < kChunkHeaderBytes || open_.size() >= kMaxChunkDepth || !ReadRaw(&id, sizeof id)) {
        Fail("a chunk cut short");
        return IO_END;
    }
    const long lengthAt = position_;
    if (!ReadRaw(&length, sizeof length) || length < 4 ||
        static_cast<long>(length) > left - static_cast<long>(sizeof id)) {
        Fail("a chunk longer than what holds it");
        return IO_END;
    }
    // The end is measured from the length field, as EndChunk counted it, and not from where the
    // payload starts.
    open_.push_back({length, lengthAt + static_cast<long>(length), id});
    return IO_OK;
}

bool CBaseComponent::ObjLoad::ReadRaw(void* buffer, size_t count)
{
    const size_t done = std::fread(buffer, 1, count, file_);
    position_ += static_cast<long>(done);
    return done == count;
}

IOResult CBaseComponent::ObjLoad::CloseChunk()
{
    // Whatever was left unread is passed over, so a chunk of unknown id, or one its reader left
    // halfway, does not upset the chunks after it.
    if (open_.empty())
        return IO_ERROR;
    // Reading on keeps the stream's buffer; a seek would drop it.
    if (position_ != open_.back().end)
        std::fseek(file_, open_.back().end, SEEK_SET);
    position_ = open_.back().end;
    open_.pop_back();
    return IO_OK;
}

USHORT CBaseComponent::ObjLoad::PeekNextChunkID()
{
    USHORT id = 0;
    if (BytesLeft() < static_cast<long>(sizeof id))
        return 0;
    if (std::fread(&id, sizeof id, 1, file_) != 1)
        id = 0;
    std::fseek(file_, position_, SEEK_SET);
    return id;
}

IOResult CBaseComponent::ObjLoad::Read(void* buffer, ULONG count, ULONG* read)
{
    // Cut to the open chunk, so an object that asks for too much gets the chunk's remaining bytes
    // and IO_END, not its neighbour's data.
    const size_t wanted = std::min<size_t>(count, static_cast<size_t>(BytesLeft()));
    const size_t done = wanted ? std::fread(buffer, 1, wanted, file_) : 0;
    position_ += static_cast<long>(done);
    if (read)
        *read = static_cast<ULONG>(done);
    return done == count ? IO_OK : IO_END;
}

IOResult CBaseComponent::ObjLoad::ReadCStringChunk(char** text)
{
    uint32_t length = 0;
    if (!Get(length) || length > static_cast<uint64_t>(BytesLeft())) {
        Fail("a text longer than its chunk");
        return IO_ERROR;
    }
    auto buffer = std::make_unique<char[]>(size_t(length) + 1);
    ReadExactly(buffer.get(), length);
    buffer[length] = '\0';
    *text = buffer.get();
    // The loader keeps the buffer and the caller must not free it. narrow_ may move its pointers
    // as it grows, but the characters stay where text points.
    narrow_.push_back(std::move(buffer));
    return IO_OK;
}

IOResult CBaseComponent::ObjLoad::ReadWStringChunk(wchar_t** text)
{
    uint32_t units = 0;
    // Doubled in 64 bits: in 32 bits, 0x80000000 units would wrap to 0 bytes and pass the check.
    if (!Get(units) || 2 * static_cast<uint64_t>(units) > static_cast<uint64_t>(BytesLeft())) {
        Fail("a text longer than its chunk");
        return IO_ERROR;
    }
    std::u16string utf16(units, u'\0');
    for (char16_t& unit : utf16) {
        uint16_t code = 0;
        Get(code);
        unit = code;
    }
    const std::string utf8 = [&] {
        const int bytes = Utf16ToUtf8(utf16.c_str(), nullptr, 0);
        std::string out(static_cast<size_t>(bytes), '\0');
        Utf16ToUtf8(utf16.c_str(), out.data(), bytes);
        return out;
    }();
    const std::wstring wide = Utf8ToWide(utf8);
    auto buffer = std::make_unique<wchar_t[]>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), buffer.get());
    buffer[wide.size()] = L'\0';
    *text = buffer.get();
    wide_.push_back(std::move(buffer));
    return IO_OK;
}

void CBaseComponent::ObjLoad::RecordBackpatch(int index, void** patch)
{
    if (index >= 0 && index < static_cast<int>(table_.size())) {
        *patch = table_[index];
        LogPrintf("back path found %d %p\n", index, static_cast<void*>(patch));
        return;
    }
    LogPrintf("register backpath for %d at %p\n", index, static_cast<void*>(patch));
    // ResolveBackpatches writes through patch later, so the pointer it names must stay in place
    // until then.
    backpatches_.emplace_back(index, patch);
}

void CBaseComponent::ObjLoad::RegisterPostLoadCallback(PostLoadCallback* callback)
{
    if (callback)
        callbacks_.emplace_back(callback);
}

INode* CBaseComponent::ObjLoad::RootNode() { return GetCOREInterface()->GetRootNode(); }

const wchar_t* CBaseComponent::ObjLoad::GetDir(int which)
{
    // The path is kept in wide_, so the pointer handed out stays valid after the call and when
    // later texts are added.
    wide_.push_back(nullptr);
    const std::wstring dir = Utf8ToWide(GetCOREInterface()->GetDir(which));
    wide_.back() = std::make_unique<wchar_t[]>(dir.size() + 1);
    std::copy(dir.begin(), dir.end(), wide_.back().get());
    return wide_.back().get();
}

void CBaseComponent::ObjLoad::ResolveBackpatches()
{
    // Must wait until the last object is in table_: an index without a match becomes null here,
    // and the list is then forgotten.
    for (auto [index, patch] : backpatches_) {
        if (index >= 0 && index < static_cast<int>(table_.size())) {
            *patch = table_[index];
            LogPrintf("Backpath %d %p saved\n", index, static_cast<void*>(patch));
        } else {
            *patch = nullptr;
            LogPrintf("Unresolved Backpath! (%d %p)\n", index, static_cast<void*>(patch));
        }
    }
    backpatches_.clear();
    // The callbacks run once the pointers are in place. The list is moved out first, so a callback
    // that registers another one does not change the list being walked.
    auto callbacks = std::move(callbacks_);
    for (auto& callback : callbacks)
        callback->proc(this);
}

ReferenceTarget* CBaseComponent::ObjLoad::Create(SClass_ID superClass, const Class_ID& id)
{
    // Nodes are the scene's own: a node read is a new node of the scene,
    // under the root until its parent takes it.
    if (superClass == BASENODE_CLASS_ID && id == Class_ID(BASENODE_CLASS_ID, 0))
        return GetCOREInterface()->CreateObjectNode(nullptr, L"");
    auto* made = static_cast<Animatable*>(GetCOREInterface()->CreateInstance(superClass, id, true));
    auto* object = dynamic_cast<ReferenceTarget*>(made);
    if (!object) {
        if (made)
            made->DeleteThis();
        char text[96];
        std::snprintf(text, sizeof text, "Component not found!\nSuper class ID:%.8X\nClass ID:%.8X %.8X",
                      unsigned(superClass), unsigned(id.PartA()), unsigned(id.PartB()));
        ShowMessage(nullptr, text, MB_OK);
        return nullptr;
    }
    // made_ lists what DropOrphans may delete. A node created above has returned already and is
    // not entered, since it belongs to the scene.
    made_.push_back(object);
    return object;
}

ReferenceTarget* CBaseComponent::ObjLoad::LoadObject(ReferenceTarget* target)
{
    // With kTarget, a target of another class than the file's is reported and nothing is loaded
    // into it; LoadReferences passes kMatchingOrNew, which makes a new object instead.
    return LoadObject(target, Into::kTarget);
}

ReferenceTarget* CBaseComponent::ObjLoad::LoadObject(ReferenceTarget* target, Into into)
{
    if (OpenChunk() != IO_OK)
        return nullptr;
    const bool topLevel = open_.size() == 1;
    int32_t index = -1;
    int32_t superClass = 0;
    uint32_t partA = 0, partB = 0;
    ReferenceTarget* object = nullptr;
    if (CurChunkID() != Serializer::kObjectChunk) {
        // Not an object: nothing to load.
    } else if (!Get(index) || index < -1) {
        Fail("an object index out of range");
    } else if (index >= 0) {
        object = static_cast<ReferenceTarget*>(GetAddr(index));
    } else if (!Get(superClass) || !Get(partA) || !Get(partB)) {
        Fail("an object chunk cut short");
    } else if (IsDerivedObject(SClass_ID(superClass), Class_ID(partA, partB))) {
        object = LoadStack();
    } else if (!(superClass == int32_t(kTexmapSuperClass) && Class_ID(partA, partB) == kBitmapTextureClass)) {
        const Class_ID id(partA, partB);
        const bool matches = target && target->SuperClassID() == SClass_ID(superClass) && target->ClassID() == id;
        if (target && !matches && into == Into::kTarget)
            ShowMessage(nullptr, kMismatch, MB_OK);
        else
            object = matches ? target : Create(SClass_ID(superClass), id);
        if (object) {
            loading_.push_back(object);
            LoadBody(object, SClass_ID(superClass));
            loading_.pop_back();
        }
    }
    CloseChunk();
    if (topLevel) {
        // The caller has not taken the result yet, so it may have no dependents and would look
        // like an orphan; leaving made_ keeps it from DropOrphans.
        made_.erase(std::remove(made_.begin(), made_.end(), object), made_.end());
        DropOrphans();
    }
    return object;
}

// Each modifier goes on top of the ones before it, which rebuilds the stack
// in its saved order; what is no object or modifier is left out.
ReferenceTarget* CBaseComponent::ObjLoad::LoadStack()
{
    IDerivedObject* stack = CreateDerivedObject(dynamic_cast<Object*>(LoadObject(nullptr)));
    made_.push_back(stack);
    int32_t count = 0;
    if (!GetCount(count, kChunkHeaderBytes))
        return stack;
    for (int32_t i = 0; i < count && !failed_; ++i) {
        ReferenceTarget* loaded = LoadObject(nullptr);
        if (auto* modifier = StillLoading(loaded) ? nullptr : dynamic_cast<Modifier*>(loaded))
            stack->AddModifier(modifier, nullptr, 0);
    }
    return stack;
}

void CBaseComponent::ObjLoad::LoadBody(ReferenceTarget* object, SClass_ID superClass)
{
    const Class_ID id = object->ClassID();
    LogPrintf("%sload obj:%p sid:%x cid:%x %x (%s) index:%d\n", std::string(open_.size(), '\t').c_str(),
              static_cast<void*>(object), unsigned(superClass), unsigned(id.PartA()), unsigned(id.PartB()),
              Describe(object).c_str(), static_cast<int>(table_.size()));
    // In the table before its chunks are read, so that a reference further down can already find
    // it by index.
    table_.push_back(object);
    while (OpenChunk() == IO_OK) {
        switch (CurChunkID()) {
        case kIndexChunk:
            LoadIndex(object);
            break;
        case kDataChunk: {
            const bool node = superClass == BASENODE_CLASS_ID;
            if (node)
                flags_ |= kNodeLoading;
            if (object->Load(this) != IO_OK)
                Fail("an object refused its data");
            flags_ &= ~kNodeLoading;
            break;
        }
        case kReferencesChunk:
            LoadReferences(object);
            break;
        case kChildrenChunk:
            LoadChildren(object);
            break;
        case kTransformChunk:
            LoadTransform(object);
            break;
        default:
            break;
        }
        CloseChunk();
    }
}

// Indices follow the file even where earlier objects were skipped.
void CBaseComponent::ObjLoad::LoadIndex(ReferenceTarget* object)
{
    int32_t index = -1;
    // Without the upper limit a damaged index would make table_ grow to match it.
    if (!Get(index) || index < 0 || index >= kMaxObjects) {
        Fail("an object index out of range");
        return;
    }
    if (table_.size() < size_t(index) + 1)
        table_.resize(size_t(index) + 1, nullptr);
    table_[index] = object;
}

void CBaseComponent::ObjLoad::LoadReferences(ReferenceTarget* object)
{
    int32_t count = 0;
    if (!GetCount(count, 1))
        return;
    for (int32_t i = 0; i < count && !failed_; ++i) {
        uint8_t present = 0;
        if (!Get(present)) {
            Fail("a reference cut short");
            return;
        }
        // An object's own reference of the file's class takes the file's
        // data: a new object's parameter blocks are made with it.
        ReferenceTarget* own = !AsNode(object) && i < object->NumRefs() ? object->GetReference(i) : nullptr;
        ReferenceTarget* reference = present ? LoadObject(own, Into::kMatchingOrNew) : nullptr;
        if (StillLoading(reference))
            reference = nullptr;
        if (failed_)
            continue;
        if (INode* node = AsNode(object)) {
            if (i == 0)
                node->SetObjectRef(dynamic_cast<Object*>(reference));
            continue;
        }
        // The file may list more references than the object has; the extra ones are read, so that
        // later indices can find them, but not attached.
        if (i >= object->NumRefs())
            continue;
        // What this file loaded stays for later indices; the loader drops
        // it at its end when nothing took it.
        ReferenceTarget* old = object->GetReference(i);
        // The last argument tells the host whether to delete old. When own took the file's data,
        // old and reference are the same object and Loaded finds it in table_, so it is kept; a
        // default that the file did not fill may go.
        object->ReplaceReference(i, reference, !Loaded(old));
    }
}

// A child that cannot be made is skipped.
void CBaseComponent::ObjLoad::LoadChildren(ReferenceTarget* object)
{
    int32_t count = 0;
    if (!GetCount(count, kChunkHeaderBytes))
        return;
    INode* parent = AsNode(object);
    for (int32_t i = 0; i < count && !failed_; ++i) {
        INode* child = AsNode(LoadObject(nullptr));
        if (child && parent && !StillLoading(child))
            parent->AttachChild(child);
    }
}

void CBaseComponent::ObjLoad::LoadTransform(ReferenceTarget* object)
{
    float values[12];
    uint32_t flags = 0;
    if (!Get(values) || !Get(flags)) {
        Fail("a transform cut short");
        return;
    }
    Matrix3 transform;
    for (int row = 0; row < 4; ++row)
        transform.SetRow(row, Point3(values[3 * row], values[3 * row + 1], values[3 * row + 2]));
    if (INode* node = AsNode(object))
        node->SetNodeTM(0, transform);
}

// Made here and not yet complete: referring to it would close a cycle that
// nothing outside the file holds.
bool CBaseComponent::ObjLoad::StillLoading(ReferenceTarget* object) const
{
    // Both lists must name it. The target passed in is in loading_ but not in made_, since it
    // existed before, so what it contains may refer back to it; an object entered in made_ is
    // refused until it is complete.
    return object && std::find(loading_.begin(), loading_.end(), object) != loading_.end() &&
           std::find(made_.begin(), made_.end(), object) != made_.end();
}

bool CBaseComponent::ObjLoad::Loaded(ReferenceTarget* object) const
{
    // made_ is asked as well because a derived stack takes no index and so is not in table_.
    return IndexOf(object) >= 0 || std::find(made_.begin(), made_.end(), object) != made_.end();
}

// What a top-level object left unreferenced goes, and its table entries
// with it; the rest belongs to what refers to it. An orphan that goes lets go
// of its references, which may orphan others.
bool CBaseComponent::ObjLoad::HeldByNode(const ReferenceTarget* object) const
{
    // NumDependents alone would not show that a node uses the object, as the node holds it outside
    // its references.
    for (ReferenceTarget* loaded : table_)
        if (INode* node = AsNode(loaded); node && node->GetObjectRef() == object)
            return true;
    return false;
}

void CBaseComponent::ObjLoad::DropOrphans()
{
    // Starts over after each deletion, because erasing ends the iterator's validity and the
    // references let go may free an object already passed. If made_ holds B and then A, and only A
    // refers to B, the first pass drops A and the second drops B.
    for (bool dropped = true; dropped;) {
        dropped = false;
        for (auto it = made_.begin(); it != made_.end(); ++it) {
            ReferenceTarget* object = *it;
            if (object->NumDependents() != 0 || AsNode(object) || HeldByNode(object))
                continue;
            made_.erase(it);
            // The table entries are cleared before the object is deleted, so that neither a later
            // index nor HeldByNode meets a dead pointer.
            std::replace(table_.begin(), table_.end(), object, static_cast<ReferenceTarget*>(nullptr));
            object->DeleteAllRefsFromMe();
            object->DeleteThis();
            dropped = true;
            break;
        }
    }
    made_.clear();
}
