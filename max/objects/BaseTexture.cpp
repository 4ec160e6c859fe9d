/*
 * Implements what the texture maps share: ownership of the parameter block and the coordinate
 * generator, cloning, shading coordinates and the editor dialog. Both members are set through the
 * reference system, which ends in SetReference, so dependents stay counted. The descriptor
 * supplied by the derived class creates clones and dialogs.
 */
#include "max/objects/BaseTexture.h"

BaseTexture::BaseTexture(bool loading)
{
    if (!loading)
        ReplaceReference(1, GetNewDefaultXYZGen());
}

BaseTexture::~BaseTexture()
{
    // The pointers are copied first because dropping the references clears the members, and the
    // dependent counts mean something only after this map has let go.
    ReferenceTarget* owned[2] = {pblock, xyzGen};
    DeleteAllRefsFromMe();
    // What no other maker holds goes with the map.
    for (ReferenceTarget* target : owned)
        if (target && target->NumDependents() == 0)
            target->DeleteThis();
}

float BaseTexture::EvalMono(ShadeContext& context)
{
    return EvalColor(context).g;
}

ReferenceTarget* BaseTexture::GetReference(int i)
{
    if (i == 0)
        return pblock;
    return xyzGen;
}

void BaseTexture::SetReference(int i, ReferenceTarget* target)
{
    if (i == 0)
        pblock = static_cast<IParamBlock2*>(target);
    else
        xyzGen = static_cast<XYZGen*>(target);
}

ReferenceTarget* BaseTexture::Clone(RemapDir& remap)
{
    // The argument is the host's loading flag: a map made this way needs no default generator, as
    // the loop below supplies a copy of this map's own.
    auto* made = static_cast<Animatable*>(GetDescriptor()->Create(1));
    auto* copy = dynamic_cast<BaseTexture*>(made);
    if (!copy) {
        if (made)
            made->DeleteThis();
        return nullptr;
    }
    // Cloning through remap keeps sharing intact: a target already cloned in the same operation is
    // reused.
    for (int i = 0; i < NumRefs(); ++i)
        if (ReferenceTarget* target = GetReference(i))
            copy->ReplaceReference(i, remap.CloneRef(target));
    // The cloned block must name the copy as its owner, not the map it was cloned from.
    if (copy->pblock)
        copy->pblock->SetOwner(copy);
    BaseClone(this, copy, remap);
    return copy;
}

Point3 BaseTexture::ShadingCoordinates(ShadeContext& context) const
{
    if (!xyzGen)
        return context.P();
    Point3 p, dp;
    // The derivative dp is required by the call but dropped here.
    xyzGen->GetXYZ(context, p, dp);
    return p;
}

ParamDlg* BaseTexture::MakeParamDialog(HWND owner, IMtlParams* params)
{
    IAutoMParamDlg* dialog = GetDescriptor()->CreateParamDlgs(owner, params, this);
    if (xyzGen)
        dialog->AddDlg(xyzGen->CreateParamDlg(owner, params));
    return dialog;
}

bool BaseTexture::AttachDialog(ParamDlg* dialog)
{
    if (!dialog || !dialog->GetThing())
        return false;
    const Class_ID shown = dialog->GetThing()->ClassID();
    // Matching is by class id, so a dialog opened for another map of the same class can be handed
    // over to this one.
    if (shown == ClassID()) {
        dialog->SetThing(this);
        return true;
    }
    if (xyzGen && shown == xyzGen->ClassID()) {
        dialog->SetThing(xyzGen);
        return true;
    }
    return false;
}
