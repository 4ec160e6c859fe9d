#pragma once

// The descriptor bases are declared with the renderer's interfaces, which
// call them; the library compiles their operations here.
#include "platform/glimra/sdk/PluginDescriptors.h"
