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
// part + "." + extension (no '.' when the extension is empty). Returns the open
// descriptor (close-on-exec; the caller closes it) and its path, or -1 when it
// could not be created or prefix or extension contain '/'.
int CreateTempFile(const std::string& prefix, const std::string& extension, std::string& pathOut);

} // namespace platform
