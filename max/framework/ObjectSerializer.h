#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "max/framework/BaseComponent.h"
#include "platform/maxsdk/sdk/SaveLoad.h"

class IDerivedObject;

// A part of the object graph in a plain binary file of its own: an object
// chunk (id 2) holds an index into the object table, or -1 and the object's
// class, its index (chunk 0), its own data (2), its references (3) and, for
// a node, its transform (5) and children (4); a node's one reference is its
// object, when it has one. A modifier stack holds its
// base object and its modifiers, bottom first, and takes no index. Objects
// write and read their data through these interfaces as they do for a scene
// file.
class CBaseComponent::Serializer {
public:
    static constexpr USHORT kObjectChunk = 2;
    // Every object chunk holds at least its index, so no file has more
    // objects than this.
    static constexpr int32_t kMaxObjects = 1 << 24;

    // Binds the file (opened in binary mode by the caller, who closes it);
    // root, when given, is object 0, so references back to it are index 0.
    void Init(FILE* file, ReferenceTarget* root);

protected:
    enum : uint8_t { kNodeSaving = 1, kNodeLoading = 2 };

    // The index of object in the table, or -1.
    int IndexOf(const void* object) const;

    uint8_t flags_ = 0;
    FILE* file_ = nullptr;
    std::vector<ReferenceTarget*> table_;
};

class CBaseComponent::ObjSave : public ISave, public CBaseComponent::Serializer {
public:
    void Init(FILE* file, ReferenceTarget* root);
    int GetRefID(void* target) override { return SavedIndex(target); }
    void BeginChunk(USHORT id) override;
    void EndChunk() override;
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    // IO_ERROR once a write to the file has failed.
    IOResult Write(const void* buffer, ULONG count, ULONG* written) override;
    IOResult WriteWString(const wchar_t* text) override;
    IOResult WriteCString(const char* text) override;

    // One object chunk for object; nodes reached through references are
    // followed only with followNodes, a node's children always.
    void SaveObject(ReferenceTarget* object, bool followNodes);
    // Whether any write failed since Init; a chunk reaches the file when
    // its outermost chunk ends.
    bool Failed() const { return failed_; }

private:
    // The object's index in the table, or -1; a scene's worth of objects
    // is too many to search the table for each.
    int SavedIndex(const void* object) const;
    void Put(const void* bytes, size_t count);
    void Flush();
    template <class T>
    void Put(const T& value)
    {
        Put(&value, sizeof value);
    }
    void SaveNew(ReferenceTarget* object, bool followNodes);
    void SaveStack(IDerivedObject* stack, bool followNodes);
    void SaveReferences(ReferenceTarget* object, bool followNodes);
    void SaveNode(INode* node);

    std::unordered_map<const void*, int> indices_;
    // Where each open chunk's length goes in pending_.
    std::vector<size_t> open_;
    std::string pending_;
    bool failed_ = false;
};

// Reads what ObjSave wrote. Every length, count and index is checked against
// the bytes left in its chunk; a file that breaks its own layout ends the
// reading with one message, and what was loaded before stays.
class CBaseComponent::ObjLoad : public ILoad, public CBaseComponent::Serializer {
public:
    void Init(FILE* file, ReferenceTarget* root);

    void* GetAddr(int index) override;
    IOResult OpenChunk() override;
    USHORT CurChunkID() override { return open_.empty() ? 0 : open_.back().id; }
    ULONG CurChunkLength() override { return open_.empty() ? 0 : open_.back().length - 4; }
    int CurChunkDepth() override { return static_cast<int>(open_.size()); }
    IOResult CloseChunk() override;
    USHORT PeekNextChunkID() override;
    IOResult Read(void* buffer, ULONG count, ULONG* read) override;
    IOResult ReadWStringChunk(wchar_t** text) override;
    IOResult ReadCStringChunk(char** text) override;
    void RecordBackpatch(int index, void** patch) override;
    void RegisterPostLoadCallback(PostLoadCallback* callback) override;
    INode* RootNode() override;
    ULONG FileSaveVersion() override { return 0x23280064; }
    const wchar_t* GetDir(int which) override;

    // The object of the next object chunk, loaded into target when given
    // (it must be of the file's class), else made new; null when the chunk
    // holds none or it cannot be made. The caller owns a new top-level
    // object.
    ReferenceTarget* LoadObject(ReferenceTarget* target);
    // Stores the pending back-references (null for what the file lacks),
    // then runs the post-load callbacks in the order they came.
    void ResolveBackpatches();
    // Whether the file broke its layout.
    bool Failed() const { return failed_; }

private:
    struct Open {
        uint32_t length;
        long end;
        USHORT id;
    };
    long BytesLeft() const;
    void Fail(const char* why);
    bool ReadExactly(void* buffer, size_t count);
    // Reads from the file, whatever the open chunks hold.
    bool ReadRaw(void* buffer, size_t count);
    template <class T>
    bool Get(T& value)
    {
        return ReadExactly(&value, sizeof value);
    }
    // A count of entries of at least entryBytes each that the chunk can hold.
    bool GetCount(int32_t& count, long entryBytes);
    ReferenceTarget* Create(SClass_ID superClass, const Class_ID& id);
    ReferenceTarget* LoadStack();
    void LoadBody(ReferenceTarget* object, SClass_ID superClass);
    void LoadIndex(ReferenceTarget* object);
    // The target must be of the file's class, or it may be made new.
    enum class Into { kTarget, kMatchingOrNew };
    ReferenceTarget* LoadObject(ReferenceTarget* target, Into into);
    void LoadReferences(ReferenceTarget* object);
    void LoadChildren(ReferenceTarget* object);
    void LoadTransform(ReferenceTarget* object);
    bool StillLoading(ReferenceTarget* object) const;
    // Whether object came from this file.
    bool Loaded(ReferenceTarget* object) const;
    // Deletes what the last top-level object made and nobody took.
    void DropOrphans();
    // A node this file loaded shows the object.
    bool HeldByNode(const ReferenceTarget* object) const;

    std::vector<Open> open_;
    // The file position, kept here: asking the stream costs a system call.
    long position_ = 0;
    long fileEnd_ = 0;
    bool failed_ = false;
    std::vector<std::unique_ptr<char[]>> narrow_;
    std::vector<std::unique_ptr<wchar_t[]>> wide_;
    std::vector<std::unique_ptr<PostLoadCallback>> callbacks_;
    std::vector<std::pair<int, void**>> backpatches_;
    std::vector<ReferenceTarget*> made_;
    // The objects whose chunks are open, outermost first.
    std::vector<ReferenceTarget*> loading_;
};
