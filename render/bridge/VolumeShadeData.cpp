/*
 * Looks interfaces up by id: the light-list part comes before the delegate, and other ids give
 * null without one.
 */
#include "render/bridge/VolumeShadeData.h"

namespace CGlimraBridge {

PluginInterface* VolumeShadeData::getInterface(GlimraUtils::InterfaceId id)
{
    if (id == GlimraUtils::InterfaceIds::kLightList)
        return &lightListPart;
    return delegate ? delegate->getInterface(id) : nullptr;
}

}  // namespace CGlimraBridge
