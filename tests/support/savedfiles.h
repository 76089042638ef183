// Checks of what a save left in a folder: a temporary file still there, an
// .xyz file written whole, a file's status.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace gstest {

// Whether `dir` holds a temporary file of a save (a name that starts with
// ".grainsim-"). A folder that cannot be read throws filesystem_error; with
// `ec`, for a folder that a race may move or remove, it sets `ec` and
// counts as holding none.
bool temporaryLeft(const std::filesystem::path& dir);
bool temporaryLeft(const std::filesystem::path& dir, std::error_code& ec);

// Whether `text` is an .xyz file whose atom lines are as many as its first
// line says.
bool completeXyz(const std::string& text);

// The status of `p` (stat, links followed); a test failure where it has none.
struct stat statOf(const std::filesystem::path& p);

}  // namespace gstest
