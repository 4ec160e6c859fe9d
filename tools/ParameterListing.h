#pragma once

#include <cstdio>

class ClassDesc2;

// Lists every parameter of owner's own blocks (those its objects make),
// which a scene file may set: a head
// line per block, then a line per parameter with its name, its type, its
// default, its range where it declares one, and what it is (its control's
// label, else its track-view name, else its list's items). The tables are
// the one home of these figures.
void WriteParameterListing(ClassDesc2& owner, std::FILE* out);
