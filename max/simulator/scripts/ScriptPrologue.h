#pragma once

#include <string>

// The texts a run puts before the user's simulation script. A node's name
// goes in as a quoted literal, $'...' with ' and \ escaped by a backslash,
// so that a name with spaces, quotes or line ends names the node and never
// becomes script code.

// $'name' for the node of that name.
std::wstring ScriptNodeLiteral(const wchar_t* nodeName);

// "this=<node>\nt=0.0\ndt=0.0001": what the begin and end scripts see.
std::wstring BeginScriptPrologue(const wchar_t* nodeName);
