#pragma once

#include <cstdint>

// The records read from the description's install types and file sets.
// Texts are cut to their field and always terminated.

struct INSTALLTYPE {
    char Name[200];
    char Desc[200];
    int32_t Default;
    int32_t EditFileSets;
};

struct FILESET {
    char Name[200];
    char Desc[1024];
    char Condition[512];  // empty: always
};

struct FILENAMES {
    int32_t FileSet;  // index into the file sets
    char Dest[1560];  // destination folder, references left unexpanded
    char Key[260];  // payload key
    char Name[260];  // file name at the destination
    int32_t Size;
    unsigned char ExpandVarsInFile;
    unsigned char Executable;
    unsigned char OkIfMissing;
    unsigned char StripExeExt;
    unsigned char BackupExisting;
    char Condition[512];
};
