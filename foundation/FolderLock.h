#pragma once

#include <string>

// Holds an exclusive advisory lock on an output folder for the life of a
// run, so that a second run into it refuses instead of interleaving its
// files with the first's. The lock goes with the process, a killed one too.
// A second lock of the process that holds the folder joins the first: a
// front end and the simulator it drives both lock the folder they write.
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
    int fd;
    std::string reason;
};
