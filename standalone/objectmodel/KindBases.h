/*
 * Gives texture, volume, geometry source and render channel plug-ins their renderer-facing parts.
 * Each kind embeds a part object and returns it from getInterface for the kind's own id. A call on
 * the part goes through a stored reference to the protected virtual of the same name in the
 * enclosing plug-in, so a concrete plug-in implements those virtuals and does not deal with the
 * part. The volumetric kind has two parts, and the second is reached from the first.
 */
#pragma once

#include <cstdint>

#include "foundation/AColor.h"
#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/InstanceCallbacks.h"
#include "platform/glimra/sdk/StaticGeometry.h"
#include "platform/glimra/sdk/TextureInterface.h"
#include "platform/glimra/sdk/TraceTransform.h"
#include "platform/glimra/sdk/VolumeList.h"
#include "standalone/objectmodel/GlimraPlugin.h"

// The four kinds of stand-alone plug-in: each a GlimraPlugin with one more
// part, answered before the plug-in part and the registered list. The
// part's operations land in the kind's own virtual operations.

namespace GlimraUtils {

class GlimraTexture : public GlimraPlugin {
public:
    // The part only stores a reference here. It must not call back during construction, because
    // the overrides of the concrete texture are not in place yet.
    explicit GlimraTexture(PluginDesc* descriptor) : GlimraPlugin(descriptor), texturePart(*this) {}
    PluginInterface* getInterface(InterfaceId id) override
    {
        if (id == InterfaceIds::kTexture)
            return &texturePart;
        return GlimraPlugin::getInterface(id);
    }

protected:
    virtual AColor getTexColor(const GlimraContext& context) = 0;
    virtual void getTexColorBounds(AColor& lower, AColor& upper) = 0;
    // Has a default, unlike the two operations above. The interface's own gradient is named
    // explicitly because a virtual call would come back through Part to this function and recurse.
    virtual Vector getColorGradient(const GlimraContext& c) { return texturePart.TextureInterface::getColorGradient(c); }

private:
    struct Part final : OwnedPart<TextureInterface> {
        explicit Part(GlimraTexture& t) : OwnedPart(t), texture(t) {}
        AColor getTexColor(const GlimraContext& c) override { return texture.getTexColor(c); }
        void getTexColorBounds(AColor& l, AColor& u) override { texture.getTexColorBounds(l, u); }
        Vector getColorGradient(const GlimraContext& c) override { return texture.getColorGradient(c); }
        GlimraTexture& texture;
    };
    Part texturePart;
};

// A participating medium: shades the segments of rays that cross it.
class GlimraVolume : public PluginInterface, public SegmentVolume {
public:
    // Shared with the volumetric part: the id of the kind that holds it.
    InterfaceId getInterfaceID() const override { return InterfaceIds::kVolumetric; }
    // Redeclared pure so that a volume part has to supply the shading itself, whatever
    // SegmentVolume provides.
    void shadeSegment(GlimraContext& context, double start, double end) override = 0;
    virtual float getScatterScale() = 0;
    virtual float getDensityScale() = 0;
};

// The entry point of the volumetric kind: a caller asks the plug-in for this part by id, then asks
// this part for the volume that does the shading.
class VolumetricInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kVolumetric; }
    const char* getInterfaceName() const override { return "EXT_VOLUMETRIC"; }
    // The volume part that follows this one.
    virtual GlimraVolume* getVolume() = 0;
    virtual void updateVolume() {}
};

class GlimraVolumetric : public GlimraPlugin {
public:
    explicit GlimraVolumetric(PluginDesc* descriptor)
        : GlimraPlugin(descriptor), volumetricPart(*this), volumePart(*this)
    {
    }
    // Both parts report kVolumetric, but this lookup returns the volumetric one. A caller that
    // casts the result must therefore cast to VolumetricInterface and get the GlimraVolume through
    // getVolume.
    PluginInterface* getInterface(InterfaceId id) override
    {
        if (id == InterfaceIds::kVolumetric)
            return &volumetricPart;
        return GlimraPlugin::getInterface(id);
    }

protected:
    virtual void shadeSegment(GlimraContext& context, double start, double end) = 0;
    virtual float getScatterScale() = 0;
    virtual float getDensityScale() = 0;

private:
    struct VolumetricPart final : OwnedPart<VolumetricInterface> {
        explicit VolumetricPart(GlimraVolumetric& v) : OwnedPart(v), volumetric(v) {}
        // Points into the same plug-in object, so the caller gains no ownership and the pointer is
        // valid only while the plug-in lives.
        GlimraVolume* getVolume() override { return &volumetric.volumePart; }
        GlimraVolumetric& volumetric;
    };
    // Carries each shading call on to the plug-in's own shadeSegment with the segment's start and
    // end unchanged.
    struct VolumePart final : OwnedPart<GlimraVolume> {
        explicit VolumePart(GlimraVolumetric& v) : OwnedPart(v), volumetric(v) {}
        void shadeSegment(GlimraContext& c, double s, double e) override { volumetric.shadeSegment(c, s, e); }
        float getScatterScale() override { return volumetric.getScatterScale(); }
        float getDensityScale() override { return volumetric.getDensityScale(); }
        GlimraVolumetric& volumetric;
    };
    VolumetricPart volumetricPart;
    VolumePart volumePart;
};

class GlimraStaticGeomSource : public GlimraPlugin {
public:
    explicit GlimraStaticGeomSource(PluginDesc* descriptor) : GlimraPlugin(descriptor), sourcePart(*this) {}
    PluginInterface* getInterface(InterfaceId id) override
    {
        if (id == InterfaceIds::kStaticGeomSource)
            return &sourcePart;
        return GlimraPlugin::getInterface(id);
    }

protected:
    // The two operations form a pair: deleteInstance has to match the way newInstance of the same
    // class allocates.
    virtual PluginBase* newInstance(const InstanceArguments& arguments) = 0;
    virtual void deleteInstance(PluginBase* instance) = 0;

private:
    struct Part final : OwnedPart<StaticGeomSourceInterface> {
        explicit Part(GlimraStaticGeomSource& s) : OwnedPart(s), source(s) {}
        PluginBase* newInstance(const InstanceArguments& a) override { return source.newInstance(a); }
        void deleteInstance(PluginBase* i) override { source.deleteInstance(i); }
        GlimraStaticGeomSource& source;
    };
    Part sourcePart;
};

class RenderChannelInterface : public PluginInterface {
public:
    InterfaceId getInterfaceID() const override { return InterfaceIds::kRenderChannel; }
    virtual const char* getChannelName() = 0;
    virtual PluginBase* getChannelCallback() = 0;
};

class RenderChannelBase : public GlimraPlugin {
public:
    explicit RenderChannelBase(PluginDesc* descriptor) : GlimraPlugin(descriptor), channelPart(*this) {}
    PluginInterface* getInterface(InterfaceId id) override
    {
        if (id == InterfaceIds::kRenderChannel)
            return &channelPart;
        return GlimraPlugin::getInterface(id);
    }

protected:
    virtual const char* getChannelName() = 0;
    // The callback is handed out as a plain PluginBase, so a caller has to establish its concrete
    // type before it can use any channel operation.
    virtual PluginBase* getChannelCallback() = 0;

private:
    struct Part final : OwnedPart<RenderChannelInterface> {
        explicit Part(RenderChannelBase& c) : OwnedPart(c), channel(c) {}
        // The channel prefix matters: without it the name would resolve to this same function,
        // which would call itself.
        const char* getChannelName() override { return channel.getChannelName(); }
        PluginBase* getChannelCallback() override { return channel.getChannelCallback(); }
        RenderChannelBase& channel;
    };
    Part channelPart;
};

}  // namespace GlimraUtils
