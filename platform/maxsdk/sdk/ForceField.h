#pragma once

#include "platform/maxsdk/sdk/Animatable.h"

class INode;

// The super class of space warps.
constexpr SClass_ID WSM_OBJECT_CLASS_ID = 0x830;
// The class of the standard gravity space warp.
constexpr Class_ID GRAVITYOBJECT_CLASS_ID(0xE523C, 0);
constexpr Class_ID WINDOBJECT_CLASS_ID(0xE523D, 0);

// The force a space warp exerts on a particle: scene units per tick
// squared, for a particle at pos moving at vel (units per tick). Made by
// the warp for its caller, who deletes it with DeleteThis.
class ForceField {
public:
    virtual ~ForceField() = default;
    virtual Point3 Force(TimeValue t, const Point3& pos, const Point3& vel, int index) = 0;
    virtual void DeleteThis() { delete this; }
};

// A space-warp object.
class WSMObject : public Object {
public:
    SClass_ID SuperClassID() override { return WSM_OBJECT_CLASS_ID; }
    // The warp's force for its node, or null when it exerts none.
    virtual ForceField* GetForceField(INode*) { return nullptr; }
};

// Planar gravity: a uniform pull of strength scene units per second
// squared along the node's -z axis.
class GravityObject : public WSMObject {
public:
    Class_ID ClassID() override { return GRAVITYOBJECT_CLASS_ID; }
    ForceField* GetForceField(INode* node) override;
    float strength = 1.0f;
};

// Planar wind: a push of strength scene units per second squared along
// the node's +z axis, less drag times the particle's velocity (per
// second) when drag is not zero.
class WindObject : public WSMObject {
public:
    Class_ID ClassID() override { return WINDOBJECT_CLASS_ID; }
    ForceField* GetForceField(INode* node) override;
    float strength = 1.0f;
    float drag = 0.0f;
};
