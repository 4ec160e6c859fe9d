// Product code that reaches past the renderer's SDK into its implementation.
#include "platform/glimra/TestScene.h"
#include "platform/glimra/sdk/GlimraContext.h"
