#pragma once

// Removal of files and folders for the uninstaller. Paths as in Utf8Files.h.
// None of these follows a link out of the tree: a link is removed or left,
// never entered.

// Deletes the files matching pattern ('*', '?') in directory and in every
// folder below it; with removeEmpty, a folder left empty goes too. Returns
// the number of matches, whether or not each could be deleted; -1 for a
// null argument or a directory that does not exist.
int DeleteMatchingFiles(const char* directory, const char* pattern, bool removeEmpty);

// Removes directory when it is empty, then each parent that held only the
// folder below it, at most maxLevels levels (0: no limit). Levels go
// bottom-up with rmdir, which refuses a folder that is no longer empty, so
// a file made meanwhile is never lost. Returns the number of levels removed.
int RemoveEmptyDirectories(const char* directory, int maxLevels = 0);

// Removes the file, link or folder tree at path, bottom-up, never following
// a link. True on success.
bool DeleteDirectoryTree(const char* path);
