#pragma once

#include "platform/glimra/sdk/BSDFShadeable.h"
#include "render/base/ShadeInterfaces.h"
#include "standalone/objectmodel/BaseInstance.h"

namespace GlimraUtils {

// The shading side of a render instance: it answers the renderer's
// shade-data, BSDF and light-list queries from what its instance keeps at
// the time of the call.
class BaseShadeData : public BSDFShadeable {
public:
    explicit BaseShadeData(BaseInstance& owner) : owner(owner) {}

    PluginInterface* getInterface(InterfaceId id) override;
    // Through the instance's shading object when it has one, else lit
    // through its BSDF.
    void shade(GlimraContext& context) override;
    // The instance name of the plug-in that made the instance, or null.
    const char* getSourceName();
    // Null for a null or absent name and for an empty value.
    const char* getUserAttributeValue(const char* name);

protected:
    BRDFSampler* newBSDF(GlimraContext& context) override;
    void releaseBSDF(GlimraContext& context, BRDFSampler* bsdf) override;

private:
    // Lookups that reach this part's list come back to the object's rule.
    struct ShadeDataObject final : GlimraShadeData {
        explicit ShadeDataObject(BaseShadeData& s) : shadeData(s) {}
        PluginInterface* getInterface(InterfaceId id) override { return shadeData.getInterface(id); }
        PluginInterface* listLookup(InterfaceId id) { return PluginBase::getInterface(id); }
        BaseShadeData& shadeData;
    };
    struct DefaultPart final : OwnedPart<DefaultGlimraShadeData> {
        explicit DefaultPart(BaseShadeData& s) : OwnedPart(s), shadeData(s) {}
        int32_t getShadeValueA() override { return shadeData.owner.shadeValueA(); }
        int32_t queryShadingObject(void* argument) override;
        int32_t getShadeFlag() override { return shadeData.owner.shadeFlag(); }
        int32_t getShadeValueB() override { return shadeData.owner.shadeValueB(); }
        const char* getUserAttributeValue(const char* name) override { return shadeData.getUserAttributeValue(name); }
        BaseShadeData& shadeData;
    };
    struct LightListPart final : OwnedPart<LightListInterface> {
        LightListPart(BaseShadeData& s, BaseInstance& owner) : OwnedPart(s), owner(owner) {}
        LightList* getLightList() override { return static_cast<LightList*>(owner.lightList()); }
        BaseInstance& owner;
    };

    BaseInstance& owner;
    ShadeDataObject shadeDataObject{*this};
    DefaultPart defaultPart{*this};
    LightListPart lightListPart{*this, owner};
};

}  // namespace GlimraUtils
