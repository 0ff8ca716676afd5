/*
 * Finds the characters that would break a name's place in a written file, and words the warning
 * that refuses such a name.
 */
#include "io/NamesInFiles.h"

bool BreaksObjLine(std::string_view name)
{
    // The length 3 keeps the NUL in the set; a plain literal would end before it.
    return name.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool BreaksPoserFile(std::string_view name, bool quoted)
{
    return BreaksObjLine(name) || name.find_first_of(quoted ? "\"" : "{}") != std::string_view::npos;
}

std::string UnwritableNameText(std::string_view what, std::string_view name, std::string_view file,
                               std::string_view rule)
{
    std::string shown(name.substr(0, 200));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) c = '?';
    std::string text = "The ";
    text.append(what).append(" \"").append(shown).append("\" cannot be written into ").append(file);
    text.append(": ").append(rule).append(". Rename it and export again.");
    return text;
}
