/*
 * Turns the journal into lines of a key word and a value, and reads them back. Parse accepts only
 * names that pass IsInstallationName and a version of digits, dots and dashes; Text checks
 * nothing, so what its caller fills in must already keep to these rules to be readable later.
 */
#include "launcher/InstallJournal.h"

#include <sstream>

namespace {

constexpr const char* Header = "velvoraPrism installation journal";

} // namespace

bool IsInstallationName(const std::string& name)
{
    // The closing slash is tested here because getline yields no empty last part: "a/" would pass
    // the loop below as just "a".
    if (name.empty() || name.front() == '/' || name.back() == '/') return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '\\') return false;
    std::istringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.empty() || part == "." || part == "..") return false;
    return true;
}

std::string InstallJournal::Text() const
{
    std::string text = std::string(Header) + "\n";
    text += Phase == State::Done ? "state done\n" : "state installing\n";
    text += "version " + Version + "\n";
    for (const std::string& folder : Folders) text += "folder " + folder + "\n";
    for (const Move& move : Moves) text += (move.Replaces ? "replace " : "add ") + move.Name + "\n";
    return text;
}

bool InstallJournal::Parse(const std::string& text, std::string& why)
{
    *this = InstallJournal();
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != Header) {
        why = "it does not begin with its header";
        return false;
    }
    bool stated = false;
    for (int number = 2; std::getline(lines, line); ++number) {
        const size_t space = line.find(' ');
        // Split at the first space only, so "add my file" keeps the name "my file".
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "state" && (value == "installing" || value == "done")) {
            Phase = value == "done" ? State::Done : State::Installing;
            stated = true;
        } else if (key == "version" && !value.empty() && value.find_first_not_of("0123456789.-") == std::string::npos) {
            Version = value;
        } else if (key == "folder" && IsInstallationName(value)) {
            Folders.push_back(value);
        } else if ((key == "add" || key == "replace") && IsInstallationName(value)) {
            Moves.push_back({value, key == "replace"});
        } else {
            // What was read so far stays in the object, so it is usable only after true.
            why = "line " + std::to_string(number) + " cannot be read";
            return false;
        }
    }
    // A text cut off right after its header reaches this point with nothing read.
    if (!stated || Version.empty()) {
        why = "it names no state or no version";
        return false;
    }
    return true;
}
