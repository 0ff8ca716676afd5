#pragma once
// Project texts compared across runs and loads.
#include <map>
#include <sstream>
#include <string>

// Every id the file names (the values of keys ending in "ID") becomes the order of its first
// appearance, so two files of the same scene compare equal though the objects differ.
inline std::string WithRenumberedIDs(const std::string& text)
{
    std::map<std::string, int> numbers;
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const size_t keyStart = line.find_first_not_of('\t');
        const size_t tab = keyStart == std::string::npos ? std::string::npos : line.find('\t', keyStart);
        if (tab != std::string::npos && tab >= keyStart + 2 && line.compare(tab - 2, 2, "ID") == 0) {
            const std::string value = line.substr(tab + 1);
            if (value != "0" && value != "-1") {
                const auto found = numbers.emplace(value, int(numbers.size()) + 1).first;
                line = line.substr(0, tab + 1) + "#" + std::to_string(found->second);
            }
        }
        out += line + "\n";
    }
    return out;
}
