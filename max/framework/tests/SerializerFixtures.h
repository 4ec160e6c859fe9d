/*
 * Provides the fixtures for saving and loading object files: reference-holding objects with known
 * chunks, descriptors that let a loader create maps by class id, and helpers that pass bytes
 * through temporary files. A test calls RegisterClasses before loading maps, runs a body on a
 * saver with Saved to get bytes, and hands bytes to Loaded to run a body on a loader. The
 * reference holders store plain pointers in SetReference and leave the dependency bookkeeping to
 * the reference base class.
 */
#pragma once

// Small objects for the object-file tests: a texture map with a value and
// reference slots, the host's bitmap texture, a node that writes a chunk of
// its own, and a component with three map slots.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "max/framework/BaseComponent.h"
#include "max/framework/ObjectSerializer.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace serializertest {

using Bytes = std::vector<unsigned char>;

class TestMap : public Texmap {
public:
    explicit TestMap(int slots = 2, Class_ID id = Class_ID(0x7E57, 1)) : refs(slots, nullptr), id_(id) {}
    // References are dropped here because the base destructor would run after refs is gone and
    // could no longer reach this class's GetReference and SetReference.
    ~TestMap() override { DeleteAllRefsFromMe(); }
    Class_ID ClassID() override { return id_; }
    AColor EvalColor(ShadeContext&) override { return AColor(); }
    int NumRefs() override { return static_cast<int>(refs.size()); }
    ReferenceTarget* GetReference(int i) override { return i >= 0 && i < NumRefs() ? refs[i] : nullptr; }
    IOResult Save(ISave* save) override
    {
        save->BeginChunk(0x10);
        ULONG written = 0;
        save->Write(&value, sizeof value, &written);
        save->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* load) override
    {
        // Reads chunks until OpenChunk reports no more. A chunk with another id is closed unread,
        // which skips it, so value keeps its old content when chunk 0x10 is absent.
        while (load->OpenChunk() == IO_OK) {
            ULONG read = 0;
            if (load->CurChunkID() == 0x10)
                load->Read(&value, sizeof value, &read);
            load->CloseChunk();
        }
        return IO_OK;
    }

    int32_t value = 0;
    std::vector<ReferenceTarget*> refs;

protected:
    void SetReference(int i, ReferenceTarget* target) override
    {
        // An index outside the slots is ignored, in line with GetReference, which answers null for
        // it.
        if (i >= 0 && i < NumRefs())
            refs[i] = target;
    }

private:
    Class_ID id_;
};

const Class_ID kBitmapClass(0x240, 0);

// Writes chunks 3011 and 3012 of its own.
class TestNode : public INode {
public:
    TestNode() : INode(900, L"probe") {}
    IOResult Save(ISave* save) override
    {
        // The two chunks are empty; their ids alone show where the node's own data stands in the
        // file.
        for (USHORT id : {USHORT(3011), USHORT(3012)}) {
            save->BeginChunk(id);
            save->EndChunk();
        }
        return IO_OK;
    }
};

class MapDesc : public ClassDesc2 {
public:
    explicit MapDesc(Class_ID id) : id_(id) {}
    int IsPublic() override { return 1; }
    // The cast to Animatable comes before the conversion to void pointer. The receiver casts back
    // to Animatable, and with base classes involved that address may differ from the TestMap one.
    void* Create(int) override { return static_cast<Animatable*>(new TestMap(2, id_)); }
    const wchar_t* ClassName() override { return L"TestMap"; }
    SClass_ID SuperClassID() override { return TEXMAP_CLASS_ID; }
    Class_ID ClassID() override { return id_; }
    const wchar_t* Category() override { return L""; }

private:
    Class_ID id_;
};

// A component whose three references are maps.
class MapHolder : public CBaseComponent {
public:
    // Fills the three slots with maps that have no slots of their own, so Map(i) works from the
    // start and a load has existing targets.
    explicit MapHolder(Class_ID id = Class_ID(0x7E57, 2)) : id_(id)
    {
        for (int i = 0; i < 3; ++i) {
            auto* map = new TestMap(0);
            map->value = 0;
            ReplaceReference(i, map);
        }
    }
    ~MapHolder() override
    {
        // Done in this destructor while calls still reach this class's SetReference and maps_
        // still exists.
        for (int i = 0; i < 3; ++i)
            ReplaceReference(i, nullptr);
    }
    Class_ID ClassID() override { return id_; }
    int NumRefs() override { return 3; }
    ReferenceTarget* GetReference(int i) override { return i >= 0 && i < 3 ? maps_[i] : nullptr; }
    // The cast is unchecked: i must be 0 to 2, and the slot must hold a TestMap or null.
    TestMap* Map(int i) { return static_cast<TestMap*>(maps_[i]); }

protected:
    void SetReference(int i, ReferenceTarget* target) override
    {
        if (i >= 0 && i < 3)
            maps_[i] = target;
    }

private:
    Class_ID id_;
    ReferenceTarget* maps_[3] = {};
};

inline void RegisterClasses()
{
    // Static, because the class directory is given their addresses and may use them long after
    // this call returns. The flag keeps a second call from adding them twice.
    static MapDesc map(Class_ID(0x7E57, 1)), bitmap(kBitmapClass);
    static bool done = false;
    if (done)
        return;
    GetCOREInterface()->GetClassDirectory().AddClass(&map);
    GetCOREInterface()->GetClassDirectory().AddClass(&bitmap);
    done = true;
}

inline std::string TempPath(const std::string& name)
{
    // The process id keeps test programs running side by side apart. Within one process the same
    // name gives the same path, so calls of Saved must not be nested, nor calls of Loaded.
    return (std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()))).string();
}

inline Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const Bytes& bytes)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The bytes that save writes into a fresh file.
template <class Body>
Bytes Saved(ReferenceTarget* root, Body body)
{
    const std::string path = TempPath("objsave");
    FILE* file = std::fopen(path.c_str(), "wb");
    CBaseComponent::ObjSave save;
    save.Init(file, root);
    body(save);
    // Closing flushes the buffered output; reading the path earlier could miss the last bytes.
    std::fclose(file);
    Bytes bytes = ReadAll(path);
    std::filesystem::remove(path);
    return bytes;
}

// Runs body on a loader over bytes.
template <class Body>
void Loaded(const Bytes& bytes, ReferenceTarget* root, Body body)
{
    const std::string path = TempPath("objload");
    WriteAll(path, bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    {
        // The inner scope destroys the loader before the file it reads from is closed.
        CBaseComponent::ObjLoad load;
        load.Init(file, root);
        body(load);
    }
    std::fclose(file);
    std::filesystem::remove(path);
}

}  // namespace serializertest
