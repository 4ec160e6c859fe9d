/*
 * A locked list of interface parts, searched from the newest back, so a later part hides an
 * earlier one with the same id until it is removed.
 */
#include "platform/glimra/sdk/SharedInterfaces.h"

#include <algorithm>

namespace GlimraUtils {

PluginInterface* SharedInterfaces::find(InterfaceId id) const
{
    std::lock_guard guard(lock);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it)
        if ((*it)->getInterfaceID() == id)
            return *it;
    return nullptr;
}

void SharedInterfaces::add(PluginInterface* part)
{
    if (part == nullptr)
        return;
    std::lock_guard guard(lock);
    parts.push_back(part);
}

bool SharedInterfaces::remove(PluginInterface* part)
{
    std::lock_guard guard(lock);
    auto it = std::find(parts.rbegin(), parts.rend(), part);
    if (it == parts.rend())
        return false;
    // base() of a reverse iterator points one past its element, hence the extra step.
    parts.erase(std::next(it).base());
    return true;
}

}  // namespace GlimraUtils
