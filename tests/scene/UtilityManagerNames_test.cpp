// The utility manager's names: the unique-name rule, copy names and map file names.
#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_UtilityManager.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The rules take this limit as the length in bytes of the finished name, suffix and number
// included, so a result may be exactly this long.
constexpr size_t MaxName = TWEMThingy::MaxNameLength;

// The views point into the strings of names, so the vector must outlive them and stay unchanged
// while they are used. A test that adds a name therefore builds new views.
std::vector<std::string_view> Views(const std::vector<std::string>& names)
{
    return {names.begin(), names.end()};
}

// count times c, then tail; appended rather than added, which g++ 12 misreads as out of bounds.
std::string Repeated(size_t count, char c, const char* tail)
{
    std::string text(count, c);
    text += tail;
    return text;
}

// The order of Names matters, because numbers count towards the next one only when they come after
// the first name equal to Base.
struct UniqueCase {
    const char* Base;
    std::vector<std::string> Names;
    const char* Expected;
};

TEST(UniqueNameRule, FollowsTheFirstPlainNameAndNeverReturnsANameInUse)
{
    // The next number is the highest one counted plus one, not the first gap: 3 and 1 after the
    // plain name give 4. With "A (5)", "A", "A (1)" only the 1 follows the plain name, so the
    // result is 2 although 5 exists. With "A (2)", "A", "A (1)" the candidate 2 is already in use,
    // so the search moves on to 3. A number that leaves no room for a successor is not counted and
    // the result falls back to 1.
    const UniqueCase cases[] = {
        {"New Group", {}, "New Group"},
        {"New Group", {"New Group (1)"}, "New Group"},
        {"New Group", {"New Group (2)"}, "New Group"},
        {"New Group", {"New Group"}, "New Group (1)"},
        {"New Group", {"new group"}, "New Group (1)"},
        {"New Group", {"New Group", "New Group (3)", "New Group (1)"}, "New Group (4)"},
        // The numbered form is matched with case; a lower-case twin is still not reused.
        {"New Group", {"New Group", "new group (3)"}, "New Group (1)"},
        {"New Group", {"New Group", "new group (1)"}, "New Group (2)"},
        // Numbered names before the plain one are not counted, but are not handed out again.
        {"New Group", {"New Group (1)", "New Group"}, "New Group (2)"},
        {"A", {"A (1)", "A (2)", "A"}, "A (3)"},
        {"A", {"A (2)", "A", "A (1)"}, "A (3)"},
        {"A", {"A (5)", "A", "A (1)"}, "A (2)"},
        // Blanks of the pattern match any run of white space, also none.
        {"New Group", {"New Group", "New Group(7)"}, "New Group (8)"},
        {"New Group", {"New Group", "New  Group\t(  4 )"}, "New Group (5)"},
        {"NewGroup", {"NewGroup", "New Group (4)"}, "NewGroup (1)"},
        // A number is read as scanf reads it: a sign is allowed, what follows is not checked.
        {"A", {"A", "A (-4)"}, "A (1)"},
        {"A", {"A", "A (+4)"}, "A (5)"},
        {"A", {"A", "A (9)x"}, "A (10)"},
        {"A", {"A", "A ()", "A (x)"}, "A (1)"},
        {"A", {"A", "A (99999999999999999999)"}, "A (1)"},
        {"A", {"A", "A (999999999999999999)"}, "A (1000000000000000000)"},
        {"A", {"A", "A (9223372036854775806)", "A (9223372036854775807)"}, "A (1)"},
        // The base is plain text, never a format.
        {"100% Skin", {"100% Skin", "100% Skin (2)"}, "100% Skin (3)"},
        {"%d", {"%d", "7 (3)"}, "%d (1)"},
        {"%s%n%d", {"%s%n%d", "%s%n%d (5)"}, "%s%n%d (6)"},
        {"%s (%d)", {"%s (%d)", "x (3)", "%s (%d) (2)"}, "%s (%d) (3)"},
        // Nor a name that would be stored as one in use.
        {"A/B", {"A_B"}, "A/B (1)"},
        {"100% Skin", {"100% Skin", "100_ skin (1)"}, "100% Skin (2)"},
        // Brackets in the base are matched literally.
        {"Arm (2)", {"Arm (2)", "Arm (3)"}, "Arm (2) (1)"},
        {"Arm (2)", {"Arm (2)", "Arm (2) (5)"}, "Arm (2) (6)"},
        {"a[1]*", {"a[1]*", "a[1]* (2)", "aa (9)"}, "a[1]* (3)"},
    };
    for (const UniqueCase& c : cases)
        EXPECT_EQ(MakeUniqueNameAmong(c.Base, Views(c.Names), {}, MaxName), c.Expected)
            << c.Base << " among " << c.Names.size() << " names";
}

TEST(UniqueNameRule, SuffixFollowsTheNumberAndIsNotCompared)
{
    // The names in use carry no extension, so a clash is decided on the base alone. "Skin" meets
    // "skin" regardless of case, the 1 that follows makes the next number 2, and the suffix is put
    // on last.
    const std::vector<std::string> names = {"skin", "Skin (1)", "Other"};
    EXPECT_EQ(MakeUniqueNameAmong("Skin", Views(names), ".tga", MaxName), "Skin (2).tga");
    EXPECT_EQ(MakeUniqueNameAmong("Other", Views(names), ".PNG", MaxName), "Other (1).PNG");
    // Without a clash there is no number, but the suffix is still added.
    EXPECT_EQ(MakeUniqueNameAmong("New", Views(names), ".PNG", MaxName), "New.PNG");
}

TEST(UniqueNameRule, LongNamesAreCutToFitAndStayUnique)
{
    // The base fills the limit exactly, so it would fit as it is; only the clash forces a number,
    // and its four bytes are taken from the end of the base.
    const std::string base(MaxName, 'x');
    std::vector<std::string> names = {base};
    const std::string first = MakeUniqueNameAmong(base, Views(names), {}, MaxName);
    EXPECT_EQ(first, Repeated(MaxName - 4, 'x', " (1)"));
    // Adding a name may move the strings, so the next call makes its views afresh. The cut form
    // with 1 is now in use as well, which must lead to 2 and not to the same name again.
    names.push_back(first);
    EXPECT_EQ(MakeUniqueNameAmong(base, Views(names), {}, MaxName), Repeated(MaxName - 4, 'x', " (2)"));

    // Too long even without a clash: cut, the suffix kept whole.
    const std::string longer(MaxName + 50, 'y');
    // The suffix takes four bytes, so MaxName - 4 bytes of the base remain and 54 are dropped.
    EXPECT_EQ(MakeUniqueNameAmong(longer, {}, ".PNG", MaxName), Repeated(MaxName - 4, 'y', ".PNG"));

    // A cut never splits a UTF-8 sequence (two bytes each here).
    std::string accents;
    // One pair more than half the limit makes the base longer than MaxName whether the limit is
    // even or odd.
    for (size_t i = 0; i < MaxName / 2 + 1; ++i) accents += "\xC3\xA9";
    names = {accents};
    const std::string cut = MakeUniqueNameAmong(accents, Views(names), {}, MaxName);
    // The result may be one byte short of the limit: if MaxName - 4 is odd, the last two-byte
    // sequence does not fit and is dropped whole.
    ASSERT_LE(cut.size(), MaxName);
    const std::string head = cut.substr(0, cut.size() - 4);
    // An odd length would mean that the head ends in a lone lead byte.
    EXPECT_EQ(head.size() % 2, 0u);
    EXPECT_EQ(accents.compare(0, head.size(), head), 0);
    EXPECT_EQ(cut.substr(cut.size() - 4), " (1)");
}

TEST(CopyNameRule, DropsTheBracketAndAddsCopyOnce)
{
    // A closing bracket at the end goes together with its opening one and the white space before
    // it, whatever it contains, unless nothing would remain, as with "(3)". Then " Copy" is added
    // unless the name already ends in it, blank included and with something before it. So "Arm
    // Copy (2)" first becomes "Arm Copy" and then stays as it is, while "HeadCopy" and " Copy"
    // still get the word.
    const struct {
        const char* Name;
        const char* Expected;
    } cases[] = {
        {"Arm", "Arm Copy"},
        {"Arm (3)", "Arm Copy"},
        {"(3)", "(3) Copy"},
        {")", ") Copy"},
        {"Copy", "Copy Copy"},
        {" Copy", " Copy Copy"},
        {"Head Copy", "Head Copy"},
        {"head COPY", "head COPY"},
        {"HeadCopy", "HeadCopy Copy"},
        {"Torso  (2)", "Torso Copy"},
        {"Torso\t(2)", "Torso Copy"},
        {"x(1)", "x Copy"},
        {"Arm Copy (2)", "Arm Copy"},
        {"A (b) (c)", "A (b) Copy"},
        {"Arm)", "Arm) Copy"},
        {"100% (2)", "100% Copy"},
        {"%s Copy", "%s Copy"},
    };
    for (const auto& c : cases) EXPECT_EQ(MakeCopyNameOf(c.Name, MaxName), c.Expected) << c.Name;

    const std::string longName(MaxName, 'z');
    // The added word takes five bytes with its blank, so the last five letters of the full-length
    // name give way.
    EXPECT_EQ(MakeCopyNameOf(longName, MaxName), Repeated(MaxName - 5, 'z', " Copy"));
}

TEST(MapFileNames, SplitAtTheLastDotOfTheFileName)
{
    // A dot counts only after the last slash or backslash, so the one in "dir.x" does not start an
    // extension. "Skin." and "Skin" give the same two parts; the dot itself is in neither.
    const struct {
        const char* Name;
        const char* Base;
        const char* Extension;
    } cases[] = {
        {"Skin.jpeg", "Skin", "jpeg"}, {"Skin", "Skin", ""},       {"a.b.png", "a.b", "png"},
        {"Skin.", "Skin", ""},         {".png", "", "png"},         {"dir.x\\Skin", "dir.x\\Skin", ""},
        {"dir.x/Skin", "dir.x/Skin", ""},
    };
    for (const auto& c : cases) {
        std::string_view base, extension;
        SplitMapFileName(c.Name, base, extension);
        EXPECT_EQ(base, c.Base) << c.Name;
        EXPECT_EQ(extension, c.Extension) << c.Name;
    }
}

class UtilityManagerNames : public ::testing::Test {
protected:
    TestEngine Engine;
    // Members are initialised in the order they are declared, so Engine has to stand before this
    // reference.
    KVX_UtilityManager& Utility = *Engine.Managers->UtilityManager;

    TWEMMaterialMapSource* AddMap(const char* name)
    {
        TWEMMaterialMapSource* map = Engine.Managers->MapManager->CreateMap();
        // SetName takes a format, so the name is passed as an argument; otherwise the percent sign
        // in "100% Skin.png" would be read as a conversion.
        map->SetName("%s", name);
        return map;
    }
    // The pointer is dereferenced unchecked, so the slot must be one that the layer manager has.
    KVX_Layer& Group(int32_t slot) { return *Engine.Managers->LayerManager->GetDisplayGroup(slot); }
};

TEST_F(UtilityManagerNames, MapFileNamesKeepOrReplaceTheExtension)
{
    std::string out;
    // "jpeg" is not among the supported formats, so it is replaced by PNG just as a missing
    // extension is. A supported one is kept in the case it was written in, like "tif" below.
    Utility.MakeUniqueMapFileName("Skin.jpeg", out);
    EXPECT_EQ(out, "Skin.PNG");
    Utility.MakeUniqueMapFileName("Skin", out);
    EXPECT_EQ(out, "Skin.PNG");
    Utility.MakeUniqueMapFileName("Skin.tif", out);
    EXPECT_EQ(out, "Skin.tif");

    // The extension plays no part in the comparison: this map takes the base "Skin" for a .tga
    // file too.
    AddMap("skin.PNG");
    Utility.MakeUniqueMapFileName("Skin.tga", out);
    EXPECT_EQ(out, "Skin (1).tga");
}

TEST_F(UtilityManagerNames, MapFileNameIsNotOneAlreadyExported)
{
    // A numbered map before the plain one: two maps must not end up with one file name.
    AddMap("Skin (1).png");
    AddMap("skin.PNG");
    std::string out;
    Utility.MakeUniqueMapFileName("Skin.tga", out);
    // The 1 comes before the plain name and is not counted, so the first candidate is "Skin (1)".
    // That base is in use, hence 2.
    EXPECT_EQ(out, "Skin (2).tga");
    // Both methods must agree: a name that was made unique has to pass the check.
    EXPECT_TRUE(Utility.ValidateMapFileName(out, nullptr, nullptr));

    // No map has this base, so the name comes back as given, with its percent sign and not in the
    // form a map would store.
    Utility.MakeUniqueMapFileName("100% Skin.png", out);
    EXPECT_EQ(out, "100% Skin.png");
}

TEST_F(UtilityManagerNames, ValidateMapFileNameChecksFormatAndClashes)
{
    TWEMMaterialMapSource* skin = AddMap("skin.png");
    std::string error;
    EXPECT_FALSE(Utility.ValidateMapFileName("Skin.bmp", nullptr, &error));
    // A clash leaves the text empty, so a caller can tell it from an unsupported format, which
    // fills it.
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(Utility.ValidateMapFileName("Skin.bmp", skin, &error)); // renaming the map itself
    EXPECT_TRUE(Utility.ValidateMapFileName("Other.TIF", nullptr, nullptr));
    EXPECT_TRUE(Utility.ValidateMapFileName("Skin (1).png", nullptr, nullptr));

    // Leaving out the map itself only lifts the clash; the format is still checked.
    EXPECT_FALSE(Utility.ValidateMapFileName("Skin.gif", skin, &error));
    EXPECT_EQ(error, "The extension \"gif\" is not a supported file format. Please choose one of the "
                     "following...\nPNG, BMP, JPG, TGA, TIF");
    // A missing extension is refused, and the error pointer may be null even when the check fails.
    EXPECT_FALSE(Utility.ValidateMapFileName("Skin", nullptr, nullptr));
    EXPECT_FALSE(Utility.ValidateMapFileName("a.%s%n%d", nullptr, &error));
    // Searching backwards from position 0 tests whether the message starts with this text, and
    // shows that the extension is inserted literally.
    EXPECT_EQ(error.rfind("The extension \"%s%n%d\" is not", 0), 0u);

    // A name that the map would store as one in use clashes too.
    TWEMMaterialMapSource* percent = AddMap("100% Skin.png"); // stored as "100_ Skin.png"
    EXPECT_FALSE(Utility.ValidateMapFileName("100% skin.tga", nullptr, nullptr));
    // A colon is stored as an underscore too, and the map excluded here is not the one that
    // clashes.
    EXPECT_FALSE(Utility.ValidateMapFileName("100: Skin.tga", skin, nullptr));
    EXPECT_TRUE(Utility.ValidateMapFileName("100% Skin.tga", percent, nullptr));
}

TEST_F(UtilityManagerNames, SupportedImageFormatsIgnoreCase)
{
    for (const char* extension : {"png", "PNG", "Bmp", "jpg", "tga", "TIF"})
        EXPECT_TRUE(KVX_UtilityManager::IsSupportedImageFormat(extension)) << extension;
    // The whole extension must match, so "tiff" and a trailing blank are refused.
    for (const char* extension : {"", "jpeg", "gif", "tiff", "PNG "})
        EXPECT_FALSE(KVX_UtilityManager::IsSupportedImageFormat(extension)) << extension;
}

TEST_F(UtilityManagerNames, DisplayGroupNamesLookAtEnabledUserSlots)
{
    Group(1).SetName("Arm");
    Group(1).Enable();
    Group(2).SetName("Arm (1)");
    Group(2).Enable();
    std::string out;
    Utility.MakeUniqueDisplayGroupName("Arm", out);
    EXPECT_EQ(out, "Arm (2)");
    // A disabled slot keeps its name but no longer blocks it, so 1 becomes free again.
    Group(2).Disable();
    Utility.MakeUniqueDisplayGroupName("Arm", out);
    EXPECT_EQ(out, "Arm (1)");

    Group(3).SetName("Leg/Foot"); // stored as "Leg_Foot"
    Group(3).Enable();
    Utility.MakeUniqueDisplayGroupName("Leg/Foot", out);
    EXPECT_EQ(out, "Leg/Foot (1)");

    Utility.MakeUniqueDisplayGroupName("Hidden Layer", out); // slot 30 is not examined
    EXPECT_EQ(out, "Hidden Layer");
    // The test gives no slot this name, so the clash comes from a slot that the engine has named
    // itself.
    Utility.MakeUniqueDisplayGroupName("all polygons", out);
    EXPECT_EQ(out, "all polygons (1)");
}

TEST_F(UtilityManagerNames, CopyNamesGoThroughTheGivenUniqueOperation)
{
    Group(1).SetName("Arm Copy");
    Group(1).Enable();
    std::string name = "Arm Copy (2)";
    std::string out;
    // Without an operation the copy name is returned even though slot 1 already bears it.
    Utility.MakeCopyName(out, name);
    EXPECT_EQ(out, "Arm Copy");
    // Input and output are the same string here, so the name must be read before the output is
    // overwritten. "Arm Copy (2)" becomes "Arm Copy", which slot 1 has, so the operation adds 1.
    Utility.MakeCopyName(name, name, &KVX_UtilityManager::MakeUniqueDisplayGroupName);
    EXPECT_EQ(name, "Arm Copy (1)");
}

TEST_F(UtilityManagerNames, TreeNamesLookAtMembersOfTheWholeSubtree)
{
    KVX_TreeGroup top;
    auto* child = new KVX_TreeGroup;
    // The group is named like its member on purpose, to show that only members are compared.
    child->SetName("Part");
    top.AddChild(child);
    auto* plain = new KVX_Thingy;
    plain->SetName("Part");
    top.AddMember(plain);
    auto* numbered = new KVX_Thingy;
    numbered->SetName("Part (4)");
    child->AddMember(numbered);

    // The 4 counts only because the members of top are visited before those of its child; the
    // other way round it would precede the plain name.
    EXPECT_EQ(Utility.MakeUniqueTreeName(&top, "Part"), "Part (5)");
    EXPECT_EQ(Utility.MakeUniqueTreeName(child, "Part"), "Part"); // group names do not count
    EXPECT_EQ(Utility.MakeUniqueTreeName(nullptr, "Part"), "Part");
}

} // namespace
