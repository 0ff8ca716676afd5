/*
 * Works out the user's folders from the environment, the password database and the user-dirs.dirs
 * file, and the program's own location from /proc. HomeFolder feeds UserConfigBase, and the two
 * together feed UserFolder and DocumentsFolder, so an unknown home passes down as "" unless
 * XDG_CONFIG_HOME supplies the base. Values are looked up afresh on each call; only UserFolder
 * creates anything on disk.
 */
#include "platform/Folders.h"

#include "platform/FileSystem.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string WithSlash(std::string path)
{
    // An empty path stays empty: a slash added to it would turn "unknown" into the root folder.
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs file: a quoted absolute
// path or one starting with $HOME. "" when absent or malformed.
std::string ReadDocumentsDir(const std::string& file, const std::string& home)
{
    std::ifstream in(file);
    std::string line;
    const std::string key = "XDG_DOCUMENTS_DIR=";
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        // The key must be the first thing on the line after blanks, which also passes over
        // commented-out entries. The first line that matches decides the result, even when its
        // value is malformed.
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
        std::string raw = line.substr(start + key.size());
        if (raw.size() < 2 || raw.front() != '"') return "";
        std::string value;
        bool closed = false;
        for (size_t i = 1; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\\' && i + 1 < raw.size()) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                value += raw[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (!closed) return "";
        const std::string homeVar = "$HOME";
        // $HOME counts only as a whole first component. "$HOMEX/a" is not expanded and then fails
        // the absolute-path test below.
        if (value.compare(0, homeVar.size(), homeVar) == 0 &&
            (value.size() == homeVar.size() || value[homeVar.size()] == '/')) {
            if (home.empty()) return "";
            std::string rest = value.substr(homeVar.size());
            std::string h = home;
            // The rest begins with its own slash, so the home's is dropped: "/home/u/" and
            // "$HOME/Docs" give "/home/u/Docs". A home of "/" gives "/Docs", not "//Docs".
            if (h.size() > 1 && h.back() == '/') h.pop_back();
            value = rest.empty() ? h : (h == "/" ? rest : h + rest);
        }
        return !value.empty() && value[0] == '/' ? value : "";
    }
    return "";
}

} // namespace

std::string HomeFolder()
{
    std::string home = Env("HOME");
    if (home.empty()) {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf may answer -1 for no fixed limit; the fallback size is used then.
        std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
        passwd pw{};
        passwd* result = nullptr;
        if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
            result->pw_dir)
            home = result->pw_dir;
    }
    return WithSlash(home);
}

std::string UserConfigBase()
{
    std::string config = Env("XDG_CONFIG_HOME");
    if (!config.empty() && config[0] == '/') return WithSlash(config);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : home + ".config/";
}

std::string UserFolder(const std::string& product)
{
    // Anything but a single path component could lead outside the configuration base.
    if (product.empty() || product == "." || product == ".." ||
        product.find('/') != std::string::npos || product.find('\0') != std::string::npos)
        return "";
    std::string base = UserConfigBase();
    if (base.empty()) return "";
    std::string folder = base + product;
    if (!MakeFolders(folder, 0700)) return "";
    return folder + "/";
}

std::string DocumentsFolder()
{
    std::string home = HomeFolder();
    std::string base = UserConfigBase();
    if (!base.empty()) {
        std::string docs = ReadDocumentsDir(base + "user-dirs.dirs", home);
        // A configured folder that does not exist is passed over in favour of the defaults below.
        if (!docs.empty() && FolderExists(docs)) return WithSlash(docs);
    }
    if (home.empty()) return "";
    if (FolderExists(home + "Documents")) return home + "Documents/";
    return home;
}

std::string ExecutablePath()
{
    std::vector<char> buf(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return "";
        // A completely filled buffer may hold a cut-off path, so only a shorter result is
        // accepted; otherwise the buffer doubles, from 256 bytes up to 1 MB.
        if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
        if (buf.size() >= (1u << 20)) return "";
        buf.resize(buf.size() * 2);
    }
}

std::string ExecutableFolder()
{
    std::string path = ExecutablePath();
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace platform
