#pragma once

#include <cstdint>

#include "max/framework/ClassDescriptors.h"
#include "max/objects/BaseTexture.h"
#include "shading/ocean/Ocean.h"

// The ocean wave set as a displacement map: a grey height in scalar mode,
// or in vector mode the horizontal displacement in red and green around
// 0.5 and the height in blue. Update rebuilds the waves for its time, and
// evaluation shows the ocean of the last update; evaluation only reads, so
// render threads may share the map.
class OceanTex : public BaseTexture {
public:
    class Descriptor;
    static constexpr Class_ID kClassID{0x57E51FCD, 0x337F3717};
    enum Param : ParamID {
        lod = 0,
        sharpness = 1,
        velmult = 2,
        velcoh = 3,
        seed = 4,
        rgbmult = 5,
        rgboffset = 6,
        vectorMode = 7,
        usewind = 8,
        wind = 9,
        crest = 10,
    };

    // A new map reads world coordinates, so the ocean lies in world space.
    explicit OceanTex(bool loading = false);

    const wchar_t* GetClassName() const override { return L"KindralisOceanTex"; }
    ClassDesc2* GetDescriptor() override;
    // Offers to set a displacement modifier that takes the map, while it
    // is at its defaults, up for vector displacement.
    void RefAdded(ReferenceMaker* maker) override;
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& context) override;

private:
    void UpdatePlacement(TimeValue t);
    void BuildOcean(TimeValue t);

    TimeValue updateTime = 0;
    Ocean ocean;
    int32_t useWind = 1;
    float masterScale = 1.0f;
    // Undoes the generator's scale and rotation on the displacement.
    Matrix3 placementInverse;
};

class OceanTex::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};
