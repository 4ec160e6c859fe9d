#pragma once

#include "platform/maxsdk/sdk/Mesh.h"
#include "platform/maxsdk/sdk/ParamBlock2.h"
#include "platform/maxsdk/sdk/ParamMap2.h"
#include "platform/win/gui/WinTypes.h"

class INode;
class Interface;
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
    int NumParamBlocks() override { return pblock2 ? 1 : 0; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock2 : nullptr; }
    virtual IParamBlock2* GetParamBlockByID(BlockID id);
    virtual void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box);
    virtual void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box);
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual int IsRenderable() { return 1; }
    virtual const wchar_t* GetObjectName() { return L"Object"; }
    virtual void InitNodeName(std::wstring& name) { name = GetObjectName(); }
    virtual Interval ObjectValidity(TimeValue) { return Interval(); }
    virtual void BuildMesh(TimeValue) {}
    // Builds the mesh of t and draws its faces' outlines through the node's
    // transform, in world space, into the viewport's window; answers 0.
    virtual int Display(TimeValue t, INode* node, ViewExp* view, int flags);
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
