#pragma once

#include <cstdint>

// The root of the object model that the renderer and every plug-in share:
// the renderer asks objects for their parts through it, and every object a
// plug-in hands over is built on it. Compiled once, here, beneath both, so
// the plug-ins' bases (render/base, standalone/objectmodel) and the
// renderer agree on one definition and one type identity.

namespace GlimraUtils {

// Interface ids are compared in all 64 bits.
using InterfaceId = uint64_t;

}  // namespace GlimraUtils

class PluginBase;

// One typed part of a plug-in object.
class PluginInterface {
public:
    PluginInterface() = default;
    PluginInterface(const PluginInterface&) = delete;
    PluginInterface& operator=(const PluginInterface&) = delete;

    virtual ~PluginInterface() = default;
    virtual GlimraUtils::InterfaceId getInterfaceID() const = 0;
    // The object the part belongs to; null for parts of no plug-in object.
    virtual PluginBase* getPlugin() = 0;
    // Null unless the part has a name.
    virtual const char* getInterfaceName() const { return nullptr; }
    // Hands the part back to its owner.
    virtual void releaseInterface();
};

// An object that hands out interface parts: its own, and those registered
// in its list (newest first).
class PluginBase {
public:
    struct InterfaceNode {
        PluginInterface* part;
        int32_t owned;
        InterfaceNode* next;
    };

    PluginBase() = default;
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    // Releases every owned part of the list exactly once.
    virtual ~PluginBase();
    // The part answering id, or null.
    virtual PluginInterface* getInterface(GlimraUtils::InterfaceId id);
    // Called when an owned part is released; nothing by default.
    virtual void interfaceReleased(PluginInterface*) {}
    // 1 when listed, 0 when no node memory could be had (list unchanged).
    virtual int32_t addInterface(PluginInterface* part, int32_t owned);
    // Unlinks the newest node holding part without releasing it; 1 when
    // listed, else 0.
    virtual int32_t removeInterface(PluginInterface* part);

protected:
    InterfaceNode* interfaceList = nullptr;
};

inline void PluginInterface::releaseInterface()
{
    if (PluginBase* owner = getPlugin())
        owner->interfaceReleased(this);
}
