#pragma once

#include <sys/types.h>

#include <string>

// Holds an exclusive advisory lock on an output folder for the life of a
// run, so that a second run into it refuses instead of interleaving its
// files with the first's. The lock goes with the process, a killed one too.
// One lock per folder per process: a second simulator of the same host
// process is refused as another process is.
class FolderLock {
public:
    // `holder` names who holds the lock in the reason a second run gets
    // ("another kindral_sim run").
    FolderLock(const std::string& folder, const std::string& holder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Empty while held; else why not ("another ... is writing into it", or
    // the system's reason).
    const std::string& Reason() const { return reason; }

private:
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool held = false;
    std::string reason;
};
