#pragma once

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/GraphicsWindow.h"
#include "platform/maxsdk/sdk/SimpleObject.h"
#include "platform/maxsdk/sdk/ViewExp.h"

// The common base of the plug-in's scene objects: one parameter block, a
// command-panel rollout from its table, a parameter-set hook, creation by
// mouse after an icon type, a box from the size parameters and cloning of
// every reference.
class CBaseComponent : public SimpleObject2 {
public:
    // The accessor of component parameters: hands every set to the owner's
    // OnParamSet with the block that declares the parameter.
    class NRC : public PBAccessor {
    public:
        void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    };

    // Keeps a minimum parameter at or below its maximum and the maximum at
    // or above the minimum, comparing with the values at time 0.
    class MinMaxConstrain : public PBAccessor {
    public:
        MinMaxConstrain(int32_t minId, int32_t maxId) : minId_(minId), maxId_(maxId) {}
        void Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;

    private:
        int32_t minId_, maxId_;
    };

    // Creation by mouse, one component at a time.
    class CMCB : public CreateMouseCallBack {
    public:
        void Bind(CBaseComponent* component) { component_ = component; }
        int proc(ViewExp* view, int message, int point, int flags, IPoint2 mouse, Matrix3& matrix) override;
        int PointCounter() const { return counter_; }

    private:
        void Drag(ViewExp& view, IPoint2 mouse, Matrix3& matrix, int kind, bool sizesInParams);

        CBaseComponent* component_ = nullptr;
        int counter_ = 0;
        Point3 start_, centre_, current_;
        IPoint2 lastMouse_;
    };

    // The rollout procedure when the block's table names none.
    class DefaultDlgProc : public ParamMap2UserDlgProc {
    public:
        explicit DefaultDlgProc(CBaseComponent& component) : component_(component) {}
        intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                         LPARAM lParam) override;

    private:
        CBaseComponent& component_;
    };

    // A plain-text history of the parameter values actually used (below).
    class PARAMLOG;
    // Writing part of the object graph into a file of its own and reading
    // it back into live objects (ObjectSerializer.h).
    class Serializer;
    class ObjSave;
    class ObjLoad;

    // Shows the file dialog, then writes the references listed in refs
    // (ended by -1) of component into a preset file, or reads such a file
    // into them; a null list loads every reference the file holds. A null
    // extension stands for "prm".
    static void SaveLoadPreset(CBaseComponent* component, const int* refs, bool save, const wchar_t* extension,
                               const wchar_t* initialFolder);

    CBaseComponent() : defaultDlgProc_(*this) {}

    Class_ID ClassID() override;
    SClass_ID SuperClassID() override;
    void BeginEditParams(Interface* ip, ULONG flags, Animatable* previous) override;
    void EndEditParams(Interface* ip, ULONG flags, Animatable* next) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock2; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock2; }
    ReferenceTarget* Clone(RemapDir& remap) override;
    // The object draws itself in the viewport.
    int GetObjectDisplayRequirement() const { return 1; }
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    // The host's own renderers never see components.
    int IsRenderable() override { return 0; }
    void InitNodeName(std::wstring& name) override;
    Interval ObjectValidity(TimeValue t) override { return Interval(t, t + 1); }
    // The icon mesh is set explicitly.
    void BuildMesh(TimeValue) override {}

    virtual ClassDesc2* GetDescriptor() { return nullptr; }
    // Low byte: the creation style; bit 15: the sizes live in parameters.
    virtual int GetIconType() { return 0; }
    virtual void OnCommand(int) {}
    virtual void OnDialogMessage(HWND, UINT, WPARAM, LPARAM) {}
    // Runs before value reaches block, and may change it.
    virtual void OnParamSet(ParamID, IParamBlock2*, PB2Value&, int, TimeValue) {}

    // -1 when the block has no parameter of that internal name.
    int GetParamIDByName(const std::wstring& name);
    IParamMap2* CommandPanelMap() const { return map_; }

    // Draws about fraction of the component's particles (every n-th, evenly
    // spread) in colour (0x00BBGGRR) into window, and/or grows box around
    // them; box is emptied first, unless no particle is drawn at all.
    void DrawParticles(uint32_t colour, float fraction, GraphicsWindow* window, Box3* box);

    static NRC nrc;

protected:
    // Keeps a rollout a subclass made, for EndEditParams to destroy.
    void SetCommandPanelMap(IParamMap2* map) { map_ = map; }
    // The procedure that hands every button's command to OnCommand.
    ParamMap2UserDlgProc* DefaultRolloutProc() { return &defaultDlgProc_; }

private:
    // A float parameter by internal name at time 0; 0 when absent.
    float SizeParam(const wchar_t* name);
    void SetSizeParam(const wchar_t* name, float value);

    DefaultDlgProc defaultDlgProc_;
    IParamMap2* map_ = nullptr;
};

// The block of owner that declares id: the first of its blocks, else the
// component's own; null when neither exists.
IParamBlock2* BlockDeclaring(CBaseComponent& owner, ParamID id);
