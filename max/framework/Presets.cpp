// Preset files: a chunk 2 with the class of the component that wrote the
// file, then per saved reference a chunk 1 with its index and its object.

#include <cstdio>
#include <string>

#include "foundation/Log.h"
#include "foundation/Utf.h"
#include "max/framework/Messages.h"
#include "platform/win/dialogs/MessageBox.h"
#include "max/framework/ObjectSerializer.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/dialogs/FileDialog.h"

namespace {

// An object chunk also has id 2, but it lies inside a reference chunk, so at the top level 2 means
// the class.
constexpr USHORT kReferenceChunk = 1, kClassChunk = 2;
// A file without its class chunk is taken for the simulator's.
const Class_ID kSimulatorClass(0x36CE56E3, 0x293601BD);
constexpr DWORD kMaxPath = 255;

// "*.prm" as the description and as the pattern, with the extension.
std::wstring Filter(const std::wstring& extension)
{
    const std::wstring pattern = L"*." + extension;
    // The dialog reads pairs of strings that each end in a null, closed by one more null; here
    // that last one is the string's own terminator.
    return pattern + L'\0' + pattern + L'\0';
}

// The chosen file, or empty for a cancel.
std::string AskForFile(CBaseComponent& component, bool save, const std::wstring& extension,
                       const wchar_t* initialFolder)
{
    // Kept in a local because the request holds only pointers: the text must live until the dialog
    // returns.
    const std::wstring filter = Filter(extension);
    wchar_t name[kMaxPath] = {};
    OPENFILENAMEW request;
    request.hwndOwner = component.CommandPanelMap() ? component.CommandPanelMap()->GetHWnd() : nullptr;
    request.lpstrFilter = filter.c_str();
    request.lpstrFile = name;
    request.nMaxFile = kMaxPath;
    request.lpstrInitialDir = initialFolder;
    request.lpstrDefExt = extension.c_str();
    const BOOL chosen = save ? GetSaveFileNameW(&request) : GetOpenFileNameW(&request);
    return chosen ? WideToUtf8(name) : std::string();
}

// A list ends at -1. Without a list the loop does not run and every index counts as listed,
// negative ones too, so the caller has to check the range itself.
bool Listed(const int* refs, int32_t ref)
{
    for (; refs && *refs != -1; ++refs)
        if (*refs == ref)
            return true;
    return !refs;
}

// The file, or null after telling the user.
FILE* OpenPreset(const std::string& path, const char* mode)
{
    FILE* file = std::fopen(path.c_str(), mode);
    if (!file)
        ShowMessage(nullptr, "Failed to open file", MB_OK);
    return file;
}

void SavePreset(CBaseComponent& component, const int* refs, const std::string& path)
{
    FILE* file = OpenPreset(path, "wb");
    if (!file)
        return;
    CBaseComponent::ObjSave save;
    save.Init(file, &component);
    const Class_ID id = component.ClassID();
    // The class goes first because the loader compares it as soon as it meets a reference chunk.
    save.BeginChunk(kClassChunk);
    const uint32_t parts[2] = {uint32_t(id.PartA()), uint32_t(id.PartB())};
    save.Write(parts, sizeof parts, nullptr);
    save.EndChunk();
    // The first index that is negative or past the last reference ends the list; entries after it
    // are not saved.
    for (const int* ref = refs; ref && *ref >= 0 && *ref < component.NumRefs(); ++ref) {
        save.BeginChunk(kReferenceChunk);
        const int32_t index = *ref;
        save.Write(&index, sizeof index, nullptr);
        save.SaveObject(component.GetReference(index), false);
        save.EndChunk();
    }
    // fclose stands first so that the file is closed even after a failed write, and its result
    // counts because it flushes what is still buffered.
    const bool failed = (std::fclose(file) != 0) || save.Failed();
    if (!failed)
        return;
    // A full disk must not leave a preset that loads half of what was saved.
    std::remove(path.c_str());
    LogPrintf("Kindralis: the preset %s could not be written whole and was removed\n", path.c_str());
    ShowMessage(nullptr, "Failed to write file", MB_OK);
}

void LoadPreset(CBaseComponent& component, const int* refs, const std::string& path)
{
    FILE* file = OpenPreset(path, "rb");
    if (!file)
        return;
    CBaseComponent::ObjLoad load;
    load.Init(file, &component);
    Class_ID expected = kSimulatorClass;
    bool refused = false;
    while (!refused && load.OpenChunk() == IO_OK) {
        if (load.CurChunkID() == kClassChunk) {
            uint32_t parts[2] = {};
            ULONG read = 0;
            if (load.Read(parts, sizeof parts, &read) == IO_OK)
                expected = Class_ID(parts[0], parts[1]);
        } else if (load.CurChunkID() == kReferenceChunk && component.ClassID() != expected) {
            // This happens at the first reference chunk, so with the class chunk in front nothing
            // has been loaded into the component yet.
            ShowMessage(nullptr, "The file does not match the object", MB_OK);
            refused = true;
        } else if (load.CurChunkID() == kReferenceChunk) {
            int32_t ref = -1;
            ULONG read = 0;
            // The index comes from the file, so it must be listed and in range before GetReference
            // uses it; when a test fails, the chunk's object is left unread and the loop goes on.
            if (load.Read(&ref, sizeof ref, &read) == IO_OK && Listed(refs, ref) && ref >= 0 &&
                ref < component.NumRefs() && component.GetReference(ref))
                load.LoadObject(component.GetReference(ref));
        }
        load.CloseChunk();
    }
    // Back-references can name objects that come later in the file, so they are settled only once
    // the chunks have been read.
    if (!refused)
        load.ResolveBackpatches();
    std::fclose(file);
}

}  // namespace

void CBaseComponent::SaveLoadPreset(CBaseComponent* component, const int* refs, bool save, const wchar_t* extension,
                                    const wchar_t* initialFolder)
{
    if (!component)
        return;
    // Cut to three characters, so jpeg would become jpe; null gives prm.
    const std::wstring ext = extension ? std::wstring(extension).substr(0, 3) : L"prm";
    const std::string path = AskForFile(*component, save, ext, initialFolder);
    if (path.empty())
        return;
    if (save)
        SavePreset(*component, refs, path);
    else
        LoadPreset(*component, refs, path);
}
