/*
 * Keeps a plug-in's instance name as a heap copy and reads its type name from the descriptor.
 */
#include "standalone/objectmodel/Plugin.h"

#include <cstring>

#include "standalone/objectmodel/PluginDesc.h"

Plugin::~Plugin() { delete[] name; }

void Plugin::setPluginName(const char* text)
{
    // The old name is freed first, so text must not point into it.
    delete[] name;
    name = nullptr;
    const size_t length = std::strlen(text);
    name = new char[length + 1];
    std::memcpy(name, text, length + 1);
}

const char* Plugin::getPluginTypeName()
{
    PluginDesc* descriptor = getPluginDesc();
    return descriptor ? descriptor->pluginName() : nullptr;
}
