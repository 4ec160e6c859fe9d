// libFuzzer target of the backup file reader: each input is a backup file,
// opened and listed entry by entry. Listing never opens the files the
// entries name, so no input can make the target write where it points.

#include <cstdint>
#include <vector>

#include "foundation/fuzz/FuzzInputFile.h"
#include "installer/engine/BackupFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = fuzzinput::MakeInputPath("bin");
    if (!fuzzinput::WriteInput(path, nullptr, 0, data, size))
        return 0;
    IsBackupFile(path.c_str());
    FileCheckSum(path.c_str());
    AddCheckSum(static_cast<uint32_t>(size), data, size);
    BackupFile backup;
    backup.openRead(path.c_str());
    // A wrong header leaves the file open for reading; list it anyway, so
    // that the entry reader sees every input.
    if (backup.Mode() == 1) {
        std::vector<BackupFile::Entry> entries;
        backup.list(&entries);
    }
    backup.close();
    return 0;
}
