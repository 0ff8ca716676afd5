/*
 * Turns "GetStringRes(table,index)" references into names held in constant tables.
 * ResolvePoserStringReference parses the text into two numbers, LookupPoserString picks the table
 * by the first, and PoserTableText fetches the entry by the second, counting from 1. An empty
 * result means "unknown" all the way up, and GetPoserStringResource then leaves the caller's text
 * as it was. No state is kept between calls. An entry's position is its index, so inserting,
 * removing or sorting entries changes what existing references mean.
 */
#include "io/KVX_PoserStrings.h"

#include <charconv>
#include <cstddef>
#include <utility>

namespace {
// N is deduced from the array, so the bound follows the table when entries are appended.
template <size_t N>
std::string PoserTableText(const char* const (&table)[N], int32_t index)
{
    // Index 2 of the body parts reads table[1], "Head". Zero and negative numbers are turned away
    // before the cast, which would make a negative one huge.
    return index >= 1 && static_cast<size_t>(index) <= N ? std::string(table[index - 1]) : std::string();
}

// Table 1024, 105 entries; index 13 is "Left Shoulder".
constexpr const char* Poser1024Texts[] = {
    "Body",
    "Head",
    "Neck",
    "Chest",
    "Abdomen",
    "Hip",
    "Left Thigh",
    "Left Shin",
    "Left Foot",
    "Right Thigh",
    "Right Shin",
    "Right Foot",
    "Left Shoulder",
    "Left Forearm",
    "Left Hand",
    "Right Shoulder",
    "Right Forearm",
    "Right Hand",
    "Left Collar",
    "Right Collar",
    "Jaw",
    "Left Pinky 1",
    "Left Pinky 2",
    "Left Pinky 3",
    "Right Pinky 1",
    "Right Pinky 2",
    "Right Pinky 3",
    "Left Ring 1",
    "Left Ring 2",
    "Left Ring 3",
    "Right Ring 1",
    "Right Ring 2",
    "Right Ring 3",
    "Left Mid 1",
    "Left Mid 2",
    "Left Mid 3",
    "Right Mid 1",
    "Right Mid 2",
    "Right Mid 3",
    "Left Index 1",
    "Left Index 2",
    "Left Index 3",
    "Right Index 1",
    "Right Index 2",
    "Right Index 3",
    "Left Thumb 1",
    "Left Thumb 2",
    "Left Thumb 3",
    "Right Thumb 1",
    "Right Thumb 2",
    "Right Thumb 3",
    "Left Toe",
    "Right Toe",
    "Neck 1",
    "Neck 2",
    "Right Finger 1",
    "Right Claw 1",
    "Right Finger 2",
    "Right Claw 2",
    "Right Finger 3",
    "Right Claw 3",
    "Left Finger 1",
    "Left Claw 1",
    "Left Finger 2",
    "Left Claw 2",
    "Left Finger 3",
    "Left Claw 3",
    "Right Toe 1",
    "Right Toe 2",
    "Left Toe 1",
    "Left Toe 2",
    "Tail 1",
    "Tail 2",
    "Tail 3",
    "Tail 4",
    "Left Up Arm",
    "Right Up Arm",
    "Left Wrist",
    "Right Wrist",
    "Lower Neck",
    "Upper Neck",
    "Left Leg",
    "Right Leg",
    "Left Ankle",
    "Right Ankle",
    "Waist",
    "Left Ear 1",
    "Right Ear 1",
    "Left Ear 2",
    "Right Ear 2",
    "Left Ear 3",
    "Right Ear 3",
    "Tail Fins",
    "Right Pect Fin",
    "Left Pect Fin",
    "Body 1",
    "Body 2",
    "Body 3",
    "Body 4",
    "Body 5",
    "Left Eye",
    "Right Eye",
    "InnerMatSphere",
    "outerMatSphere",
    "nullMatSphere",
};

// The shadow cameras are not all together: the first three hold 7 to 9, the fourth is the last
// entry, 18.
constexpr const char* Poser1025Texts[] = {
    "Main Camera",
    "Side Camera",
    "Top Camera",
    "Front Camera",
    "Posing Camera",
    "Dolly Camera",
    "Shadow Lite 1 Cam",
    "Shadow Lite 2 Cam",
    "Shadow Lite 3 Cam",
    "Right Camera",
    "Left Camera",
    "Face Camera",
    "LHand Camera",
    "RHand Camera",
    "Aux Camera",
    "Back Camera",
    "Bottom Camera",
    "Shadow Cam Lite 4",
};

constexpr const char* Poser1026Texts[] = {
    "Ball",
    "Box",
    "Cane",
    "Stairs",
    "Torus",
    "Cyl",
    "Cone",
    "Square",
    "GROUND",
    "UNIVERSE",
};

// Here the index equals the light's own number. Index 4 gives the empty text, and the reference
// stays as written.
constexpr const char* Poser1027Texts[] = {
    "Light 1",
    "Light 2",
    "Light 3",
};

// Case matters: 51 is "Curve" and 52 is "curve", two separate entries.
constexpr const char* Poser1028Texts[] = {
    "Taper",
    "Twist",
    "Side-Side",
    "Bend",
    "Scale",
    "xScale",
    "yScale",
    "zScale",
    "xRotate",
    "yRotate",
    "zRotate",
    "xTrans",
    "yTrans",
    "zTrans",
    "Focal",
    "Pitch",
    "Yaw",
    "Roll",
    "Red",
    "Green",
    "Blue",
    "Intensity",
    "Turn",
    "Front-Back",
    "DollyX",
    "DollyY",
    "DollyZ",
    "Shadow",
    "Map Size",
    "PanX",
    "PanY",
    "Zoom",
    "xTranB",
    "yTranB",
    "yTranB",
    "xOffset",
    "yOffset",
    "zOffset",
    "xOrbit",
    "yOrbit",
    "zOrbit",
    "Hand Type",
    "BreastSize",
    "OriginX",
    "OriginY",
    "OriginZ",
    "Fatness",
    "Grasp",
    "Thumb Grasp",
    "Spread",
    "Curve",
    "curve",
    "Up-Down",
};

// Bump names and texture names share this table. Repeated texts keep their own places: "raptor
// texture" is both 44 and 45, and dropping one would move "wolfmap" from 46 to 45.
constexpr const char* Poser1029Texts[] = {
    "No Bump",
    "Male Muscle Bump",
    "Female Muscle Bump",
    "None",
    "Male Muscle Texture",
    "Female Muscle Texture",
    "Ground Default Texture",
    "male casual texture",
    "female casual texture",
    "male nude texture",
    "female nude texture",
    "male business texture",
    "female business texture",
    "child nude texture",
    "child casual texture",
    "ground Default Texture",
    "angelfishmap",
    "biz man texture",
    "biz woman texture",
    "casual child texture",
    "casual man texture",
    "casual woman texture",
    "cat texture",
    "child hair texture",
    "dog texture",
    "dolphin texture",
    "female hair 1 texture",
    "female hair 2 texture",
    "female hair 3 texture",
    "female hair 4 texture",
    "female hair 5 texture",
    "frogmap",
    "hand texture",
    "horse texture",
    "lionmap",
    "male hair 1 texture",
    "male hair 2 texture",
    "male hair 3 texture",
    "male hair 4 texture",
    "male hair 5 texture",
    "nude child texture",
    "nude man texture",
    "nude woman texture",
    "raptor texture",
    "raptor texture",
    "wolfmap",
    "p4 man bump",
    "p4 man bump",
    "p4 man texture",
    "p4 man texture2",
    "p4 woman bump",
    "p4 woman bump",
    "p4 woman texture",
    "p4 woman texture2",
    "p4casboy",
    "p4casgirl",
    "p4infant",
    "p4nudboy",
    "p4nudgrl",
    "snakelo",
};

// The table numbers jump from 1029 to 1037. Its last index is 20, "OK".
constexpr const char* Poser1037Texts[] = {
    "Relaxed",
    "Cupped",
    "Limp",
    "Quirky relaxed",
    "Greetings",
    "Flat",
    "Coupled",
    "Reach",
    "Taut",
    "Spread",
    "Push",
    "Scratch",
    "Scrape",
    "Gnarled",
    "Fist",
    "Pont",
    "Gun Point",
    "Peace",
    "Pinky Point",
    "OK",
};

} // namespace

std::string PoserBodyPartName(int32_t index)
{
    return PoserTableText(Poser1024Texts, index);
}

std::string PoserCameraName(int32_t index)
{
    return PoserTableText(Poser1025Texts, index);
}

std::string PoserPropName(int32_t index)
{
    return PoserTableText(Poser1026Texts, index);
}

std::string PoserLightName(int32_t index)
{
    return PoserTableText(Poser1027Texts, index);
}

std::string PoserChannelName(int32_t index)
{
    return PoserTableText(Poser1028Texts, index);
}

std::string PoserTextureName(int32_t index)
{
    return PoserTableText(Poser1029Texts, index);
}

std::string PoserHandPoseName(int32_t index)
{
    return PoserTableText(Poser1037Texts, index);
}

// Table 1052 answers for index 24 alone, so a comparison stands in for an array. The colons that
// separate the folders are passed on unchanged.
std::string PoserGeometryPath(int32_t index)
{
    return index == 24 ? std::string(":Runtime:Geometries:maleCasLo:maleCasLo.obj") : std::string();
}

// A new table needs its case here; a number without one gives the empty text, just as a bad index
// does.
std::string LookupPoserString(int32_t table, int32_t index)
{
    switch (table) {
    case 1024: return PoserBodyPartName(index);
    case 1025: return PoserCameraName(index);
    case 1026: return PoserPropName(index);
    case 1027: return PoserLightName(index);
    case 1028: return PoserChannelName(index);
    case 1029: return PoserTextureName(index);
    case 1037: return PoserHandPoseName(index);
    case 1052: return PoserGeometryPath(index);
    default: return std::string();
    }
}

void GetPoserStringResource(std::string& text, int32_t table, int32_t index)
{
    std::string found = LookupPoserString(table, index);
    // Returning before the assignment keeps the reference itself in text when nothing was found.
    if (found.empty()) return;
    if (found.size() > 255) found.resize(255);
    text = std::move(found);
}

namespace {

// Blanks before a number are skipped, as a scanned "%d" skips them.
bool ReadPoserReferenceNumber(std::string_view& text, int32_t& number)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // std::from_chars takes a minus sign but no plus sign, so a plus is skipped by hand.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // The range is given by two pointers because a string_view need not end in a zero byte.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // No digits, or a number too large for 32 bits, ends here and leaves number unchanged.
    if (result.ec != std::errc()) return false;
    // Drops just the characters read, so that the caller finds the comma at the front.
    text.remove_prefix(static_cast<size_t>(result.ptr - text.data()));
    return true;
}

} // namespace

// For "GetStringRes(1024, 2)" the head is cut off, 1024 is read, the comma dropped, the blank
// skipped and 2 read. When it returns false, table may already be set, so callers use the numbers
// only after true.
bool ParsePoserStringReference(std::string_view text, int32_t& table, int32_t& index)
{
    constexpr std::string_view head = "GetStringRes(";
    // The head must match exactly, case included, and stand at the very start.
    if (text.substr(0, head.size()) != head) return false;
    text.remove_prefix(head.size());
    if (!ReadPoserReferenceNumber(text, table)) return false;
    // Blanks are allowed before a number but not before the comma: "1024 ,2" is refused.
    if (text.empty() || text.front() != ',') return false;
    text.remove_prefix(1);
    return ReadPoserReferenceNumber(text, index);
}

void ResolvePoserStringReference(std::string& text)
{
    int32_t table = 0, index = 0;
    // The parser's view into text is finished with before text is replaced.
    if (ParsePoserStringReference(text, table, index)) GetPoserStringResource(text, table, index);
}
