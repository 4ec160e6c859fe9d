/*
 * Keeps the descriptors in a linked list: registration pushes and counts, enumeration walks, and
 * the library descriptor's destructor frees the nodes.
 */
#include "standalone/library/LibDesc.h"

namespace Kindral {

namespace {
// Constant-initialised, so a registration during static construction already finds a valid list.
DescriptorNode* listHead = nullptr;
uint32_t descriptorCount = 0;
}  // namespace

DescriptorNode** DescriptorListHead() { return &listHead; }
uint32_t* DescriptorCount() { return &descriptorCount; }

void RegisterDescriptor(GlimraUtils::GlimraPluginDesc* descriptor)
{
    ++*DescriptorCount();
    *DescriptorListHead() = new DescriptorNode{descriptor, *DescriptorListHead()};
}

LibDesc::~LibDesc()
{
    DescriptorNode*& head = *DescriptorListHead();
    while (head != nullptr) {
        DescriptorNode* next = head->next;
        delete head;
        head = next;
    }
}

// Null asks for the count; otherwise the result counts the calls made, including one whose 0 stops
// the walk.
int LibDesc::enumDescriptors(GlimraUtils::EnumDescriptorsCallback* callback)
{
    if (callback == nullptr)
        return int(*DescriptorCount());
    int calls = 0;
    for (DescriptorNode* node = *DescriptorListHead(); node != nullptr; node = node->next) {
        ++calls;
        if (callback->onDescriptor(node->descriptor) == 0)
            break;
    }
    return calls;
}

}  // namespace Kindral
