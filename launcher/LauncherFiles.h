#pragma once
// The launcher's own small files (current.ini, updateTime.ini, updateServer.ini, the
// installation's journal) are read only when they are regular files of a few kilobytes, so
// that a FIFO or a device in their place is never waited on and nothing reads without end.
#include <cstddef>
#include <string>

// Files larger than this are not read.
constexpr size_t LauncherFileLimit = 64 * 1024;

// The file's bytes; false (text empty) when it is missing, not a regular file, larger than
// the limit or cannot be read.
bool ReadLauncherFile(const std::string& path, std::string& text);
