#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/sdk/ScriptValue.h"

// Runs a text of the host's script language. Every text is recorded. The
// runner knows a small part of the language: "--" and "/* */" comments,
// function definitions "fn Name=( ... )", assignments "name = value", calls
// "Name()" and "Name arg ...", and "print value", with statements on lines
// or between ';'. Values are numbers, "texts", [x,y,z] points, variables,
// true, false, ok, undefined and nodes as $name or $'name'. Anything else
// is a syntax error: the run stops there and answers false. Unless quiet,
// the error goes to the listener.
bool ExecuteMAXScriptScript(const wchar_t* text, bool quiet = false);

// What the script host keeps between runs: its variables, functions, the
// texts it ran and what it wrote to the listener.
class ScriptHost {
public:
    static ScriptHost& Get();
    const std::vector<std::wstring>& Texts() const { return texts_; }
    const std::vector<std::string>& Listener() const { return listener_; }
    // A variable's value; undefined when it has none.
    ValuePtr Variable(const std::wstring& name) const;
    bool HasFunction(const std::wstring& name) const;
    // Forgets everything (a host reset keeps it; tests start afresh).
    void Clear();

private:
    friend bool ExecuteMAXScriptScript(const wchar_t*, bool);
    friend class ScriptRun;
    std::vector<std::wstring> texts_;
    std::vector<std::string> listener_;
    std::vector<std::pair<std::wstring, ValuePtr>> variables_;
    std::vector<std::pair<std::wstring, std::wstring>> functions_;
};
