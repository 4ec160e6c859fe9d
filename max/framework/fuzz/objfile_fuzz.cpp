// libFuzzer target of the object-file loader: every input is read as a
// preset into a component with three map slots, and as a sequence of
// top-level objects as a scene import reads them.
#include <cstdint>
#include <cstdio>
#include <set>
#include <vector>

#include "max/framework/ObjectSerializer.h"
#include "max/framework/tests/SerializerFixtures.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

void LoadAsPreset(FILE* file)
{
    serializertest::MapHolder holder;
    CBaseComponent::ObjLoad load;
    load.Init(file, &holder);
    while (load.OpenChunk() == IO_OK) {
        int32_t ref = -1;
        ULONG read = 0;
        if (load.CurChunkID() == 1 && load.Read(&ref, sizeof ref, &read) == IO_OK && ref >= 0 && ref < 3)
            load.LoadObject(holder.GetReference(ref));
        load.CloseChunk();
    }
    load.ResolveBackpatches();
}

// Deletes object and what only it refers to; nodes are the scene's.
void Release(ReferenceTarget* object, std::set<ReferenceTarget*>& released)
{
    if (object->SuperClassID() == BASENODE_CLASS_ID || !released.insert(object).second)
        return;
    for (int i = 0; i < object->NumRefs(); ++i) {
        ReferenceTarget* target = object->GetReference(i);
        object->ReplaceReference(i, nullptr, false);
        if (target && target != object && target->NumDependents() == 0)
            Release(target, released);
    }
    object->DeleteThis();
}

void LoadAsObjects(FILE* file)
{
    std::vector<ReferenceTarget*> loaded;
    {
        CBaseComponent::ObjLoad load;
        load.Init(file, nullptr);
        for (int i = 0; i < 64 && !load.Failed() && load.PeekNextChunkID() == CBaseComponent::Serializer::kObjectChunk;
             ++i)
            if (ReferenceTarget* object = load.LoadObject(nullptr))
                loaded.push_back(object);
        load.ResolveBackpatches();
    }
    // Later objects may refer to earlier ones, so all go once loading ends.
    std::set<ReferenceTarget*> released;
    for (ReferenceTarget* object : loaded)
        if (!released.count(object) && object->NumDependents() == 0)
            Release(object, released);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    serializertest::RegisterClasses();
    for (auto load : {LoadAsPreset, LoadAsObjects}) {
        FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (!file)
            return 0;
        load(file);
        std::fclose(file);
        MessageBoxes::Clear();
    }
    // The nodes an input made go with the scene.
    GetCOREInterface()->ResetScene();
    return 0;
}
