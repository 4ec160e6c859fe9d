/*
 * Identifies the simulator class to the host and supplies its strings and new instances.
 */
#include "max/simulator/SimulatorDescriptor.h"

#include <new>

#include "max/simulator/panels/SimulatorStrings.h"

CSimulator::Descriptor::Descriptor()
    : ComponentDescriptor(
          Identity{true, L"KVQSimulator", L"KindralSimulator", GEOMOBJECT_CLASS_ID, {0x36CE56E3, 0x293601BD}}, nullptr)
{
}

const wchar_t* CSimulator::Descriptor::GetRsrcString(intptr_t id) { return SimulatorString(static_cast<int>(id)); }

void* CSimulator::Descriptor::Create(int loading)
{
    // Converting to Animatable* first fixes which base address the void* carries; a failed
    // allocation yields null.
    return static_cast<Animatable*>(new (std::nothrow) CSimulator(loading != 0));
}
