#pragma once

#include <cstdint>

#include "platform/maxsdk/sdk/MaxTypes.h"

// How objects write their data into the host's scene file and read it back.
// The file is chunked: a chunk is a 16-bit id and a 32-bit length counting
// the length field and the payload; payloads may be chunks. Texts are a
// 32-bit count and then the characters, wide ones as UTF-16 code units.

class INode;
class ILoad;

using IOResult = int;
constexpr IOResult IO_OK = 0, IO_END = 1, IO_ERROR = 2;
constexpr int DATA_CHUNK = 2;
using USHORT = uint16_t;

// The directory kinds GetDir answers.
// APP_UI_DIR holds the host's own settings: menus and their contexts.
constexpr int APP_SCENE_DIR = 2, APP_EXPORT_DIR = 3, APP_PLUGCFG_DIR = 9, APP_UI_DIR = 11;

class ISave {
public:
    virtual ~ISave() = default;
    // The id under which target's pointer is written (a node's handle), or
    // -1 for what the file does not know.
    virtual int GetRefID(void* target) = 0;
    virtual void BeginChunk(USHORT id) = 0;
    virtual void EndChunk() = 0;
    virtual int CurChunkDepth() = 0;
    virtual IOResult Write(const void* buffer, ULONG count, ULONG* written) = 0;
    virtual IOResult WriteWString(const wchar_t* text) = 0;
    virtual IOResult WriteCString(const char* text) = 0;
    virtual unsigned CodePage() { return 65001; }
};

// Runs once the whole scene has loaded. The loader owns a callback once it
// is registered and deletes it after its run, or unrun when the file is
// refused.
class PostLoadCallback {
public:
    virtual ~PostLoadCallback() = default;
    virtual void proc(ILoad* load) = 0;
};

class ILoad {
public:
    virtual ~ILoad() = default;
    // What id stands for in this file (a node by its handle), or null.
    virtual void* GetAddr(int id) = 0;
    // Enters the next chunk of the innermost one; IO_END when none is left.
    virtual IOResult OpenChunk() = 0;
    virtual USHORT CurChunkID() = 0;
    virtual int CurChunkType() { return DATA_CHUNK; }
    // The payload's size in bytes.
    virtual ULONG CurChunkLength() = 0;
    virtual int CurChunkDepth() = 0;
    // Leaves the innermost chunk at its end, whatever was read of it.
    virtual IOResult CloseChunk() = 0;
    virtual USHORT PeekNextChunkID() = 0;
    // Reads within the innermost chunk: IO_END when fewer bytes are left.
    virtual IOResult Read(void* buffer, ULONG count, ULONG* read) = 0;
    // A text written by WriteWString / WriteCString; the loader owns the
    // buffer until it goes.
    virtual IOResult ReadWStringChunk(wchar_t** text) = 0;
    virtual IOResult ReadCStringChunk(char** text) = 0;
    // Stores what id stands for into *patch once the whole scene is read
    // (null when the file lacks it).
    virtual void RecordBackpatch(int id, void** patch) = 0;
    virtual void RegisterPostLoadCallback(PostLoadCallback* callback) = 0;
    virtual INode* RootNode() = 0;
    virtual ULONG FileSaveVersion() = 0;
    virtual const wchar_t* GetDir(int which) = 0;
};
