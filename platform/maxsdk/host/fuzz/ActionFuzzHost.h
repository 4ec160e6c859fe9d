#pragma once

#include <string_view>

#include "platform/maxsdk/host/BuiltinObjects.h"
#include "platform/maxsdk/sdk/Interface.h"

namespace actionfuzz {

// The host the action-file targets run their inputs in: its built-in
// classes registered once, its messages quiet.
inline Interface& Host()
{
    static Interface& core = []() -> Interface& {
        Interface& host = *GetCOREInterface();
        RegisterBuiltinClasses(host.GetClassDirectory());
        host.SetQuietMode(1);
        return host;
    }();
    return core;
}

// Whether the input holds a file action: such inputs are left out, so that
// no input writes or reads where it names.
inline bool NamesAFileAction(std::string_view text)
{
    for (const char* action : {"save", "open", "export"})
        if (text.find(action) != std::string_view::npos)
            return true;
    return false;
}

}  // namespace actionfuzz
