#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/KDTree.h"
#include "max/framework/ClassDescriptors.h"
#include "max/objects/BaseTexture.h"

// A map whose value at a point comes from the particles of one system near
// it: a sub-map, evaluated in each particle's own frame, blended over the
// particles in reach with the fall-off (1 - d² / r²)², or over the three
// nearest (Voronoi). In shift mode the particles instead drag the lookup
// point of the sub-map towards them. Update gathers the particles on the
// host's thread; evaluation only reads them, on any number of render
// threads.
class ParticleTexture : public BaseTexture {
public:
    class Descriptor;
    class KDTree;
    class Collector;
    static constexpr Class_ID kClassID{0x5FE63DEA, 0x0A8322BC};
    enum Param : ParamID {
        mapParam = 1,
        mapTime = 2,
        radius = 3,
        radiusTime = 4,
        amplitude = 5,
        amplitudeTime = 6,
        sources = 7,
        blendingParam = 8,
        blendAlpha = 9,
        shiftMode = 10,
        shift = 11,
        shiftTime = 12,
        radScale = 13,
        systemParam = 14,
    };
    enum Blending : int32_t { kEqual = 0, kProportional = 1, kBiggest = 2, kVoronoi = 3 };
    enum Flag : uint32_t {
        kMapTimeBit = 1,
        kRadiusTimeBit = 2,
        kAmplitudeTimeBit = 4,
        kBlendAlphaBit = 8,
        kShiftModeBit = 16,
        kShiftTimeBit = 32,
        kRadScaleBit = 64,
    };
    // One particle as the last update saw it (world space, ticks).
    struct Record {
        Point3 position;
        float radius = 0;
        float amplitude = 0;
        float shift = 0;  // "shift" / 100
        TimeValue age = 0;
    };

    explicit ParticleTexture(bool loading = false);
    ~ParticleTexture() override;

    const wchar_t* GetClassName() const override { return L"KindralisParticleTexture"; }
    ClassDesc2* GetDescriptor() override;
    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& context) override;
    // A new sub-map is shown by the open dialog at once.
    RefResult NotifyRefChanged(const Interval& changed, ReferenceTarget* target, int message) override;

    const std::vector<Record>& Records() const { return records; }

private:
    void ReadFlags();
    void GatherParticles(INode* system, TimeValue t);
    bool Has(Flag flag) const { return (flags & flag) != 0; }
    AColor Voronoi(const Point3& p) const;
    AColor Blend(ShadeContext& context, const Point3& p) const;
    // The sub-map at p moved back by the summed offsets, in the shaded
    // node's frame.
    AColor Shifted(ShadeContext& context, const Point3& p, const AColor& sum, float weightSum) const;
    // The sub-map in the record's frame: at p - position, at the record's
    // age with "map_time", else at the update time.
    AColor SampleAt(const Record& record, const Point3& p) const;
    // Copies the records' points into the order of the tree's index array.
    void ArrangeLeafPoints();

    TimeValue updateTime = 0;
    uint32_t flags = 0;
    std::unique_ptr<KDTree> tree;
    Texmap* subMap = nullptr;
    std::vector<Record> records;
    float largestRadius = 0;
    // The tree's leaves share one index array, from firstSlot: the points
    // in its order let a query read a leaf's points side by side.
    const int32_t* firstSlot = nullptr;
    std::vector<GlimraUtils::Vector> leafPoints;
    int32_t blending = kProportional;
};

// The particle records as zero-size boxes at their positions.
class ParticleTexture::KDTree : public iKDTree {
public:
    explicit KDTree(const ParticleTexture& owner) : map(owner) {}
    void GetItemBox(int index, BBox& box) const override;
    // The record's position as it stands: the sphere query asks for it for
    // every item of every leaf it reaches.
    GlimraUtils::Vector GetItemPoint(int index) const override;

private:
    const ParticleTexture& map;
};

// Sums the records a sphere query reports into one colour and weight.
class ParticleTexture::Collector {
public:
    Collector(const ParticleTexture& owner, const Point3& p) : map(owner), point(p) {}
    // The records within r of c that the tree's sphere query from node
    // reports, in its order (the sums round alike), without its virtual
    // calls.
    void Gather(const iKDTree::KDNode& node, const GlimraUtils::Vector& c, float r);
    // Adds record index at squared distance s, when within its reach.
    void Visit(int index, float s);

    const ParticleTexture& map;
    AColor colour{0, 0, 0, 1};
    float weightSum = 0;
    Point3 point;

private:
    void Blend(const Record& record, float f);
    void Shift(const Record& record, float f);
};

class ParticleTexture::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};
