#include <filesystem>
#include <system_error>

#include "foundation/Log.h"
#include "foundation/cache/CachePath.h"
#include "foundation/cache/KindralEnum.h"
#include "max/framework/Messages.h"
#include "max/simulator/scene/HostSceneOverMax.h"
#include "max/simulator/params/ParamIds.h"
#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/Interface.h"
#include "platform/win/dialogs/MessageBox.h"

namespace {

constexpr USHORT kVersionChunk = 0x0001, kRevisionChunk = 0x0002;
constexpr const char* kCacheExtension = "ylk";

// The question about copying is asked once per scene path; its answer holds
// for every simulator saved there.
std::string lastAskedPath;
bool lastAnswer = false;

// The implicit cache prefix of simulator in a scene saved at path (none:
// never saved).
std::string ImplicitPrefix(CSimulator& simulator, const std::string& path)
{
    HostSceneOverMax scene(*GetCOREInterface());
    scene.OverrideScenePath(path.empty() ? std::nullopt : std::optional<std::string>(path));
    return GetCachePath(scene, *scene.Wrap(simulator), false, false);
}

bool HasCacheFiles(const std::string& prefix)
{
    KindralEnum::EnumFiles search(0x7fffffff, false);
    search.Scan(prefix.c_str(), kCacheExtension);
    return !search.foundName.empty();
}

// Whether two prefixes name the same files: the same name in one folder,
// however each path reaches it.
bool SameSequence(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    fs::path pa(a), pb(b);
    if (pa.filename() != pb.filename())
        return false;
    std::error_code error;
    fs::path fa = pa.parent_path().empty() ? fs::path(".") : pa.parent_path();
    fs::path fb = pb.parent_path().empty() ? fs::path(".") : pb.parent_path();
    bool same = fs::equivalent(fa, fb, error);
    return !error && same;
}

void WriteInt(ISave* save, USHORT id, int32_t value)
{
    ULONG written = 0;
    save->BeginChunk(id);
    save->Write(&value, sizeof value, &written);
    save->EndChunk();
}

}  // namespace

IOResult CSimulator::Save(ISave* save)
{
    ApplyRenderMode();
    formatVersion = kFormatVersion;
    WriteInt(save, kVersionChunk, formatVersion);
    WriteInt(save, kRevisionChunk, kRevision);
    TransferImplicitCache();
    return CBaseComponent::Save(save);
}

// Frames of the implicit cache follow the scene to a new path: moved at the
// first save of a scene never saved, copied on request when saved under a
// new name. Nothing here touches the save's result.
void CSimulator::TransferImplicitCache()
{
    Interface* core = GetCOREInterface();
    if (!core)
        return;
    std::string current = core->GetCurFilePath();
    if (current == scenePath)
        return;
    bool unsaved = scenePath.empty();
    if (SimPB() && SimPB()->GetStr(simpb::simoutput, 0) == L"$(implicit)") {
        std::string oldPrefix = ImplicitPrefix(*this, scenePath);
        if (!oldPrefix.empty() && HasCacheFiles(oldPrefix)) {
            if (!unsaved && current != lastAskedPath) {
                int answer = ShowMessage(nullptr,
                                         "There are Kindral cache files stored in the implicit path.\n"
                                         "Would you like to copy them?",
                                         MB_YESNO | MB_ICONQUESTION);
                lastAnswer = answer == IDYES;
                // A quiet save copies nothing, but a later interactive one may still ask.
                if (!IsQuietMode())
                    lastAskedPath = current;
            }
            if (unsaved || (current == lastAskedPath && lastAnswer)) {
                std::string newPrefix = ImplicitPrefix(*this, current);
                if (newPrefix.empty()) {
                    LogPrintf("Cache transfer: no target for %s\n", oldPrefix.c_str());
                } else if (SameSequence(oldPrefix, newPrefix)) {
                    // Erasing the target would erase the very frames to move.
                    LogPrintf("Cache transfer: %s and %s are the same files; nothing moved\n", oldPrefix.c_str(),
                              newPrefix.c_str());
                } else {
                    std::error_code error;
                    std::filesystem::create_directories(std::filesystem::path(newPrefix).parent_path(), error);
                    KindralEnum::EraseFiles erase;
                    erase.Scan(newPrefix.c_str(), kCacheExtension);
                    KindralEnum::MoveFiles move(newPrefix.c_str(), !unsaved);
                    move.Scan(oldPrefix.c_str(), kCacheExtension);
                }
            }
        }
    }
    scenePath = current;
}

IOResult CSimulator::Load(ILoad* load)
{
    formatVersion = 0;
    while (load->OpenChunk() == IO_OK) {
        int32_t value = 0;
        ULONG read = 0;
        USHORT id = load->CurChunkID();
        if ((id == kVersionChunk || id == kRevisionChunk) && load->Read(&value, sizeof value, &read) == IO_OK &&
            read == sizeof value)
            (id == kVersionChunk ? formatVersion : revision) = value;
        load->CloseChunk();
    }
    load->RegisterPostLoadCallback(new PostLoad(this));
    return IO_OK;
}
