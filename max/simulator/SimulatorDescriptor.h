#pragma once

#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"

// The simulator's class as the host sees it, and the owner of the tables of
// its parameter blocks. It makes no object yet.
class CSimulator::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    const wchar_t* GetRsrcString(intptr_t id) override;
};
