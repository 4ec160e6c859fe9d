/*
 * Gives tests a small owner of parameter blocks: construction has the descriptor make them,
 * SetReference stores each and names this object its owner, and later parameter changes are
 * recorded in hookCalls.
 */
#pragma once

#include <utility>
#include <vector>

#include "max/framework/BaseComponent.h"
#include "max/simulator/SimulatorDescriptor.h"
#include "max/simulator/params/ParamBlocks.h"

// Holds the three blocks as its references 0 to 2, as the simulator does,
// and records what reaches its parameter-set hook.
class TestOwner : public CBaseComponent {
public:
    TestOwner() { SimulatorDescriptor().MakeAutoParamBlocks(this); }
    ~TestOwner() override
    {
        // The blocks belong to this object, so it deletes them; slots never filled are skipped.
        for (ReferenceTarget*& ref : refs)
            if (ref)
                ref->DeleteThis();
    }
    Class_ID ClassID() override { return Class_ID(0x7E570001, 0x7E570002); }
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int NumRefs() override { return 3; }
    ReferenceTarget* GetReference(int i) override { return i >= 0 && i < 3 ? refs[i] : nullptr; }
    int NumParamBlocks() override { return 3; }
    // Unchecked cast: the slots must hold parameter blocks only. An index out of range stays null.
    IParamBlock2* GetParamBlock(int i) override { return static_cast<IParamBlock2*>(GetReference(i)); }
    void OnParamSet(ParamID id, IParamBlock2* block, PB2Value&, int, TimeValue) override
    {
        hookCalls.push_back({id, block});
    }

    IParamBlock2& Rend() { return *GetParamBlock(kRendPBRef); }
    IParamBlock2& Sim() { return *GetParamBlock(kSimPBRef); }
    IParamBlock2& Common() { return *GetParamBlock(kCommonPBRef); }

    ReferenceTarget* refs[3] = {nullptr, nullptr, nullptr};
    std::vector<std::pair<ParamID, IParamBlock2*>> hookCalls;

protected:
    void SetReference(int i, ReferenceTarget* target) override
    {
        if (i < 0 || i >= 3)
            return;
        refs[i] = target;
        // Null for a cleared slot or a target that is no block, which then gets no owner.
        if (auto* block = dynamic_cast<IParamBlock2*>(target))
            block->SetOwner(this);
    }
};
