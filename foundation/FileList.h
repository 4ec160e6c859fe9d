#pragma once

// The entries of a directory that match a wildcard pattern, as UTF-8 names
// that carry the pattern's directory part. Used by one thread at a time.
class FileList {
public:
    FileList() = default;
    ~FileList() { Free(); }
    FileList(const FileList&) = delete;
    FileList& operator=(const FileList&) = delete;

    // Lists the files and directories matching pattern ("dir/name_*.ylk";
    // '*' matches any run of characters, '?' any one, everything else itself,
    // case sensitive), in the order the file system returns them; ".", ".."
    // and names beginning with ".." are skipped. Replaces the previous list.
    // Returns false, with an empty list, when nothing matches or the
    // directory cannot be read.
    bool Scan(const char* pattern);

    int GetCount() const { return count; }
    bool IsEmpty() const { return count == 0; }

    // Name i, or null when i is outside 0 to count - 1.
    const char* GetName(int i) const;

    // Frees every name; the count becomes 0.
    void Free();

private:
    char** names = nullptr;  // each name allocated on its own, owned here
    int count = 0;
};
