#pragma once

#include "platform/glimra/sdk/PluginBase.h"

namespace GlimraUtils {

class GlimraContext;

// A surface the renderer can ask to shade a hit: it writes the context's
// shade result (colour, transparency, alpha, alpha transparency).
class Shadeable : public PluginBase {
public:
    // Slot 5.
    virtual void shade(GlimraContext& context) = 0;
    // Slot 6: null unless the shadeable has a name.
    virtual const char* getName() { return nullptr; }
};

}  // namespace GlimraUtils
