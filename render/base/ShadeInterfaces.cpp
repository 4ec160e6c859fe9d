/*
 * Supplies fallback answers for shade data; the light value calls the virtual getShadeValueA, so a
 * subclass decides it.
 */
#include "render/base/ShadeInterfaces.h"

namespace GlimraUtils {

int32_t DefaultGlimraShadeData::getShadeFlag() { return 1; }

int32_t DefaultGlimraShadeData::getShadeValueB() { return 0; }

int32_t DefaultGlimraShadeData::getLightShadeValue() { return getShadeValueA(); }

const char* DefaultGlimraShadeData::getUserAttributeValue(const char*) { return nullptr; }

}  // namespace GlimraUtils
