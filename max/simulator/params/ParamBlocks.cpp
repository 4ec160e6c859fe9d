/*
 * Holds the simulator's class descriptor, its five channel accessors and the four parameter tables
 * as static objects, and hands them out through the functions at the end. They are built from top
 * to bottom: the descriptor first, then the accessors, then the bundle of pointers that the row
 * functions receive, and last the tables that take the rows. Moving a definition above something
 * it uses would let it work with an object that is not built yet. The two name functions turn
 * accessor and validator pointers into the short labels of the dump.
 */
#include "max/simulator/params/ParamBlocks.h"

#include "max/framework/BaseComponent.h"
#include "max/objects/MeshTree.h"
#include "max/objects/PFExpander.h"
#include "max/simulator/SimulatorDescriptor.h"

namespace {

// One translation unit, so that the order of construction is the order
// written here; MC3 hands on to the component accessor and MC5 to MC4.
CSimulator::Descriptor descriptor;
// The comma expression exists for its call: the descriptor is put in slot 0 during static
// construction, and the constant only gives the call a place to run.
const bool listed = (ReplaceClassDescriptor(0, &descriptor), true);
// The arguments read selector, first hidden id, first and last index, block, shown id, next. Here
// sarg picks one of surflevel_m to surflevel_m + 4, and surflevel shows it.
CSimulator::MCAccessor mc1(rendpb::sarg, rendpb::surflevel_m, 0, 4, kRendPBRef, rendpb::surflevel, nullptr);
CSimulator::MCAccessor mc4(rendpb::sm_ch, rendpb::enablesmoothtemp, 0, 3, kRendPBRef, rendpb::smoothenable_face,
                           nullptr);
// Shares the selector with MC4, so one change of sm_ch can refresh both shown parameters, the
// smoothing value here and its enable switch next.
CSimulator::MCAccessor mc5(rendpb::sm_ch, rendpb::smoothtemp, 0, 3, kRendPBRef, rendpb::smoothprm_face, &mc4);
// The indices start at 1, so the base is one below the first hidden id: index 1 gives adapt_t and
// index 4 gives adapt_t + 3. Index 0 is out of range and copies nothing.
CSimulator::MCAccessor mc2(simpb::adaptive, simpb::adapt_t - 1, 1, 4, kSimPBRef, simpb::grid_treshold, nullptr);
CSimulator::MCAccessor mc3(simpb::adaptive, simpb::adapt_t - 1, 1, 4, kSimPBRef, simpb::grid_treshold,
                           &CBaseComponent::nrc);

// Only addresses are collected, so it does not matter whether the instances defined in other files
// have been constructed by now.
const ParamAccessors accessors{&CBaseComponent::nrc, &mc1, &mc2, &mc3, &mc4, &mc5, &CSimulator::IEValidator::instance,
                                &MeshTree::Validator::instance};

// Unlike the three below, it has no construct or UI flags and no maps; its reference number 0 is a
// filler that the dump writes as "none".
const ParamBlockDesc2 objectPB(kObjectPBId, L"Object PB", 0, &descriptor, 0, 0, {}, ObjectPBRows(accessors));
const ParamBlockDesc2 commonPB(kCommonPBId, L"Common PB", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
                               kCommonPBRef, {{kMapPreview, kMapPreview}}, CommonPBRows(accessors));
// Each pair is a map id and its dialog template, which share one number throughout these tables.
const ParamBlockDesc2 simPB(kSimPBId, L"Sim PB", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP, kSimPBRef,
                            {{kMapSimulation, kMapSimulation},
                             {kMapResimulation, kMapResimulation},
                             {kMapDynamics, kMapDynamics},
                             {kMapGrid, kMapGrid},
                             {kMapFuelRollout, kMapFuelRollout},
                             {kMapInteraction, kMapInteraction},
                             {kMapLiquids, kMapLiquids},
                             {kMapFoam, kMapFoam},
                             {kMapSplash, kMapSplash},
                             {kMapOutput, kMapOutput},
                             {kMapAttractionEffect, kMapAttractionEffect}},
                            SimPBRows(accessors));
const ParamBlockDesc2 rendPB(kRendPBId, L"Rend PB", 0, &descriptor, P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
                             kRendPBRef,
                             {{kMapRendering, kMapRendering},
                              {kMapFire, kMapFire},
                              {kMapSmokeColor, kMapSmokeColor},
                              {kMapSmokeDensity, kMapSmokeDensity},
                              {kMapInput, kMapInput}},
                             RendPBRows(accessors));

}  // namespace

CSimulator::Descriptor& SimulatorDescriptor() { return descriptor; }

// Numbers run from 1 to 5 as in the accessors' names; any other number gives null.
CSimulator::MCAccessor* ChannelAccessor(int number)
{
    CSimulator::MCAccessor* all[] = {&mc1, &mc2, &mc3, &mc4, &mc5};
    return number >= 1 && number <= 5 ? all[number - 1] : nullptr;
}

const ParamBlockDesc2& ObjectPB() { return objectPB; }
const ParamBlockDesc2& CommonPB() { return commonPB; }
const ParamBlockDesc2& SimPB() { return simPB; }
const ParamBlockDesc2& RendPB() { return rendPB; }

const char* AccessorName(const PBAccessor* accessor)
{
    if (!accessor)
        return "-";
    if (accessor == &CBaseComponent::nrc)
        return "NRC";
    // Both instances get the same label, so the dump does not show which of the two a row uses.
    if (accessor == &PFExpander::mode0 || accessor == &PFExpander::mode1)
        return "PFX";
    const char* names[] = {"MC1", "MC2", "MC3", "MC4", "MC5"};
    for (int i = 1; i <= 5; ++i)
        if (accessor == ChannelAccessor(i))
            return names[i - 1];
    // Marks an accessor that is set but not known here, as opposed to the dash for none. A new
    // accessor needs a branch above to get a name.
    return "?";
}

const char* ValidatorName(const PBValidator* validator)
{
    if (!validator)
        return "-";
    if (validator == &MeshTree::Validator::instance)
        return "MTV";
    return validator == &CSimulator::IEValidator::instance ? "IEV" : "?";
}
