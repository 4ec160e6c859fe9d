#pragma once

#include <string>
#include <vector>

#include "platform/maxsdk/sdk/MenuManager.h"
#include "platform/maxsdk/sdk/ScriptValue.h"

// Runs a text of the host's script language. Every text is recorded. The
// runner knows a small part of the language: "--" and "/* */" comments,
// function definitions "fn Name=( ... )", assignments "name = value", calls
// "Name()" and "Name arg ..." (also of an interface's method,
// "menuMan.registerMenuContext 0x10"), "print value", "if a then b",
// blocks "( ... )", "a == b", "classof value" and macroScript definitions,
// with statements on lines or between ';'. Values are numbers (also
// 0x hexadecimal), "texts", [x,y,z] points, #names, variables, true,
// false, ok, undefined, class names, menuMan, "( value )" and nodes as
// $name, $'name' (a backslash escapes ' and itself) or $ (the one selected
// node). Anything else is a syntax error: the run stops there and answers
// false. Unless quiet, the error goes to the listener.
bool ExecuteMAXScriptScript(const wchar_t* text, bool quiet = false);

// A macroScript: an action the host's menus and toolbars run. Its handlers
// ("execute", "isVisible", ...) are kept as texts; defining it runs none.
struct MacroScript {
    std::wstring name;
    std::wstring category;
    std::wstring buttonText;
    std::wstring toolTip;
    std::vector<std::pair<std::wstring, std::wstring>> handlers;
    // The handler's text, or null.
    const std::wstring* Handler(const std::wstring& handler) const;
};

// What the script host keeps between runs: its variables, functions,
// macroScripts, the texts it ran and what it wrote to the listener.
class ScriptHost {
public:
    static ScriptHost& Get();
    const std::vector<std::wstring>& Texts() const { return texts_; }
    const std::vector<std::string>& Listener() const { return listener_; }
    // A variable's value; undefined when it has none.
    ValuePtr Variable(const std::wstring& name) const;
    bool HasFunction(const std::wstring& name) const;
    // The macroScript of that category and name, or null.
    const MacroScript* FindMacro(const std::wstring& category, const std::wstring& name) const;
    // Forgets everything (a host reset keeps it; tests start afresh).
    void Clear();

private:
    friend bool ExecuteMAXScriptScript(const wchar_t*, bool);
    friend class ScriptRun;
    std::vector<std::wstring> texts_;
    std::vector<std::string> listener_;
    std::vector<std::pair<std::wstring, ValuePtr>> variables_;
    std::vector<std::pair<std::wstring, std::wstring>> functions_;
    std::vector<MacroScript> macros_;
    // The menu items scripts made; a script's value names one by index.
    std::vector<MenuManager::ActionItem> actionItems_;
};
