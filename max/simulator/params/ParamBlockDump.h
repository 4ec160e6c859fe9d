#pragma once

#include <string>

class ClassDesc2;
class ParamBlockDesc2;

// Every table of owner, in declaration order: a line per block, then a line
// per parameter with all it declares, string resources as their texts.
std::string DumpParamBlocks(ClassDesc2& owner);
std::string DumpParamBlock(ClassDesc2& owner, const ParamBlockDesc2& desc);
