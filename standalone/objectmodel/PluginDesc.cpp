/*
 * Enters a descriptor and its parameters with a host and takes the descriptor out again, doing
 * nothing for a null host.
 */
#include "standalone/objectmodel/PluginDesc.h"

namespace GlimraUtils {

void GlimraPluginDesc::registerWith(GlimraPluginHost* host)
{
    if (!host)
        return;
    // The plug-in goes in before its parameters, which are registered against it.
    host->registerPlugin(this);
    if (parameterList)
        parameterList->registerParameters(host, this);
}

PluginDesc* GlimraPluginDesc::unregisterFrom(GlimraPluginHost* host)
{
    if (!host)
        return this;
    return host->unregisterPlugin(this);
}

}  // namespace GlimraUtils
