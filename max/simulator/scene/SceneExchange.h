#pragma once

#include <string>

// The whole scene as an object file: the root node with every node below
// it, then the simulators' atmospheric effect.

// Writes "<scene file>.xport". A scene never saved has no place for it and
// writes nothing; a file that cannot be written whole is removed. Both are
// logged.
void ExportScene();

// Asks for an .xport file and loads it into the scene's root node and
// effect, references resolved and post-load steps run as a preset's are.
void ImportScene();
