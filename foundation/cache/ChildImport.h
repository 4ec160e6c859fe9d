#pragma once

#include "foundation/cache/FrameImportData.h"

// Runs an importer's entry on path in a child process of its own, so that a
// hostile file that makes the importer crash, abort or leak costs that frame
// and not the importing program. The child hands the frame's size,
// transform and channels back through a pipe; anything the importer prints
// on the standard output goes to the standard error, which keeps a
// program's own output clean. Returns the entry's result with the frame in
// data, or 0 with data untouched when the child ended without handing over
// a whole frame: a crash or signal is then one line on the standard error,
// "importer: path: the import ended by signal N (name)".
int ImportInChildProcess(ImportFrameEntry entry, const char* importer, const char* path, FrameImportData& data);
