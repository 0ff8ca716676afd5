#pragma once
// The import window's file choice (file command 11032). The window of import options is an
// empty named node of the main window: a chosen file is imported at once with the options
// the file manager holds, as the window's OK would.
#include <string>

namespace KVX_ImportWindow {

// path when it names an existing file, else the file-open dialog of the import formats;
// then the import event of the file's format is posted (a replacing set import asks first).
// False when nothing is imported: cancelled, an unknown extension (warned), declined.
bool Open(const std::string& path);

} // namespace KVX_ImportWindow
