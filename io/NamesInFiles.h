#pragma once
// Names that the writers put into files whose structure some characters of a name would
// break. A writer checks every name it will write before it writes anything, and refuses
// the whole file with a warning that names the item, so that nothing half written or
// broken is left: names read from files never hold such characters (their lines end
// there), only names typed before these rules were kept could.
#include <string>
#include <string_view>

// An OBJ or MTL line ends at a line end or a NUL.
bool BreaksObjLine(std::string_view name);
// The figure and pose files are read word by word and brace by brace: a line end, a NUL
// or a brace breaks them. Inside double quotes ("textureMap "..."") a brace is text, but
// a double quote ends the name.
bool BreaksPoserFile(std::string_view name, bool quoted);
// The rules as the warnings state them.
constexpr const char* ObjNameRule = "a name there may hold no line ends";
constexpr const char* PoserNameRule = "a name there may hold no line ends or braces";
constexpr const char* PoserQuotedNameRule = "a file name there may hold no line ends or double quotes";
// "The <what> "<name>" cannot be written into <file>: <rule>. Rename it and export again."
// Control characters of the name show as '?'.
std::string UnwritableNameText(std::string_view what, std::string_view name, std::string_view file,
                               std::string_view rule);
