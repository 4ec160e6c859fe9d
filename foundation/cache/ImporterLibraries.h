#pragma once

#include <string>

struct FrameImportData;

// The optional importer libraries of the foreign volume formats: Field3D
// (libfield3dio_kvq.so) and OpenVDB (libopenvdbio_kvq.so). They are looked
// for only in one folder given as an absolute path, by default the folder of
// the module that holds this code, never through the library search path.
// Each is loaded at most once until it is unloaded; a library that lacks one
// of its two entries is refused and unloaded again. Failures are logged, and
// a call that did not get every requested library ready logs
// "Kindralis: Cannot load all 3rd party volume libraries!". Safe to call
// from any thread.

namespace ImporterLibrary {
constexpr int kField3D = 1;  // flag bit and format
constexpr int kOpenVDB = 2;
}  // namespace ImporterLibrary

// Loads the libraries whose bits are set in flags (ImporterLibrary::kField3D,
// kOpenVDB) from the folder of this module and calls their "Initialize".
// True only when every requested library is loaded with both entries and its
// "Initialize" returned nonzero; one loaded before counts as ready without
// being initialised again.
bool LoadImporterLibraries(int flags);
// The same from folder, an absolute path; false for a relative one.
bool LoadImporterLibraries(int flags, const char* folder);
// A line for each library of flags that is not ready: which it is and which
// frames cannot be read without it. Empty when all are ready.
std::string MissingImporters(int flags);
// Unloads both libraries and forgets their entries. Also runs at process
// exit.
void UnloadImporterLibraries();

// Whether both entries of the library were resolved.
bool IsField3DImporterLoaded();
bool IsOpenVDBImporterLoaded();

// Calls the import entry of format (ImporterLibrary::kField3D or kOpenVDB)
// with flags 0, in a child process (ImportInChildProcess): a file that
// crashes the importer fails as a frame it cannot read. 0 without calling
// anything when that importer is not loaded; unloading waits until the call
// has returned.
int ImportWithLibrary(int format, const char* path, FrameImportData& data);
