/*
 * Reduces a map's colour to one number, the plain mean of red, green and blue, without alpha.
 */
#include "platform/maxsdk/sdk/Texmap.h"

float Texmap::EvalMono(ShadeContext& context)
{
    AColor c = EvalColor(context);
    return (c.r + c.g + c.b) / 3.0f;
}
