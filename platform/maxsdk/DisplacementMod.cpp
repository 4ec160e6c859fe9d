/*
 * Defines a modifier with a displacement range, a vector switch and a texture map, together with
 * the descriptor that creates it. The numbers live in a parameter block held as reference 0; the
 * map is reference 1.
 */
#include "platform/maxsdk/sdk/DisplacementMod.h"

#include "platform/maxsdk/sdk/ClassDesc.h"
#include "platform/maxsdk/sdk/Texmap.h"

namespace {

class DisplacementModDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 1; }
    // The pointer becomes an Animatable* before it turns into void*, so the receiver must cast it
    // back to exactly that type.
    void* Create(int) override { return static_cast<Animatable*>(new GlimraDisplacementMod); }
    const wchar_t* ClassName() override { return L"GlimraDisplacementMod"; }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    Class_ID ClassID() override { return GlimraDisplacementMod::kClassID; }
    const wchar_t* Category() override { return L"Glimra"; }
};

// Defined ahead of block, so it is already constructed when block's constructor receives its
// address.
DisplacementModDesc descriptor;

ParamDef Row(ParamID id, const wchar_t* name, ParamType2 type, PB2Value value)
{
    return ParamDef{id, name, type, std::move(value)};
}

const ParamBlockDesc2
    block(0, L"displacement", 0, &descriptor, P_AUTO_CONSTRUCT, 0, {},
          {Row(GlimraDisplacementMod::texmapMax, L"texmap_max", TYPE_FLOAT, PB2Value::Float(1)),
           Row(GlimraDisplacementMod::texmapMin, L"texmap_min", TYPE_FLOAT, PB2Value::Float(0)),
           Row(GlimraDisplacementMod::vectorDisplacement, L"vectorDisplacement", TYPE_BOOL, PB2Value::Int(0))});

}  // namespace

GlimraDisplacementMod::GlimraDisplacementMod()
{
    descriptor.MakeAutoParamBlocks(this);
}

GlimraDisplacementMod::~GlimraDisplacementMod()
{
    // Dropping the references can clear block_ through SetReference, so the pointer is kept for
    // the deletion below.
    IParamBlock2* owned = block_;
    DeleteAllRefsFromMe();
    if (owned)
        owned->DeleteThis();
}

ReferenceTarget* GlimraDisplacementMod::GetReference(int i)
{
    if (i == 0)
        return block_;
    return i == 1 ? map_ : nullptr;
}

void GlimraDisplacementMod::SetReference(int i, ReferenceTarget* target)
{
    // The casts are unchecked: the caller must pass a target of the type that belongs to the
    // index.
    if (i == 0)
        block_ = static_cast<IParamBlock2*>(target);
    else if (i == 1)
        map_ = static_cast<Texmap*>(target);
}

void GlimraDisplacementMod::SetTexmap(Texmap* map)
{
    ReplaceReference(1, map, false);
}
