#pragma once

#include "render/base/ShadeInterfaces.h"

namespace CGlimraBridge {

// The shade data of a light query inside a volume: it answers the light
// list itself and hands every other query to its delegate, the shade data
// of the object being shaded. Both start null: no delegate, no list.
class VolumeShadeData : public GlimraUtils::GlimraShadeData {
public:
    VolumeShadeData() = default;

    PluginInterface* getInterface(GlimraUtils::InterfaceId id) override;

    GlimraUtils::GlimraShadeData* delegate = nullptr;
    GlimraUtils::LightList* lightList = nullptr;

private:
    class DefaultPart final : public GlimraUtils::DefaultGlimraShadeData {
    public:
        explicit DefaultPart(VolumeShadeData& owner) : owner(owner) {}
        PluginBase* getPlugin() override { return &owner; }
        int32_t getShadeValueA() override { return 0; }
        int32_t queryShadingObject(void*) override { return 0; }

    private:
        VolumeShadeData& owner;
    };
    class LightListPart final : public GlimraUtils::LightListInterface {
    public:
        explicit LightListPart(VolumeShadeData& owner) : owner(owner) {}
        PluginBase* getPlugin() override { return &owner; }
        GlimraUtils::LightList* getLightList() override { return owner.lightList; }

    private:
        VolumeShadeData& owner;
    };

    DefaultPart defaultPart{*this};
    LightListPart lightListPart{*this};
};

}  // namespace CGlimraBridge
