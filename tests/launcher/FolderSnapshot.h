#pragma once
// What a folder holds, to compare it byte for byte before and after.
#include <map>
#include <string>

namespace launcher_test {

// Every file's bytes (and "<folder>", "-> target" or "<special>" for the others), by path
// below it.
std::map<std::string, std::string> Snapshot(const std::string& folder);
// The paths whose entries differ between the two, with their sizes; "" when none does.
std::string SnapshotDifference(const std::map<std::string, std::string>& now,
                               const std::map<std::string, std::string>& before);

} // namespace launcher_test
