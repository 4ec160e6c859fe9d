/*
 * Gives scene objects their parameter hooks, mouse creation, rollout, cloning and bounding boxes,
 * steered by the class descriptor and icon type that a subclass supplies. The icon type ties
 * creation to display: a drag either writes size parameters, which GetLocalBoundBox reads back, or
 * scales the matrix around a unit box. Parameter sets arrive through the accessors, which look up
 * the block by parameter id. GetCreateMouseCallBack must bind the shared callback to a component
 * before its creation starts.
 */
#include "max/framework/BaseComponent.h"

#include <cmath>

#include "max/framework/ModuleHandle.h"
#include "platform/maxsdk/sdk/INode.h"
#include "platform/maxsdk/sdk/Interface.h"

// One instance can serve every component, as it has no fields and takes the component from the
// owner argument.
CBaseComponent::NRC CBaseComponent::nrc;

namespace {

// Shared by all components: binding changes only the component, while the point counter carries
// over, so each creation has to leave it at 0.
CBaseComponent::CMCB creationCallback;

constexpr int kSizesInParams = 0x8000;

float Distance(const Point3& a, const Point3& b) { return (a - b).Length(); }

// Null for a null owner and for one that is not a component; the accessors then do nothing.
CBaseComponent* AsComponent(ReferenceMaker* owner) { return dynamic_cast<CBaseComponent*>(owner); }

}  // namespace

IParamBlock2* BlockDeclaring(CBaseComponent& owner, ParamID id)
{
    for (int i = 0; i < owner.NumParamBlocks(); ++i)
        if (IParamBlock2* block = owner.GetParamBlock(i); block && block->GetDesc()->IDtoIndex(id) != -1)
            return block;
    return owner.pblock2;
}

void CBaseComponent::NRC::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t)
{
    CBaseComponent* component = AsComponent(owner);
    if (!component)
        return;
    if (IParamBlock2* block = BlockDeclaring(*component, id))
        component->OnParamSet(id, block, value, tabIndex, t);
}

void CBaseComponent::MinMaxConstrain::Set(PB2Value& value, ReferenceMaker* owner, ParamID id, int, TimeValue t)
{
    CBaseComponent* component = AsComponent(owner);
    IParamBlock2* block = component ? BlockDeclaring(*component, id) : nullptr;
    if (!block)
        return;
    // The minimum's type decides how both values are read, so the two parameters must share one
    // type. Pairs of other types pass unchanged.
    int type = block->GetParameterType(static_cast<ParamID>(minId_));
    if (type != TYPE_FLOAT && type != TYPE_INT)
        return;
    // Clamps the incoming value to the other end of the pair. With a maximum of 5, setting the
    // minimum to 7 stores 5; with a minimum of 2, setting the maximum to 1 stores 2.
    auto bound = [&](int32_t other, bool isMin) {
        auto otherId = static_cast<ParamID>(other);
        if (type == TYPE_FLOAT) {
            float limit = block->GetFloat(otherId, 0);
            if (isMin ? value.f > limit : value.f < limit)
                value.f = limit;
        } else {
            int limit = block->GetInt(otherId, 0);
            if (isMin ? value.i > limit : value.i < limit)
                value.i = limit;
        }
        block->CommitSetKeyBuffer(t);
    };
    if (id == minId_)
        bound(maxId_, true);
    if (id == maxId_)
        bound(minId_, false);
}

int CBaseComponent::CMCB::proc(ViewExp* view, int message, int, int, IPoint2 mouse, Matrix3& matrix)
{
    // With no component bound the type is 0, which also keeps Drag from using component_.
    int iconType = component_ ? component_->GetIconType() : 0;
    int kind = iconType & 0xFF;
    bool sizesInParams = (iconType & kSizesInParams) != 0;
    IPoint2 snapped;
    switch (message) {
    case MOUSE_POINT: {
        int n = counter_++;
        if (n == 0) {
            start_ = view->SnapPoint(mouse, snapped);
            matrix.SetTrans(start_);
            if (kind != 0)
                return CREATE_CONTINUE;
            // A single click made the object: the next creation starts over.
            counter_ = 0;
            return CREATE_STOP;
        }
        // Kinds 1 and 2 are complete at the second point. Kind 3 goes on to a third, with the
        // counter at 2 while the height is dragged.
        if (n == 1 && kind != 1 && kind != 2)
            return CREATE_CONTINUE;
        if (n <= 2)
            counter_ = 0;
        return CREATE_STOP;
    }
    case MOUSE_MOVE:
        Drag(*view, mouse, matrix, kind, sizesInParams);
        return CREATE_CONTINUE;
    case MOUSE_ABORT:
        // Without this the next creation would start in the middle of the abandoned one.
        counter_ = 0;
        return CREATE_ABORT;
    default:
        return CREATE_CONTINUE;
    }
}

void CBaseComponent::CMCB::Drag(ViewExp& view, IPoint2 mouse, Matrix3& matrix, int kind, bool sizesInParams)
{
    // The base is fixed by now. lastMouse_ is no longer updated, so it stays where the base drag
    // ended and the height is measured from there.
    if (counter_ == 2) {
        float h = view.GetCPDisp(Point3(0, 0, 0), Point3(0, 0, 1), lastMouse_, mouse);
        if (sizesInParams)
            component_->SetSizeParam(L"height", h);
        else
            matrix.SetRow(2, Point3(0, 0, h));
        return;
    }
    IPoint2 snapped;
    lastMouse_ = mouse;
    current_ = view.SnapPoint(mouse, snapped);
    if (sizesInParams) {
        matrix.SetTrans(centre_);
        // Kind 1 grows around the first point: from (0, 0) to (3, 4) the distance is 5 and the
        // size 10. Other kinds take the points as opposite corners: (0, 0) and (4, 2) give centre
        // (2, 1), width 4 and length 2.
        if (kind == 1) {
            centre_ = start_;
            bool hasIconSize = component_->GetParamIDByName(L"iconsize") != -1;
            component_->SetSizeParam(hasIconSize ? L"iconsize" : L"size", 2 * Distance(start_, current_));
        } else {
            centre_ = (start_ + current_) * 0.5f;
            component_->SetSizeParam(L"width", std::fabs(current_.x - start_.x));
            component_->SetSizeParam(L"length", std::fabs(current_.y - start_.y));
        }
    } else {
        centre_ = start_;
        float d = Distance(start_, current_);
        matrix.SetScale(Point3(d, d, d));
    }
    // Comes after SetScale, which sets the matrix to a pure scale and clears its position.
    matrix.SetTrans(centre_);
}

intptr_t CBaseComponent::DefaultDlgProc::DlgProc(TimeValue, IParamMap2*, HWND window, UINT message, WPARAM wParam,
                                                 LPARAM lParam)
{
    if (message == WM_COMMAND)
        component_.OnCommand(static_cast<int>(wParam & 0xFFFF));
    // Commands come through here as well, so a subclass that overrides both hooks sees each one
    // twice.
    component_.OnDialogMessage(window, message, wParam, lParam);
    return 0;
}

Class_ID CBaseComponent::ClassID()
{
    ClassDesc2* desc = GetDescriptor();
    return desc ? desc->ClassID() : SimpleObject2::ClassID();
}

SClass_ID CBaseComponent::SuperClassID()
{
    ClassDesc2* desc = GetDescriptor();
    return desc ? desc->SuperClassID() : SimpleObject2::SuperClassID();
}

void CBaseComponent::BeginEditParams(Interface* ip, ULONG, Animatable*)
{
    if (!pblock2)
        return;
    const ParamBlockDesc2* desc = pblock2->GetDesc();
    // A table with a rollout list names its dialog and procedure there.
    ParamMap2UserDlgProc* dlgProc = desc->UserDlgProc();
    int dialog = desc->DialogTemplate();
    // Only the first entry of the rollout list is used, and its procedure replaces the table's
    // own.
    if (!dialog && !desc->Maps().empty()) {
        dialog = desc->Maps().front().dialogTemplate;
        dlgProc = desc->Maps().front().dlgProc;
    }
    if (!dlgProc)
        dlgProc = &defaultDlgProc_;
    map_ = CreateCPParamMap2(0, pblock2, ip, GetModuleHandleOfPlugin(), dialog, GetObjectName(), 0, dlgProc, nullptr,
                             ROLLUP_CAT_STANDARD);
}

void CBaseComponent::EndEditParams(Interface*, ULONG, Animatable*)
{
    if (map_)
        DestroyCPParamMap2(map_);
    // Cleared so that a second call does not destroy the same map again.
    map_ = nullptr;
}

ReferenceTarget* CBaseComponent::Clone(RemapDir& remap)
{
    void* made = GetCOREInterface()->CreateInstance(SuperClassID(), ClassID());
    // A void pointer cannot be cast dynamically, so it goes through Animatable first. This holds
    // only if the class's create function returned an Animatable pointer.
    auto* copy = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(made));
    if (!copy)
        return nullptr;
    // Going through remap lets references shared within one cloning operation stay shared among
    // the copies.
    for (int i = 0; i < NumRefs(); ++i)
        copy->ReplaceReference(i, remap.CloneRef(GetReference(i)), true);
    BaseClone(this, copy, remap);
    return copy;
}

float CBaseComponent::SizeParam(const wchar_t* name)
{
    int id = GetParamIDByName(name);
    return id == -1 ? 0.0f : pblock2->GetFloat(static_cast<ParamID>(id), 0);
}

void CBaseComponent::SetSizeParam(const wchar_t* name, float value)
{
    int id = GetParamIDByName(name);
    if (id != -1)
        pblock2->SetValue(static_cast<ParamID>(id), 0, value);
}

void CBaseComponent::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box)
{
    // The unit box stands when the sizes are not in parameters; the node's own scale then gives
    // the extent.
    box = Box3(Point3(-0.5f, -0.5f, 0), Point3(0.5f, 0.5f, 1));
    int iconType = GetIconType();
    int kind = iconType & 0xFF;
    if (kind == 0 || !(iconType & kSizesInParams))
        return;
    // A size of 10 gives -5 to 5 in x and y and 0 to 10 in z.
    if (kind == 1) {
        float s = GetParamIDByName(L"iconsize") != -1 ? SizeParam(L"iconsize") : SizeParam(L"size");
        box = Box3(Point3(-s / 2, -s / 2, 0), Point3(s / 2, s / 2, s));
        return;
    }
    float w = SizeParam(L"width"), l = SizeParam(L"length");
    box.pmin.x = -w / 2;
    box.pmax.x = w / 2;
    box.pmin.y = -l / 2;
    box.pmax.y = l / 2;
    // Kind 2 has no height and keeps the unit box's 0 to 1 in z.
    if (kind == 3 && GetParamIDByName(L"height") != -1)
        box.pmax.z = SizeParam(L"height");
}

void CBaseComponent::GetWorldBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box)
{
    Box3 local;
    GetLocalBoundBox(t, node, view, local);
    Matrix3 tm = node ? node->GetNodeTM(t) : Matrix3();
    box.Init();
    // Rotation can make any corner the outermost, so all eight are transformed. The bits of corner
    // pick the maximum in x, y and z: 5 is maximum x, minimum y, maximum z. Without a node the
    // matrix is the identity.
    for (int corner = 0; corner < 8; ++corner)
        box += tm.PointTransform(Point3(corner & 1 ? local.pmax.x : local.pmin.x,
                                        corner & 2 ? local.pmax.y : local.pmin.y,
                                        corner & 4 ? local.pmax.z : local.pmin.z));
}

CreateMouseCallBack* CBaseComponent::GetCreateMouseCallBack()
{
    creationCallback.Bind(this);
    return &creationCallback;
}

void CBaseComponent::InitNodeName(std::wstring& name)
{
    ClassDesc2* desc = GetDescriptor();
    name = desc ? desc->ClassName() : GetObjectName();
}

int CBaseComponent::GetParamIDByName(const std::wstring& name)
{
    if (!pblock2)
        return -1;
    const ParamBlockDesc2* desc = pblock2->GetDesc();
    int index = desc->NameToIndex(name);
    // Turns the table index into the parameter's id, since the two may differ. A result other than
    // -1 also means pblock2 exists, which SizeParam and SetSizeParam rely on.
    return index == -1 || index >= desc->Count() ? -1 : desc->ParamAt(index).id;
}
