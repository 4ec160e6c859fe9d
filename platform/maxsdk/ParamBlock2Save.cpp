// A parameter block in the scene file: one chunk per parameter with its id,
// type, value and keys (a table parameter: its count and values), so a table
// that gained, lost or retyped parameters still reads what it shares with
// the file. Transient parameters are not written.

#include <memory>
#include <vector>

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

void PutValue(ISave* save, int type, const PB2Value& value)
{
    switch (BaseType(type)) {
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
    case TYPE_FILENAME:
        save->WriteWString(value.s.c_str());
        break;
    case TYPE_INODE:
        Put(save, int32_t(value.n ? save->GetRefID(value.n) : -1));
        break;
    case TYPE_TEXMAP:
        Put(save, int32_t(value.tm ? save->GetRefID(value.tm) : -1));
        break;
    }
}

// A node or texture-map value comes as its id in i; the caller has it
// patched in where the value is stored.
bool GetValue(ILoad* load, int type, PB2Value& value)
{
    switch (BaseType(type)) {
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
    case TYPE_STRING:
    case TYPE_FILENAME: {
        wchar_t* text = nullptr;
        if (load->ReadWStringChunk(&text) != IO_OK)
            return false;
        value.s = text;
        return true;
    }
    case TYPE_INODE:
    case TYPE_TEXMAP: {
        int32_t id = -1;
        if (!Get(load, id))
            return false;
        value.n = nullptr;
        value.tm = nullptr;
        value.i = id;
        return true;
    }
    }
    return false;
}

// Where a loaded reference value is patched in, and its id cleared.
void Backpatch(ILoad* load, int type, PB2Value& value)
{
    int base = BaseType(type);
    if (base != TYPE_INODE && base != TYPE_TEXMAP)
        return;
    if (value.i >= 0)
        load->RecordBackpatch(value.i, base == TYPE_INODE ? reinterpret_cast<void**>(&value.n)
                                                          : reinterpret_cast<void**>(&value.tm));
    value.i = 0;
}

}  // namespace

IOResult IParamBlock2::Save(ISave* save)
{
    for (int index = 0; index < desc_.Count(); ++index) {
        const ParamDef& def = desc_.ParamAt(index);
        if (def.flags & P_TRANSIENT)
            continue;
        save->BeginChunk(kParamChunk);
        Put(save, int16_t(def.id));
        Put(save, int32_t(def.type));
        if (IsTabType(def.type)) {
            Put(save, uint32_t(tabs_[index].size()));
            for (const PB2Value& value : tabs_[index])
                PutValue(save, def.type, value);
            save->EndChunk();
            continue;
        }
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
        if (index >= 0 && (desc_.ParamAt(index).flags & P_TRANSIENT))
            index = -1;
        if (index >= 0 && desc_.ParamAt(index).type == type && IsTabType(type)) {
            // Every value takes at least four bytes, so the chunk bounds the count.
            uint32_t count = 0;
            bool whole = Get(load, count) && count <= load->CurChunkLength() / sizeof(int32_t);
            std::vector<PB2Value> tab(whole ? count : 0, desc_.ParamAt(index).defaultValue);
            for (uint32_t k = 0; whole && k < count; ++k)
                whole = GetValue(load, type, tab[k]);
            if (!whole) {
                load->CloseChunk();
                return IO_ERROR;
            }
            tabs_[index] = std::move(tab);
            for (PB2Value& value : tabs_[index])
                Backpatch(load, type, value);
        } else if (index >= 0 && desc_.ParamAt(index).type == type) {
            int paramType = type;
            PB2Value value = values_[index];
            Keys keys;
            uint32_t count = 0;
            bool whole = GetValue(load, paramType, value) && Get(load, count);
            // Every key holds at least its time, so the chunk bounds the count;
            // texts and nodes are never keyed.
            bool keyable = !IsTextType(paramType) && paramType != TYPE_INODE && paramType != TYPE_TEXMAP;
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
            Backpatch(load, paramType, values_[index]);
        }
        load->CloseChunk();
    }
    return IO_OK;
}
