#pragma once
// Reader of packed archives: records of a 256-byte zero-terminated file name, a signed
// 32-bit little-endian length and that many data bytes, one after the other.
#include <cstdio>
#include <string>

// Opens the file for binary reading; false (and a null handle) when it cannot be opened.
bool OpenFileForReading(std::FILE*& file, const std::string& path);
// Closes the file when it is open and clears the handle.
void CloseFile(std::FILE*& file);

// Reads the next record and writes its data to a new file prefix + counter + name (with
// the owner mark of platform/TempFiles.h before its extension), with
// the first counter from 0 at which no file exists. False at the end of the archive and
// for a damaged record: a name without terminator or that is not a plain file name, a
// negative length, or data that ends early. On false no output file is left behind and
// pathOut is empty; nameOut holds the record's name once one was read. A refused record
// ends the archive: the stream is left at its end, so later calls return false too.
bool ExtractPackedFile(std::FILE* file, const std::string& prefix, std::string& nameOut,
                       std::string& pathOut);
