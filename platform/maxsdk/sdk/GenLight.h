#pragma once

#include "platform/maxsdk/sdk/LightObject.h"

// The super class of shadow generators.
constexpr SClass_ID SHADOW_TYPE_CLASS_ID = 0x10D0;

// A shadow generator a standard light casts its shadows with.
class ShadowType : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
};

// How a standard light's intensity falls off with distance d beyond its
// decay radius r: not at all, as r / d, as (r / d) squared.
enum DecayType { DECAY_NONE = 0, DECAY_INV = 1, DECAY_INVSQ = 2 };

// The standard light types Interface::CreateLightObject makes.
constexpr int OMNI_LIGHT = 0;

// A standard light of the host: an omni light made by
// Interface::CreateLightObject.
class GenLight : public LightObject {
public:
    virtual void SetShadow(int on) = 0;
    virtual int GetShadow() = 0;
    // 0 shadow maps, 1 ray-traced shadows, when no generator is set.
    virtual void SetShadowType(int type) = 0;
    virtual int GetShadowType() = 0;
    // The light holds the generator from here on; null for none.
    virtual void SetShadowGenerator(ShadowType* generator) = 0;
    virtual ShadowType* GetShadowGenerator() = 0;
    virtual void Enable(int on) = 0;
    virtual int GetUseLight() = 0;
    virtual void SetRGBColor(TimeValue t, const Point3& rgb) = 0;
    virtual Point3 GetRGBColor(TimeValue t) = 0;
    virtual void SetIntensity(TimeValue t, float intensity) = 0;
    virtual float GetIntensity(TimeValue t) = 0;
    virtual void SetDecayType(int type) = 0;
    virtual int GetDecayType() = 0;
    virtual void SetDecayRadius(TimeValue t, float radius) = 0;
    virtual float GetDecayRadius(TimeValue t) = 0;
    virtual void SetAtmosShadows(TimeValue t, int on) = 0;
    virtual int GetAtmosShadows(TimeValue t) = 0;
};
