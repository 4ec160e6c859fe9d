#pragma once

#include <vector>

#include "platform/maxsdk/sdk/Mesh.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/win/gui/WinTypes.h"

class INode;
class Interface;
class IParamMap2;
class ViewExp;
class CreateMouseCallBack;

// A scene object whose shape is one mesh and whose parameters are one
// block, held as its reference 0.
class SimpleObject2 : public Object {
public:
    ~SimpleObject2() override;
    int NumRefs() override { return 1; }
    ReferenceTarget* GetReference(int i) override;

    virtual void BeginEditParams(Interface*, ULONG, Animatable*) {}
    virtual void EndEditParams(Interface*, ULONG, Animatable*) {}
    virtual int NumParamBlocks() { return pblock2 ? 1 : 0; }
    virtual IParamBlock2* GetParamBlock(int i) { return i == 0 ? pblock2 : nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID id);
    virtual void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box);
    virtual void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box);
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual int IsRenderable() { return 1; }
    virtual const wchar_t* GetObjectName() { return L"Object"; }
    virtual void InitNodeName(std::wstring& name) { name = GetObjectName(); }
    virtual Interval ObjectValidity(TimeValue) { return Interval(); }
    virtual void BuildMesh(TimeValue) {}
    // A simple object converts to a triangle-mesh object of its mesh at t.
    int CanConvertToType(Class_ID id) override;
    Object* ConvertToType(TimeValue t, Class_ID id) override;

    // Makes the block of desc and holds it as reference 0.
    void MakeParamBlock(const ParamBlockDesc2& desc);

    IParamBlock2* pblock2 = nullptr;
    Mesh mesh;

protected:
    void SetReference(int i, ReferenceTarget* target) override;
};

// The rollout procedure a parameter map calls before its own handling.
class ParamMap2UserDlgProc {
public:
    virtual ~ParamMap2UserDlgProc() = default;
    virtual intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, UINT message, WPARAM wParam,
                             LPARAM lParam) = 0;
    // The host updates the rollout for t.
    virtual void Update(TimeValue, Interval&, IParamMap2*) {}
};

// A command-panel rollout over a block. Without dialogs, the map is the
// record of what would be shown.
class IParamMap2 {
public:
    int mapId;
    IParamBlock2* block;
    HINSTANCE instance;
    int dialogTemplate;
    std::wstring title;
    int flags;
    ParamMap2UserDlgProc* dlgProc;
    int category;
    // The rollout's window; null while nothing shows it.
    HWND hwnd = nullptr;
    // How often the rollout was marked for redrawing.
    int invalidations = 0;
    HWND GetHWnd() const { return hwnd; }
    void Invalidate() { ++invalidations; }
};

constexpr int ROLLUP_CAT_STANDARD = 4000;

IParamMap2* CreateCPParamMap2(int mapId, IParamBlock2* block, Interface* ip, HINSTANCE instance, int dialogTemplate,
                              const wchar_t* title, int flags, ParamMap2UserDlgProc* dlgProc, HWND previous,
                              int category);
void DestroyCPParamMap2(IParamMap2* map);
// The maps made and not yet destroyed.
int OpenParamMapCount();
// Those maps, in the order they were made.
std::vector<IParamMap2*> OpenParamMaps();
