/*
 * Builds the texts by plain concatenation around a node literal that is escaped character by
 * character: a name a'b gives $'a\'b', a null name $''.
 */
#include "max/simulator/scripts/ScriptPrologue.h"

std::wstring ScriptNodeLiteral(const wchar_t* nodeName)
{
    std::wstring literal = L"$'";
    for (const wchar_t* c = nodeName ? nodeName : L""; *c; ++c) {
        if (*c == L'\'' || *c == L'\\')
            literal += L'\\';
        literal += *c;
    }
    literal += L'\'';
    return literal;
}

std::wstring BeginScriptPrologue(const wchar_t* nodeName)
{
    return L"this=" + ScriptNodeLiteral(nodeName) + L"\nt=0.0\ndt=0.0001";
}
