#pragma once

#include <string>

#include "foundation/iString.h"
#include "platform/maxsdk/sdk/ScriptValue.h"

// The script error the simulator's script functions raise: the run stops
// and the listener shows the message.
class ErrMsg : public ScriptException {
public:
    explicit ErrMsg(const char* text) : ScriptException(text ? text : ""), message(text) {}
    ErrMsg(const ErrMsg& other) = default;
    // The message and a line end, appended to the script output out.
    void sprin1(std::wstring& out) const;

    iString message;
};
