// A parameter block in the scene file: one chunk per parameter with its id,
// type, value and keys, so a table that gained, lost or retyped parameters
// still reads what it shares with the file.

#include <memory>

#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/SaveLoad.h"

namespace {

constexpr USHORT kParamChunk = 0x0010;

template <class T>
void Put(ISave* save, const T& value)
{
    ULONG written = 0;
    save->Write(&value, sizeof value, &written);
}

template <class T>
bool Get(ILoad* load, T& value)
{
    ULONG read = 0;
    return load->Read(&value, sizeof value, &read) == IO_OK;
}

void PutValue(ISave* save, ParamType2 type, const PB2Value& value)
{
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        Put(save, value.f);
        break;
    case TYPE_INT:
    case TYPE_BOOL:
        Put(save, int32_t(value.i));
        break;
    case TYPE_POINT3:
        Put(save, value.p.x);
        Put(save, value.p.y);
        Put(save, value.p.z);
        break;
    case TYPE_STRING:
        save->WriteWString(value.s.c_str());
        break;
    case TYPE_INODE:
        Put(save, int32_t(value.n ? save->GetRefID(value.n) : -1));
        break;
    }
}

// A node value comes as its id in i; the caller has it patched in where the
// value is stored.
bool GetValue(ILoad* load, ParamType2 type, PB2Value& value)
{
    switch (type) {
    case TYPE_FLOAT:
    case TYPE_WORLD:
        return Get(load, value.f);
    case TYPE_INT:
    case TYPE_BOOL: {
        int32_t i = 0;
        if (!Get(load, i))
            return false;
        value.i = i;
        return true;
    }
    case TYPE_POINT3:
        return Get(load, value.p.x) && Get(load, value.p.y) && Get(load, value.p.z);
    case TYPE_STRING: {
        wchar_t* text = nullptr;
        if (load->ReadWStringChunk(&text) != IO_OK)
            return false;
        value.s = text;
        return true;
    }
    case TYPE_INODE: {
        int32_t id = -1;
        if (!Get(load, id))
            return false;
        value.n = nullptr;
        value.i = id;
        return true;
    }
    }
    return false;
}

}  // namespace

IOResult IParamBlock2::Save(ISave* save)
{
    for (int index = 0; index < desc_.Count(); ++index) {
        const ParamDef& def = desc_.ParamAt(index);
        save->BeginChunk(kParamChunk);
        Put(save, int16_t(def.id));
        Put(save, int32_t(def.type));
        PutValue(save, def.type, values_[index]);
        Put(save, uint32_t(keys_[index].size()));
        for (const auto& [t, value] : keys_[index]) {
            Put(save, int32_t(t));
            PutValue(save, def.type, value);
        }
        save->EndChunk();
    }
    return IO_OK;
}

IOResult IParamBlock2::Load(ILoad* load)
{
    while (load->OpenChunk() == IO_OK) {
        int16_t id = 0;
        int32_t type = -1;
        int index = -1;
        if (load->CurChunkID() == kParamChunk && Get(load, id) && Get(load, type))
            index = desc_.IDtoIndex(id);
        if (index >= 0 && desc_.ParamAt(index).type == type) {
            auto paramType = static_cast<ParamType2>(type);
            PB2Value value = values_[index];
            Keys keys;
            uint32_t count = 0;
            bool whole = GetValue(load, paramType, value) && Get(load, count);
            // Every key holds at least its time, so the chunk bounds the count;
            // texts and nodes are never keyed.
            bool keyable = paramType != TYPE_STRING && paramType != TYPE_INODE;
            if (whole && count > (keyable ? load->CurChunkLength() / sizeof(int32_t) : 0))
                whole = false;
            for (uint32_t k = 0; whole && k < count; ++k) {
                int32_t t = 0;
                PB2Value keyed = value;
                whole = Get(load, t) && GetValue(load, paramType, keyed);
                if (whole)
                    keys[t] = keyed;
            }
            if (!whole) {
                load->CloseChunk();
                return IO_ERROR;
            }
            values_[index] = value;
            keys_[index] = std::move(keys);
            if (paramType == TYPE_INODE) {
                if (value.i >= 0)
                    load->RecordBackpatch(value.i, reinterpret_cast<void**>(&values_[index].n));
                values_[index].i = 0;
            }
        }
        load->CloseChunk();
    }
    return IO_OK;
}
