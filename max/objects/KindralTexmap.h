#pragma once

#include <cstdint>

#include "foundation/Vector.h"
#include "max/framework/ClassDescriptors.h"
#include "max/objects/BaseTexture.h"

class KindralFrameData;
class VolumeShader;

// One quantity of a simulator's shown frame at any shading point: the
// emission, diffuse colour or opacity its render shader gives there, or a
// raw grid channel, so that materials use the simulation as a 3-D texture.
// Update, on the host's thread, readies the simulator for its time;
// evaluation only reads, so render threads may share the map. Without a
// simulator the map shows a preview picture.
class KindralTexmap : public BaseTexture {
public:
    class Descriptor;
    static constexpr Class_ID kClassID{0x3D8B586D, 0x31B655BE};
    enum Param : ParamID { node = 1, channel = 2, skipFineDispl = 3, tiling = 4 };
    enum Channel : int32_t {
        kEmissive = 0,
        kDiffuse = 1,
        kAlpha = 2,
        kVelocity = 3,
        kRGB = 4,
        kTemperature = 5,
        kSmoke = 6,
        kFuel = 7,
    };
    enum Tiling : int32_t { kSingle = 120, kMirror = 121, kWrap = 122 };
    static constexpr int kPreviewSize = 48;

    explicit KindralTexmap(bool loading = false);

    const wchar_t* GetClassName() const override { return L"KindralisTexmap"; }
    ClassDesc2* GetDescriptor() override;
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& context) override;

    // A cell coordinate c on an axis of n cells, by the tiling; false where
    // "Single" leaves the grid (the far face c = n is inside).
    static bool Tile(int32_t tiling, float& c, float n);
    // The preview picture at texture coordinates (u, v): 0 or 1.
    static float PreviewAt(float u, float v);

private:
    void UpdateOnce(TimeValue t, Interval& valid);
    // The simulator of "node" readied for t, and its frame taken; false,
    // logged, without either.
    bool Prepare(TimeValue t, Interval& valid);
    void DecompressChannels() const;
    void UpdatePointTransform(TimeValue t, INode& simulatorNode);
    // The shader samples without motion: the render sample's time offset
    // is not reachable from a host shade context here.
    AColor Shade(const GlimraUtils::Vector& cells) const;
    AColor Trilinear(const GlimraUtils::Vector& cells, int first, int count) const;

    TimeValue updateTime = 0;
    bool updating = false;  // on the host's thread, inside Update
    bool skipFineDisplacement = false;
    const VolumeShader* shader = nullptr;
    KindralFrameData* frame = nullptr;
    int32_t channelIndex = kEmissive;
    int32_t tilingMode = kSingle;
    // Shading coordinates to cell coordinates.
    Matrix3 pointTransform;
};

class KindralTexmap::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};
