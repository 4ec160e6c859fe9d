#pragma once

#include <map>
#include <string>
#include <vector>

// The host's script runner, headless, for the subset the plug-in's scripts
// use so far: line comments (--), block comments (/* */), function
// definitions "fn Name=( ... )" and calls "Name()" of defined functions.
// Names are matched without regard to letter case. Anything else is a
// syntax error, which stops the run and changes nothing defined.
class ScriptRunner {
public:
    struct Result {
        bool ok = true;
        std::string error;
        int line = 0;
    };

    // Records text, then runs it.
    Result Run(const std::wstring& text);
    bool IsDefined(const std::wstring& name) const;
    // Runs a defined function; an error for one that is not.
    Result Call(const std::wstring& name);
    // How often a function ran.
    int Runs(const std::wstring& name) const;
    // Every text handed to Run, in order.
    const std::vector<std::wstring>& Texts() const { return texts_; }
    void Reset();

private:
    struct Function {
        std::wstring body;
        int line = 0;
        int runs = 0;
    };
    Result Execute(const std::wstring& text, int firstLine, bool topLevel,
                   std::map<std::wstring, Function>& functions, int depth);

    std::vector<std::wstring> texts_;
    std::map<std::wstring, Function> functions_;
};

// The runner of this host process.
ScriptRunner& TheScriptRunner();
