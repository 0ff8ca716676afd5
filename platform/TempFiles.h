#pragma once
// Temporary folders and files that other users can neither read nor replace.
#include <string>

namespace platform {

// $TMPDIR when set, absolute and a folder, else /tmp/; with '/'.
std::string SystemTempFolder();
// SystemTempFolder() + "velvoraPrism-<uid>/", created 0700. A folder of that
// name that is a link, not ours or open to others is not used as it is: ours
// gets its mode fixed, anything else is passed over for a fresh private folder.
// "" on failure.
std::string UserTempFolder();
// Creates a new file, mode 0600, in UserTempFolder(), named prefix + a random
// part + the owner mark + "." + extension (no '.' when the extension is empty).
// Returns the open descriptor (close-on-exec; the caller closes it) and its path,
// or -1 when it could not be created or prefix or extension contain '/'.
int CreateTempFile(const std::string& prefix, const std::string& extension, std::string& pathOut);

// Every temporary file of the private folder names the process that made it: "~<pid>"
// just before its extension (at the end when it has none). A killed run leaves its files
// behind; the next start removes them by that mark.
std::string TempFileOwnerMark();
// The process a temporary file's name says made it; false for a name without the mark.
bool TempFileOwner(const std::string& name, int& pid);
// Removes the regular files of UserTempFolder() whose mark names a process that no
// longer runs; every other file (this process's, another running one's, one without the
// mark, a link, a folder) stays. Meant for the start, while the instance lock is held.
// The number removed.
int RemoveStaleTempFiles();

} // namespace platform
