#pragma once

#include <cstdint>

#include "foundation/CriticalSection.h"
#include "standalone/objectmodel/PluginDesc.h"

namespace Kindral {

// One registered descriptor of the library's list.
struct DescriptorNode {
    GlimraUtils::GlimraPluginDesc* descriptor;
    DescriptorNode* next;
};

// The list's head and count; the head is null before the first
// registration and after the library descriptor is destroyed.
DescriptorNode** DescriptorListHead();
uint32_t* DescriptorCount();

// Puts a descriptor at the head of the list, so the list holds the
// descriptors in the reverse of their registration.
void RegisterDescriptor(GlimraUtils::GlimraPluginDesc* descriptor);

// The library descriptor the renderer receives.
class LibDesc final : public PluginLibDesc {
public:
    LibDesc() = default;
    // Frees the nodes of the list, not the descriptors they name.
    ~LibDesc() override;

    const char* libraryName() override { return "Kindralis"; }
    const char* libraryDescription() override { return "Kindralis plugin for Glimra"; }
    int enumDescriptors(GlimraUtils::EnumDescriptorsCallback* callback) override;
};

// The library's one descriptor, built at load after the ten plug-in
// descriptors.
LibDesc& TheLibDesc();

// The library-wide lock of the work that several plug-ins share.
GlimraUtils::CriticalSection& LibraryLock();

}  // namespace Kindral
