#pragma once

#include <cstdint>

#include "max/framework/BaseComponent.h"
#include "max/framework/ClassDescriptors.h"

// A fuel or liquid source: a helper that names the scene nodes which emit
// ("sources") and what they emit. It has no geometry of its own; the
// simulator reads its block by parameter id at every step. A liquid source
// is the same object switched into liquid mode at creation, and reports
// the fuel source's class id.
class CFuelSource : public CBaseComponent {
public:
    class Descriptor;
    class LQDescriptor;
    class Validator;

    static constexpr Class_ID kClassID{0x7E366FE0, 0x178F35ED};
    static constexpr Class_ID kLiquidClassID{0x25600AD3, 0x7C893029};
    static constexpr BlockID kBlockId = 4660;
    static constexpr int kFuelRollout = 104, kLiquidRollout = 150;
    // Before the block reports its first change.
    static constexpr TimeValue kInitialStamp = 0x8000000;

    // Parameter ids of "fuel source desc".
    enum Param : ParamID {
        discharge = 0, temperature = 1, smoke = 2, sources = 6, timebase = 7, usedmap = 8, usetmap = 9,
        usesmap = 10, dmap = 11, tmap = 12, smap = 13, iconsize = 14, pick_kv = 15, ifnotsolid = 16,
        mtl_index = 17, useuvwmap = 19, uvwmap = 20, fuel = 21, useflmap = 22, flmap = 23, uset = 24,
        usesm = 25, useuvw = 26, usefl = 27, partsize = 28, usevel = 29, velmult = 30, useprt = 31,
        particles = 32, useprtmap = 33, prtmap = 34, prttype = 35, liquidmode = 36, noise = 37, velmul = 38,
        rgb = 39, prtlife = 40, prtlifevar = 41, prtexportid = 42, prtexportage = 43,
    };

    explicit CFuelSource(bool liquid);
    // Liquid defaults: temperature (the liquid amount) 1, no smoke, no
    // fuel, liquid mode on; all at time 0.
    void SetLiquidMode();

    ClassDesc2* GetDescriptor() override;
    // A liquid source shows rollout 150, "Liquid source"; a fuel source the
    // component's rollout 104.
    void BeginEditParams(Interface* ip, ULONG flags, Animatable* previous) override;
    // The icon, once, at the "iconsize" of the moment: a drop for a liquid
    // source, a torch for a fuel source.
    void BuildMesh(TimeValue t) override;
    const wchar_t* GetObjectName() override { return L"KindralSource"; }
    RefResult NotifyRefChanged(const Interval& changed, ReferenceTarget* target, int message) override;
    void GetLocalBoundBox(TimeValue t, INode* node, ViewExp* view, Box3& box) override;

    // The scene time of the block's last change.
    TimeValue changeStamp = kInitialStamp;
};

// Takes into "sources" only nodes that can emit: no source, no node twice,
// a simulator only with "pick_kv", else a mesh or a particle object.
class CFuelSource::Validator : public PBValidator {
public:
    bool Validate(PB2Value& value, ReferenceMaker* owner, ParamID id, int tabIndex) override;
    static Validator instance;
};

class CFuelSource::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
};

class CFuelSource::LQDescriptor : public ComponentDescriptor {
public:
    LQDescriptor();
    void* Create(int loading) override;
};
