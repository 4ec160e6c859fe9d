#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/MeshRayCore.h"
#include "foundation/cache/IFluidCore.h"
#include "max/simulator/Simulator.h"
#include "platform/maxsdk/sdk/Texmap.h"

class CFuelSource;
class MeshTree;

// One scene node as the solver sees it: an obstacle or an emitter, for one
// simulator. Its geometry is the node's mesh tree; its emission comes from
// the fuel sources that list the node. It follows its node as a dependent
// and goes with it.
class CSimulator::NodeExtender::RigidBody : public IFluidCore::IRigidBody, public ReferenceTarget {
public:
    static constexpr Class_ID kClassID{0x369C44A3, 0x553C6793};
    // flags bits.
    static constexpr uint8_t kSolid = 0x01;
    static constexpr uint8_t kBrush = 0x02;     // "ifnotsolid" of the sources
    static constexpr uint8_t kVelocity = 0x04;  // a source has "usevel"

    // What one fuel source of the node emits, read at the last update.
    // Built from zero and compared as a whole, so it holds no padding.
    struct SourceRecord {
        Texmap* maps[6];  // discharge, temperature, smoke, colour, fuel, particles
        float discharge;
        float temperature;
        float smoke;
        float fuel;
        float particles;
        int32_t changeStamp;
        int32_t mapMask;
        int32_t channelMask;
        float colour[3];
        int32_t materialFilter;  // -1: all faces
        int32_t particleType;
        float particleLife;
        float lifeVariation;
        float noise;
        CFuelSource* source;
    };

    RigidBody(NodeExtender& extender, INode* node);
    ~RigidBody() override;

    // The body of node for extender's simulator, or null.
    static RigidBody* FindForNode(NodeExtender* extender, INode* node);

    // O2G and G2O, and the placement the rays are cast with.
    void Place(const Matrix3& objectToGrid, const Matrix3& gridToObject);
    // Both report whether the body changed in a way the solver must see.
    bool UpdateSources(TimeValue t);
    bool UpdateDeformation(TimeValue t);
    // The node's sources combined at a point of object space; face is the
    // hit face, or -1 for a point inside a volume.
    void SampleSources(const Point3& point, int face, SourceSample& sample);

    // IFluidCore::IRigidBody.
    int Intersect(const float origin[3], const float direction[3], float maxDistance, SourceSample& hit,
                  int* counters) override;
    void GetBox(BBox& out) override;
    void GetTransform(GlimraUtils::Transform& out) override;
    void Release() override;
    float GetVelocityMultiplier() override { return velocityMultiplier; }
    int GetFlags() override { return flags & (kSolid | kBrush); }
    int ClearInside() override;
    void Sample(const IntPoint& cell, SourceSample& out) override;
    const char* GetName() override { return name.c_str(); }
    int GetVoxelMode() override;
    float GetAttraction() override;
    int GetCounts(float* life, float* lifeVariation) override;

    // ReferenceTarget.
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return REF_MAKER_CLASS_ID; }
    int NumRefs() override { return 3; }
    ReferenceTarget* GetReference(int i) override;
    RefResult NotifyRefChanged(const Interval& changed, ReferenceTarget* target, int message) override;
    void DeleteThis() override;

    uint8_t flags = 0;
    int32_t vanishedMask = 0;
    INode* node = nullptr;
    std::string name;
    std::vector<SourceRecord> records;
    CSimulator* simulator = nullptr;
    NodeExtender* extender = nullptr;
    Box3 gridBox;
    Box3 localBox;
    Matrix3 G2O, O2G, objectTM, frameInverse;
    MeshTree* meshTree = nullptr;
    NodeExtender* otherSimulator = nullptr;
    TimeValue changeTime = TIME_NegInfinity;
    TimeValue updateTime = TIME_NegInfinity;
    int32_t sourceChannelMask = 0;
    int32_t solverChannelMask = 0;
    float velocityMultiplier = 0.0f;
    std::vector<Point3> storedPositions;
    std::vector<Point3> vertexVelocities;
    // The mesh tree's rays through O2G, as the scene runner's bodies cast
    // theirs; unplaced while O2G cannot be inverted, and then nothing is hit.
    MeshRayCore rays;
    bool raysPlaced = false;

protected:
    void SetReference(int i, ReferenceTarget* target) override;

private:
    static void OnNodePreDeleted(void* param, NotifyInfo* info);
    static void ForgetSimulatorOf(INode* going);
    IFluidCore* Solver() const;
    bool IsSimulatorNode() const;
    // A simulator node: the other simulator's frame for t, ready for the
    // surface search of its volume.
    bool UpdateFrame(TimeValue t);
    // The first crossing of the other simulator's surface along the ray.
    int IntersectFrame(const float origin[3], const float direction[3], float maxDistance, SourceSample& hit);
};
