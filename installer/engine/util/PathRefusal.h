#pragma once

#include <string>

// Why the setup program may not write or delete at a path, empty when it
// may: the path must be absolute, must not be the root of the file system,
// must hold no ".." that climbs above its start and, on a simulated machine
// (KVQ_SYSTEM_ROOT), must lie inside that machine's folder. The check reads
// the names only: the path need not exist.
std::string PathRefusal(const char* path);

// The same for the value of a folder variable, naming the variable
// ("KVQROOT is empty").
std::string FolderValueRefusal(const char* name, const char* value);

// The path with "." and ".." taken out and its separators single; empty
// when a ".." climbs above the start. '\' separates like '/'.
std::string NormalPath(const char* path);
