#pragma once
// Where the user's files live. Every folder returned ends in '/'; "" means unknown.
#include <string>

namespace platform {

// $HOME, or the password database's home when HOME is unset or empty; with '/'.
std::string HomeFolder();
// $XDG_CONFIG_HOME when set and absolute, else <home>/.config/.
std::string UserConfigBase();
// UserConfigBase() + product + "/", created with its parents (mode 0700) when
// missing. "" when the product is not a plain folder name or creation failed.
std::string UserFolder(const std::string& product);
// The user's documents folder from user-dirs.dirs, else <home>/Documents/
// when it exists, else the home folder.
std::string DocumentsFolder();
// This program's file, from /proc/self/exe.
std::string ExecutablePath();
// The folder of ExecutablePath().
std::string ExecutableFolder();

} // namespace platform
