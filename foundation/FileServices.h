#pragma once
// File and folder services: the data root and standard folders, file tests and copies,
// deleting to the trash, unique and temporary names, text lines, wildcards, folder
// searches and walks, finding a missing file, and the command-line arguments.
//
// Paths may use '/' or '\' as separators; paths touching the disk are read with '\'
// taken as '/'. Folders given out end in '/'.
//
// Map of this file:
//   folders
//   files and names
//   text lines
//   folder searches
//   command line
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ==== folders ====

// The folder above the program's own folder that holds "Data/anchor.dat" (the folder
// name "Data" in any case), searched from the program's folder upward; the program's
// folder when there is none.
void GetDataFolder(std::string& out);
// The same search starting in startFolder instead of the program's folder.
void GetDataFolder(std::string& out, std::string_view startFolder);
// The version this program runs as, "major.minor.release.build": that of the installation's
// version folder it was started from (dataRoot + "Versions/v<version>/", which the launcher
// chose), else the one it was built as.
std::string ProgramVersion(std::string_view dataRoot, std::string_view programFolder);
// The user's configuration folder, or with a sub-folder name that folder inside it,
// created (private to the user) when missing. False when it could not be created.
bool GetUserFolder(std::string& out, const char* subFolder);
// The user's private temporary folder. False when there is none.
bool GetTempFolder(std::string& out);
bool GetDocumentsFolder(std::string& out);

// ==== files and names ====

bool FileExists(std::string_view path);
bool FolderExists(std::string_view path);
// Copies through a temporary file beside the target that replaces it only when complete,
// so a failed copy leaves the old target as it was.
bool CopyFileOverwrite(std::string_view source, std::string_view target);
// With toRecycleBin the file moves to the user's trash (restorable from the desktop);
// otherwise it is deleted at once. No box either way.
bool DeleteFileOrRecycle(std::string_view path, bool toRecycleBin);
// folder + 10 random capital letters + "." + extension, created empty so that the name
// is ours. False when no file could be created there.
bool MakeUniqueFileName(std::string& out, std::string_view folder, std::string_view extension);
// A new empty file, readable by the user alone, in the user's temporary folder.
bool MakeTempFileName(std::string& out, std::string_view extension);
// The first file (in name order) matching the pattern's last component, wildcards
// allowed, letters compared without regard to case (an exact match wins). out = the
// pattern's folder + the name as stored on disk. False when nothing matches.
bool FindFirstFile(std::string& out, std::string_view pattern);

// ==== text lines ====

// One line of at most size - 1 characters: CR, LF, CR LF and LF CR end a line and are
// not stored; NUL bytes are dropped (bytes above 127 are kept), so UTF-16 text reads as
// its characters, a pair of line ends with NULs between them still one; a longer line
// comes back in pieces. The caller tells the end of the file by feof, which is set as soon as the
// last line has been read.
std::string& ReadTextLine(std::string& line, size_t size, std::FILE* file);
// One whole line of any length by the same rules. False only when the file was already
// at its end.
bool ReadTextLine(std::FILE* file, std::string& line);
// As the whole form, but a line that runs past maxBytes bytes (its NUL bytes counted too,
// so a stream of NULs ends as well) gives TooLong, with the file left inside that line.
enum class TextLineRead { Line, End, TooLong };
TextLineRead ReadTextLine(std::FILE* file, std::string& line, size_t maxBytes);

// True when the whole text matches: '*' any run of characters (also none), '?' any one.
bool MatchWildcard(std::string_view pattern, std::string_view text, bool matchCase);

// ==== folder searches ====

using TWEMFolderCallback = void (*)(const char* folder, intptr_t user);
using TWEMFileCallback = void (*)(const char* folder, const char* name, intptr_t user);

// The first regular file below folder (and with recurse in its subfolders, which are searched
// before a folder's own files) whose name matches the pattern without regard to case.
bool FindFileInFolder(std::string_view pattern, std::string_view folder, std::string& out, bool recurse);
// Walks the whole tree below folder: subfolders first, depth first, then the folder's own
// files, in name order. onFolder(folder/) before a folder is entered; onLeaveFolder for
// the previous folder announced, each time a new one is announced and once at the end;
// onFile(folder/, name) for every file. Pattern and flag are accepted and not used.
// False when the folder cannot be opened.
bool WalkFolder(std::string_view pattern, std::string_view folder, bool flag, TWEMFolderCallback onFolder,
                TWEMFolderCallback onLeaveFolder, TWEMFileCallback onFile, intptr_t user);

// Walks the tree below folder with the folders nested: onFolder(sub/) before a subfolder's
// files and subfolders, onLeaveFolder(sub/) after them; onFile(folder/, name) for each
// regular file (a pipe or device is no file to open) of the folder being walked whose name
// matches the pattern without regard to case. The top folder gets no enter or leave call. A folder's files come first,
// then its subfolders, each in name order without regard to case (the bytes decide between names that differ only in
// case). Without recursive only the top folder's files are reported. Each real folder is walked once, so linked folders
// cannot loop. False when the folder cannot be opened.
bool FindFilesRecursive(std::string_view pattern, std::string_view folder, bool recursive, TWEMFolderCallback onFolder,
                        TWEMFolderCallback onLeaveFolder, TWEMFileCallback onFile, intptr_t user);

// An existing path: true. Otherwise looks for the file name in searchFolder, then asks
// the user whether to find it and opens a file dialog. With cancelled, Cancel in the
// question sets it and the answer is false. The path becomes what was found (empty
// when the dialog was cancelled).
bool LocateMissingFile(std::string& path, std::string_view searchFolder, bool* cancelled = nullptr);

// ==== command line ====

// The program start hands over its argv here before TWEMSystem::Init.
void SetCommandLineSource(int argc, const char* const* argv);
// Copies of the arguments; a later argument that names an existing file is given as
// stored on disk (FindFirstFile).
std::vector<std::string> GetCommandLineArgs(int32_t& count);
