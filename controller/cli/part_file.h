#pragma once
// Files that appear under their final name only when complete: written as NAME.part beside
// the final name and renamed when done, so that a failed or interrupted run never leaves a
// half-written file that passes for a whole one.

#include <string>

// NAME.part for NAME.
std::string PartPath(const std::string& path);

// Renames the part file to the final name; without `overwrite` an existing file under the final
// name is kept and the rename fails. False with `error` set (the part file is left).
bool CommitPartFile(const std::string& part, const std::string& path, bool overwrite,
                    std::string& error);

// Removes a part file that will not be completed; a missing one is fine.
void DiscardPartFile(const std::string& part);

// True when something (a file, a folder, a link) is at `path`.
bool PathExists(const std::string& path);
// True when `path` is a folder.
bool IsDirectory(const std::string& path);
