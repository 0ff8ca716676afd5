/*
 * Turns a folder tree into a map from relative path to content, and puts into words where two such
 * maps disagree. A test takes one map before the step it examines and one after it, and an empty
 * difference means that nothing recorded has changed. Permissions, owners and times are not
 * recorded, so a change in those alone goes unseen.
 */
#include "FolderSnapshot.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace launcher_test {

std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> seen;
    std::error_code error;
    // The error code ends the walk instead of throwing, so a folder that does not exist gives an
    // empty map.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string relative = fs::relative(it->path(), folder).string();
        // Links are tested first because is_directory and is_regular_file follow them: a link to a
        // folder would be recorded as a folder.
        if (it->is_symlink()) {
            seen[relative] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_directory()) {
            seen[relative] = "<folder>";
        } else if (!it->is_regular_file()) {
            // A FIFO is not read: nothing would ever write to it.
            seen[relative] = "<special>";
        } else {
            std::ifstream in(it->path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            seen[relative] = bytes.str();
        }
    }
    return seen;
}

std::string SnapshotDifference(const std::map<std::string, std::string>& now,
                               const std::map<std::string, std::string>& before)
{
    std::string difference;
    auto describe = [](const std::map<std::string, std::string>& in, const std::string& path) {
        const auto found = in.find(path);
        if (found == in.end()) return std::string("none");
        return found->second.size() <= 40 ? "\"" + found->second + "\""
                                          : std::to_string(found->second.size()) + " bytes";
    };
    // The union of both key sets, so that added and removed paths are reported too, in sorted
    // order.
    std::map<std::string, bool> paths;
    for (const auto& [path, bytes] : now) paths[path] = true;
    for (const auto& [path, bytes] : before) paths[path] = true;
    for (const auto& [path, unused] : paths) {
        const auto a = now.find(path), b = before.find(path);
        // A path on one side only never counts as equal: a new file holding hi gives a.txt: "hi",
        // was none.
        if (a != now.end() && b != before.end() && a->second == b->second) continue;
        difference += path + ": " + describe(now, path) + ", was " + describe(before, path) + "\n";
    }
    return difference;
}

} // namespace launcher_test
