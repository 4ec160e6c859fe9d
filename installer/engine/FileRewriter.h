#pragma once

#include <cstdio>
#include <string>

// Rewrites a text file line by line without ever cutting it: the lines are
// read from the target and the new text goes to a temporary file beside it
// under the target's fixed replacement name (which the next rewrite or the
// undo removes, should a run end inside), takes the target's permission
// bits and owner and is renamed over it only when the whole pass
// succeeded. Until then, and whenever anything fails, the target stays as
// it was. Both sides are text streams (CR LF on disk). A link is followed:
// the file it names is rewritten.
class FileRewriter {
public:
    FileRewriter() = default;
    ~FileRewriter();
    FileRewriter(const FileRewriter&) = delete;
    FileRewriter& operator=(const FileRewriter&) = delete;

    // False, with the reason, when the target cannot be read or no
    // temporary file can be made beside it.
    bool Open(const char* target, std::string* error);
    // The next line without its line end; false at the end.
    bool ReadLine(std::string* line);
    // The line and a line feed.
    void WriteLine(const std::string& line);
    // Puts the new text in the target's place: false, target untouched,
    // when a read or write failed on the way or the rename fails.
    bool Commit(std::string* error);

private:
    void Discard();

    std::string host;
    std::string temp;
    FILE* input = nullptr;
    FILE* output = nullptr;
    bool failed = false;
};
