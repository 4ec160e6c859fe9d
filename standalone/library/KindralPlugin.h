#pragma once

#include "standalone/library/KindralPluginDesc.h"
#include "standalone/library/ParameterStore.h"
#include "standalone/objectmodel/GlimraPlugin.h"

namespace Kindral {

// A plug-in of this library on one of the renderer's plug-in bases: it
// keeps the parameters the scene gives it, checked against its
// descriptor's table.
template <typename Base = GlimraUtils::GlimraPlugin>
class KindralPlugin : public Base {
public:
    explicit KindralPlugin(KindralPluginDesc* descriptor) : Base(descriptor), parameters(descriptor->table()) {}

    ParameterStore& params() { return parameters; }

protected:
    int setParameter(GlimraUtils::GlimraParameter* p) override { return parameters.Set(p); }
    GlimraUtils::GlimraParameter* getParameter(const char* name) override { return parameters.Get(name); }

    ParameterStore parameters;
};

}  // namespace Kindral
