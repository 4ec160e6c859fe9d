#pragma once

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "foundation/iString.h"
#include "foundation/prt/PRTLoader.h"
#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"
#include "platform/maxsdk/sdk/ParticleObject.h"

// A helper that plays a numbered sequence of PRT particle files. The user
// picks one file; at each time the object derives that frame's file from
// it, loads it when the name changed, and hands the particles to the host
// through its particle object. The viewport shows an icon and a preview of
// at most "prvlimit" thousand particles.
class PRTObject : public CBaseComponent {
public:
    class Descriptor;
    class PRTSystem;
    static constexpr Class_ID kClassID{0x69734A93, 0x453B3A98};
    enum Param : ParamID { filesrc = 0, usetm = 1, prvlimit = 2, iconsize = 3, velmult = 4 };
    // The rollout's controls the object fills itself.
    enum Control : int { kFileButton = 1207, kCountLabel = 1268 };

    PRTObject();
    ~PRTObject() override;

    void* GetInterface(ULONG id) override;
    void* GetInterface(const Interface_ID& id) override;
    int Display(TimeValue t, INode* node, ViewExp* view, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    void BuildMesh(TimeValue t) override;
    ClassDesc2* GetDescriptor() override;
    // Sized by the creation drag, which sets "iconsize".
    int GetIconType() override { return 0x8001; }
    const wchar_t* GetObjectName() override { return L"PRTObject"; }
    void OnDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnParamSet(ParamID id, IParamBlock2* block, PB2Value& value, int tabIndex, TimeValue t) override;

    // The part of the loaded particles a preview draws: "prvlimit" thousand
    // of them, 0 when none are loaded.
    float PreviewFraction() const;

private:
    friend class PRTSystem;
    // Loads the frame of t unless the preview is off; true when it is on.
    bool LoadForPreview(INode* node, TimeValue t);
    bool HoldsParticles() const;
    void GrowOverParticles(Box3& box) const;

    std::unique_ptr<PRTSystem> system_;
    // The previewed particles, in the file's coordinates.
    Box3 particleBox_;
    // The "iconsize" of the mesh built last; none yet.
    float builtIconSize_ = -1.0f;
};

// The particles of the loaded frame as the host asks for them, and the
// loading of a time's frame.
class PRTObject::PRTSystem : public ParticleObject, public IParticleObjectExt, public PRTLoader {
public:
    explicit PRTSystem(PRTObject& owner) : owner_(owner) {}

    // Reached through the object's interface queries only.
    ObjectState Eval(TimeValue) override { return {}; }
    // Through the node's transform of the last update when "usetm" was on;
    // (0, 0, 0) without a position channel.
    Point3 ParticlePosition(TimeValue t, int i) override;
    // "Velocity" times "velmult", turned by the node's transform when
    // "usetm" was on; (0, 0, 0) without the channel.
    Point3 ParticleVelocity(TimeValue t, int i) override;
    // The first value of "Size"; 0.01 without the channel.
    float ParticleSize(TimeValue t, int i) override;

    // Derives the file of t's frame from "filesrc" and loads it when its
    // name differs from the last one tried; a missing file is not tried
    // again until the name changes. Keeps what was loaded while "filesrc"
    // is empty. True when a file was tried.
    bool UpdateParticles(INode* node, TimeValue t) override;
    // The host counts in int: a larger file shows its first INT_MAX.
    int NumParticles() override { return int(std::min<int64_t>(particleCount, INT_MAX)); }

    // The file of the last frame tried, as UTF-8.
    const iString& CurrentFileName() const { return currentFileName_; }

private:
    // Loads the file, which becomes the current one even when it fails, and
    // measures the preview's box.
    void LoadFile(const std::string& name);
    // The first three floats of a channel; false, value kept, without it.
    bool Channel(int32_t index, int i, Point3& value) const;
    void ShowCount();

    PRTObject& owner_;
    iString currentFileName_;
    Matrix3 nodeTransform_;
    int useNodeTransform_ = 1;
    float velocityMultiplier_ = 1.0f;
};

class PRTObject::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};
