#pragma once

#include "max/framework/ClassDescriptors.h"
#include "max/simulator/Simulator.h"

// The simulator's class as the host sees it, and the owner of the tables of
// its parameter blocks; it makes the simulators.
class CSimulator::Descriptor : public ComponentDescriptor {
public:
    Descriptor();
    void* Create(int loading) override;
    const wchar_t* GetRsrcString(intptr_t id) override;
};
