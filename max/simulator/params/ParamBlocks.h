#pragma once

#include <vector>

#include "max/simulator/Simulator.h"
#include "max/simulator/params/ParamIds.h"

// The simulator's process-wide objects of its parameter blocks, made at load
// in this order: the class descriptor, the channel accessors MC1, MC4, MC5,
// MC2, MC3, then the tables "Object PB", "Common PB", "Sim PB", "Rend PB",
// which register with the descriptor in that order.

CSimulator::Descriptor& SimulatorDescriptor();
// The channel accessors MC1 to MC5 by number; null outside 1 to 5.
CSimulator::MCAccessor* ChannelAccessor(int number);

const ParamBlockDesc2& ObjectPB();
const ParamBlockDesc2& CommonPB();
const ParamBlockDesc2& SimPB();
const ParamBlockDesc2& RendPB();

// The accessors the rows carry.
struct ParamAccessors {
    PBAccessor* nrc;
    PBAccessor* mc1;
    PBAccessor* mc2;
    PBAccessor* mc3;
    PBAccessor* mc4;
    PBAccessor* mc5;
    PBValidator* ielist;
    // Node parameters that must name a mesh.
    PBValidator* meshNode;
};
std::vector<ParamDef> ObjectPBRows(const ParamAccessors& accessors);
std::vector<ParamDef> CommonPBRows(const ParamAccessors& accessors);
std::vector<ParamDef> SimPBRows(const ParamAccessors& accessors);
std::vector<ParamDef> RendPBRows(const ParamAccessors& accessors);

// "NRC", "MC1" to "MC5", or "-" for none; "?" for any other.
const char* AccessorName(const PBAccessor* accessor);
// "IEV" for the interaction-list validator, "-" for none, "?" for any other.
const char* ValidatorName(const PBValidator* validator);
