#pragma once

#include "platform/maxsdk/sdk/ParamBlock2.h"

class Texmap;

// The super class of object-space modifiers.
constexpr SClass_ID OSM_CLASS_ID = 0x810;

// The renderer's displacement modifier, as far as a texture map sees it:
// one parameter block with the map's value range and the vector switch,
// and the displacement map as its reference. A map learns of it through
// RefAdded when the modifier takes it.
class GlimraDisplacementMod : public ReferenceTarget {
public:
    static constexpr Class_ID kClassID{0x765F3FE6, 0x15716C20};
    enum Param : ParamID { texmapMax = 0, texmapMin = 1, vectorDisplacement = 2 };

    GlimraDisplacementMod();
    ~GlimraDisplacementMod() override;

    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    int NumRefs() override { return 2; }
    ReferenceTarget* GetReference(int i) override;
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return block_; }

    // Makes map the displacement map (reference 1).
    void SetTexmap(Texmap* map);
    Texmap* GetTexmap() const { return map_; }

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    IParamBlock2* block_ = nullptr;
    Texmap* map_ = nullptr;
};
