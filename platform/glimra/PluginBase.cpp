/*
 * Keeps a plugin's interface parts in a linked list with the newest at the head. Each node notes
 * whether its part is owned, and the destructor releases the owned ones.
 */
#include "platform/glimra/sdk/PluginBase.h"

#include <new>

namespace {

// Frees a chain the way each node frees the rest behind it before itself:
// the oldest node first, releasing owned parts on the way.
void DeleteChain(PluginBase::InterfaceNode* head)
{
    PluginBase::InterfaceNode* oldest = nullptr;
    // Reverses the links, since the list runs from newest to oldest.
    while (head) {
        PluginBase::InterfaceNode* next = head->next;
        head->next = oldest;
        oldest = head;
        head = next;
    }
    while (oldest) {
        PluginBase::InterfaceNode* newer = oldest->next;
        // Link and part are cleared before the delete so that nothing can be released twice along
        // with the node.
        oldest->next = nullptr;
        if (oldest->part && oldest->owned)
            oldest->part->releaseInterface();
        oldest->part = nullptr;
        delete oldest;
        oldest = newer;
    }
}

}  // namespace

PluginBase::~PluginBase()
{
    DeleteChain(interfaceList);
    interfaceList = nullptr;
}

PluginInterface* PluginBase::getInterface(GlimraUtils::InterfaceId id)
{
    // The newest part with an id hides older ones.
    for (InterfaceNode* node = interfaceList; node; node = node->next)
        if (node->part && node->part->getInterfaceID() == id)
            return node->part;
    return nullptr;
}

int32_t PluginBase::addInterface(PluginInterface* part, int32_t owned)
{
    // On failed allocation the list is unchanged and the part stays with the caller.
    auto* node = new (std::nothrow) InterfaceNode{part, owned, interfaceList};
    if (!node)
        return 0;
    interfaceList = node;
    return 1;
}

// Unlinks the first node holding the part without releasing it, even if owned, so the caller must
// do that.
int32_t PluginBase::removeInterface(PluginInterface* part)
{
    for (InterfaceNode** link = &interfaceList; *link; link = &(*link)->next) {
        InterfaceNode* node = *link;
        if (node->part != part)
            continue;
        *link = node->next;
        node->next = nullptr;
        node->part = nullptr;
        delete node;
        return 1;
    }
    return 0;
}
