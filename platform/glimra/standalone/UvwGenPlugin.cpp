/*
 * Turns a shading point into uvw through one cached transform. setParameter stores the scene's
 * parameter pointers and refreshes the cache through ReadTransform, and the generator methods then
 * read only that cache. The wrap flags do not alter uvw here; they are handed back by
 * getParameter.
 */
#include "platform/glimra/standalone/UvwGenPlugin.h"

#include <algorithm>
#include <cstring>

#include "platform/glimra/sdk/GlimraContext.h"
#include "platform/glimra/sdk/SceneParameter.h"

namespace GlimraUtils {

PluginInterface* UvwGenPlugin::getInterface(InterfaceId id)
{
    if (id == InterfaceIds::kUvwGenerator)
        return &generatorPart;
    if (id == InterfaceIds::kGlimraPlugin)
        return &pluginPart;
    return PluginBase::getInterface(id);
}

int UvwGenPlugin::setParameter(GlimraParameter* p)
{
    auto* parameter = dynamic_cast<SceneParameter*>(p);
    if (parameter == nullptr)
        return 0;
    const char* name = parameter->getName();
    SceneParameter** slot = std::strcmp(name, "uvw_transform") == 0 ? &transformParameter
                            : std::strcmp(name, "wrap_u") == 0      ? &wrapU
                            : std::strcmp(name, "wrap_v") == 0      ? &wrapV
                                                                    : nullptr;
    // An unknown name is refused with 0 and leaves the stored parameters as they were.
    if (slot == nullptr)
        return 0;
    *slot = parameter;
    // Refreshing at once makes a new transform usable before the next frame begins.
    ReadTransform();
    return 1;
}

GlimraParameter* UvwGenPlugin::getParameter(const char* name)
{
    if (std::strcmp(name, "uvw_transform") == 0)
        return transformParameter;
    if (std::strcmp(name, "wrap_u") == 0)
        return wrapU;
    if (std::strcmp(name, "wrap_v") == 0)
        return wrapV;
    return nullptr;
}

void UvwGenPlugin::ReadTransform()
{
    transform = transformParameter ? transformParameter->getTransform(0, 0.0) : TraceTransform::Identity();
}

Vector UvwGenPlugin::GeneratorPart::getUVW(const GlimraContext& context, int32_t& valid)
{
    valid = 1;
    // The conversion to float comes after the transform, so it rounds the uvw and not the input
    // point.
    return plugin.transform.PointTransform(context.shadingPoint).ToFloat();
}

Vector UvwGenPlugin::GeneratorPart::getUVWDerivs(const GlimraContext& context)
{
    const Matrix& m = plugin.transform.m;
    // The derivatives are differences between points, so only the matrix applies and the offset
    // plays no part.
    const Vector a = m.Apply(context.rayDerivs[0]), b = m.Apply(context.rayDerivs[1]);
    // The span covers the point itself (0) and both offsets: 2 and -1 give 3, while 2 and 3 also
    // give 3, not 1.
    auto extent = [](float x, float y) { return std::max({0.0f, x, y}) - std::min({0.0f, x, y}); };
    return Vector(extent(a.x, b.x), extent(a.y, b.y), extent(a.z, b.z));
}

int32_t UvwGenPlugin::GeneratorPart::getUVWAxes(Vector axes[3])
{
    for (int i = 0; i < 3; ++i)
        axes[i] = plugin.transform.m.axis[i];
    return 1;
}

UvwGenDesc::UvwGenDesc()
{
    // The identity default matches ReadTransform's fallback, so an unset transform makes uvw the
    // world point itself.
    parameters.addParamTransform("uvw_transform", 0, TraceTransform::Identity(), -1,
                                 "World point to uvw: three axes, then the offset", nullptr);
    parameters.addParamBool("wrap_u", false, -1, "The u coordinate repeats", nullptr);
    parameters.addParamBool("wrap_v", false, -1, "The v coordinate repeats", nullptr);
}

int UvwGenDesc::supportsInterface(InterfaceId id)
{
    return id == InterfaceIds::kGlimraPlugin || id == InterfaceIds::kUvwGenerator ? 1 : 0;
}

}  // namespace GlimraUtils
