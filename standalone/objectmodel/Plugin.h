#pragma once

#include "platform/glimra/sdk/PluginBase.h"

class PluginDesc;

// A plug-in object of the stand-alone library: a plug-in base with an
// instance name and, through its subclasses, a descriptor.
class Plugin : public PluginBase {
public:
    Plugin() = default;
    ~Plugin() override;

    // Null in Plugin.
    virtual PluginDesc* getPluginDesc() { return nullptr; }
    // Replaces the instance name with a copy of text (not null).
    virtual void setPluginName(const char* text);

    // Null before a name is set.
    const char* getPluginName() const { return name; }
    // The descriptor's plug-in name, or null without a descriptor.
    const char* getPluginTypeName();

private:
    [[maybe_unused]] void* rendererData = nullptr;  // the renderer's; never touched here
    char* name = nullptr;
};
