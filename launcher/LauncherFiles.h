#pragma once
// The launcher's own small files (current.ini, updateTime.ini, updateServer.ini, the
// installation's journal): read only when they are regular files of a few kilobytes, so
// that a FIFO or a device in their place is never waited on and nothing reads without end;
// written whole through a temporary file beside them and a rename.
#include <cstddef>
#include <string>

// Files larger than this are not read.
constexpr size_t LauncherFileLimit = 64 * 1024;

// The file's bytes; false (text empty) when it is missing, not a regular file, larger than
// the limit or cannot be read.
bool ReadLauncherFile(const std::string& path, std::string& text);
// The text as the file's whole content, on the disk before the rename puts it in place; a
// stop halfway leaves the old file. False when that failed (errno says why).
bool WriteLauncherFile(const std::string& path, const std::string& text, unsigned mode = 0644);
