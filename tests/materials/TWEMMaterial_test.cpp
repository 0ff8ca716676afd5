// Map of this file:
//   a new material
//   copies
//   channels
//   material maps
//   the mesh's material-side lists
#include "materials/TWEMMaterial.h"

#include "foundation/KeyedText.h"
#include "foundation/WEMList.h"
#include "materials/TWEMMaterialChannel.h"
#include "materials/TWEMMaterialMap.h"
#include "materials/TWEMMaterialMapSource.h"
#include "materials/WEMPolyMesh2_Materials.h"
#include "mesh/TWEMMaterialList.h"
#include "mesh/WEMPolyMesh2.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps list order, so comparing two results checks the number of channels, their names and their
// sequence at once.
std::vector<std::string> ChannelNames(const TWEMMaterial& material)
{
    std::vector<std::string> names;
    for (const TWEMMaterialChannel* channel : material.GetChannels()) names.emplace_back(channel->GetName());
    return names;
}

} // namespace

// ==== a new material ====

TEST(Material, ANewMaterialHasTheSevenChannelsInOrderWithTheirDefaults)
{
    struct Expected {
        const char* Name;
        float StrengthMin, Strength, Offset, Color;
        bool UsesColor, UseStrength, UseOffset, IsStandard, Shown;
    };
    // Rows match the channel list position by position. Color is one value expected of each
    // component, and StrengthMax has no column because it is 1 throughout. Bump and Displacement
    // alone allow strength down to -1 and use an offset, starting at 0.5; Glossy alone is neither
    // standard nor shown.
    const Expected table[] = {
        {"Color", 0.0f, 1.0f, 0.0f, 1.0f, true, false, false, true, true},
        {"Transparency", 0.0f, 0.0f, 0.0f, 1.0f, false, true, false, true, true},
        {"Bump", -1.0f, 1.0f, 0.5f, 1.0f, false, true, true, true, true},
        {"Displacement", -1.0f, 0.1f, 0.5f, 1.0f, false, true, true, true, true},
        {"Specular", 0.0f, 1.0f, 0.0f, 0.0f, true, false, false, true, true},
        {"Ambient", 0.0f, 1.0f, 0.0f, 0.0f, true, false, false, true, true},
        {"Glossy", 0.0f, 0.1f, 0.0f, 1.0f, false, true, false, false, false},
    };
    TWEMMaterial material;
    EXPECT_STREQ(material.GetName(), "");
    EXPECT_TRUE(material.GetBoolProperty("EXPANDABLE_ITEM"));
    ASSERT_EQ(material.GetChannels().Count(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        const Expected& e = table[i];
        const TWEMMaterialChannel& c = *material.GetChannels()[i];
        SCOPED_TRACE(e.Name);
        EXPECT_STREQ(c.GetName(), e.Name);
        EXPECT_EQ(c.StrengthMin, e.StrengthMin);
        EXPECT_EQ(c.StrengthMax, 1.0f);
        EXPECT_EQ(c.Strength, e.Strength);
        EXPECT_EQ(c.Offset, e.Offset);
        for (float component : c.Color) EXPECT_EQ(component, e.Color);
        EXPECT_EQ(c.UsesColor, e.UsesColor);
        EXPECT_EQ(c.UseStrength, e.UseStrength);
        EXPECT_EQ(c.UseOffset, e.UseOffset);
        EXPECT_EQ(c.IsStandard, e.IsStandard);
        EXPECT_EQ(c.Shown, e.Shown);
        EXPECT_FALSE(c.Unavailable);
        EXPECT_EQ(c.TextureIndex, -1);
        EXPECT_EQ(c.GetMapID(), 0u);
        EXPECT_EQ(c.GetMapFileName(), "");
        EXPECT_TRUE(c.GetBoolProperty("NO_RENAME"));
        // rfind with position 0 can match only at the very start, so this is a prefix test. It
        // compares two booleans: the Specular description must begin that way, and the other six
        // must not.
        EXPECT_EQ(std::string(c.GetDescription()).rfind("Specular\n", 0) == 0, std::string(e.Name) == "Specular");
    }
}

TEST(Material, ResolvedChannelsAreNullUntilResolvedAndFollowTheListOnlyWhenRefreshed)
{
    TWEMMaterial material;
    // Pointers to data members, which let one loop visit the separate fields. Entry i pairs with
    // names[i], and this order is not that of the channel list, so neither array can be reordered
    // alone.
    TWEMMaterialChannel* TWEMMaterial::*shortcuts[] = {
        &TWEMMaterial::ColorChannel,    &TWEMMaterial::BumpChannel,     &TWEMMaterial::TransparencyChannel,
        &TWEMMaterial::DisplacementChannel, &TWEMMaterial::SpecularChannel, &TWEMMaterial::GlossyChannel,
        &TWEMMaterial::AmbientChannel,
    };
    const char* names[] = {"Color", "Bump", "Transparency", "Displacement", "Specular", "Glossy", "Ambient"};
    for (auto shortcut : shortcuts) EXPECT_EQ(material.*shortcut, nullptr);

    material.ResolveChannels();
    for (size_t i = 0; i < std::size(shortcuts); ++i) {
        ASSERT_NE(material.*shortcuts[i], nullptr) << names[i];
        EXPECT_STREQ((material.*shortcuts[i])->GetName(), names[i]);
    }

    // A material without Bump: CopyFrom replaces the channels, then a refresh drops it.
    TWEMMaterial source;
    // Index 2 is Bump. Resolving goes by name, so after this rename nothing matches Bump and its
    // shortcut stays null, while Color is still found.
    source.GetChannels()[2]->SetName("%s", "Sheen");
    material.CopyFrom(source);
    // A resolved channel is a plain pointer to an object in the list. Once the copy has replaced
    // those objects, the old pointers must be cleared and resolved again before use.
    material.ClearResolvedChannels();
    for (auto shortcut : shortcuts) EXPECT_EQ(material.*shortcut, nullptr);
    material.ResolveChannels();
    EXPECT_EQ(material.BumpChannel, nullptr);
    EXPECT_EQ(material.ColorChannel, material.GetChannels()[0]);
}

TEST(Material, GetChannelIgnoresCaseAndFindsOnlyChannelsOfThatName)
{
    TWEMMaterial material;
    // Case is ignored but the whole name has to match: a prefix (Bum), a longer name (Bumps) and
    // an empty string all give null.
    const struct {
        const char* Asked;
        const char* Found; // null: nothing
    } table[] = {
        {"BUMP", "Bump"}, {"bump", "Bump"}, {"Color", "Color"}, {"gLoSsY", "Glossy"},
        {"Diffuse", nullptr}, {"", nullptr}, {"Bum", nullptr}, {"Bumps", nullptr},
    };
    for (const auto& row : table) {
        const TWEMMaterialChannel* channel = material.GetChannel(row.Asked);
        if (row.Found) {
            ASSERT_NE(channel, nullptr) << row.Asked;
            EXPECT_STREQ(channel->GetName(), row.Found);
        } else {
            EXPECT_EQ(channel, nullptr) << row.Asked;
        }
    }

    // The first of two channels whose names differ only in case.
    auto* second = new TWEMMaterialChannel;
    second->SetName("%s", "COLOR");
    material.AddChannel(second);
    EXPECT_EQ(material.GetChannel("color"), material.GetChannels()[0]);
}

// ==== copies ====

TEST(Material, CopyFromGivesTheSameChannelsInOrderWithEveryValueAndKeepsNamesLiteral)
{
    TWEMMaterial source;
    // The text goes in as an argument of "%s", so its percent sequences are stored as they are. A
    // copy that passed the name on as the format itself would look for arguments that do not
    // exist.
    source.TWEMThingy::SetName("%s", "skin 100%s %n");
    source.SpareInts[2] = 7;
    source.SpareFlags[1] = 0;
    source.SpareText = "text";
    source.WhollySelected = true;
    // The reference is taken before the rename, because GetChannel("Bump") finds nothing
    // afterwards. The strengths, offset, flags and texture index set below all differ from Bump's
    // defaults, so a field that the copy leaves out shows up as a default value.
    TWEMMaterialChannel& bump = *source.GetChannel("Bump");
    bump.TWEMThingy::SetName("%s", "Sheen %d%%");
    bump.SetMapFileName("a/b/c.png");
    bump.SetMapID(123);
    bump.StrengthMin = -3.0f;
    bump.StrengthMax = 4.0f;
    bump.Strength = 0.25f;
    bump.Offset = 0.75f;
    bump.Color[1] = 0.5f;
    bump.UsesColor = true;
    bump.UseStrength = false;
    bump.UseOffset = false;
    bump.IsStandard = false;
    bump.Shown = false;
    bump.Unavailable = true;
    bump.TextureIndex = 9;
    bump.SpareFlag = 0;
    bump.SpareInts[1] = 5;
    bump.SpareFloats[8] = 2.0f;
    auto* extra = new TWEMMaterialChannel;
    extra->SetName("%s", "Extra");
    source.AddChannel(extra);

    TWEMMaterial copy;
    copy.CopyFrom(source);
    EXPECT_STREQ(copy.GetName(), "skin 100%s %n");
    EXPECT_EQ(ChannelNames(copy), ChannelNames(source));
    EXPECT_EQ(copy.SpareInts[2], 7);
    EXPECT_EQ(copy.SpareFlags[1], 0);
    EXPECT_EQ(copy.SpareText, "text");
    // Set to true on the source above: being selected must not carry over to a copy, unlike the
    // spare fields.
    EXPECT_FALSE(copy.WhollySelected);

    // Found by position, since the copied channel no longer has its old name. The address check
    // rules out two materials sharing one channel object.
    const TWEMMaterialChannel& c = *copy.GetChannels()[2];
    EXPECT_NE(&c, &bump);
    EXPECT_STREQ(c.GetName(), "Sheen %d%%");
    EXPECT_EQ(c.GetMapFileName(), "c.png");
    EXPECT_EQ(c.GetMapID(), 123u);
    EXPECT_EQ(c.StrengthMin, -3.0f);
    EXPECT_EQ(c.StrengthMax, 4.0f);
    EXPECT_EQ(c.Strength, 0.25f);
    EXPECT_EQ(c.Offset, 0.75f);
    EXPECT_EQ(c.Color[0], 1.0f);
    EXPECT_EQ(c.Color[1], 0.5f);
    EXPECT_TRUE(c.UsesColor);
    EXPECT_FALSE(c.UseStrength);
    EXPECT_FALSE(c.UseOffset);
    EXPECT_FALSE(c.IsStandard);
    EXPECT_FALSE(c.Shown);
    EXPECT_TRUE(c.Unavailable);
    EXPECT_EQ(c.TextureIndex, 9);
    EXPECT_EQ(c.SpareFlag, 0);
    EXPECT_EQ(c.SpareInts[1], 5);
    EXPECT_EQ(c.SpareFloats[8], 2.0f);

    // Onto itself: nothing is lost.
    copy.CopyFrom(copy);
    EXPECT_EQ(ChannelNames(copy), ChannelNames(source));
    copy.GetChannels()[2]->CopyFrom(*copy.GetChannels()[2]);
    EXPECT_EQ(copy.GetChannels()[2]->GetMapFileName(), "c.png");
}

// ==== channels ====

// The channel, the scene's image map and the mesh helper cut paths by one rule.
TEST(MaterialChannel, EveryKeptFileNameDropsItsFoldersWhateverTheSeparator)
{
    // The cut falls after the last slash or backslash, whichever comes later:
    // C:\mixed/folders\face.tif is cut at its final backslash and C:/mixed\folders/face.tif at its
    // final slash. A path that ends in a separator keeps nothing, and percent signs pass through
    // untouched.
    const struct {
        const char* Given;
        const char* Kept;
    } table[] = {
        {"maps/skin/face.png", "face.png"},
        {"/home/me/maps/face.png", "face.png"},
        {"face.png", "face.png"},
        {"C:\\Textures\\Skin\\face.jpg", "face.jpg"},
        {"\\\\server\\share\\face.bmp", "face.bmp"},
        {"C:\\mixed/folders\\face.tif", "face.tif"},
        {"C:/mixed\\folders/face.tif", "face.tif"},
        {"folder/", ""},
        {"folder\\", ""},
        {"", ""},
        {"100% %s.png", "100% %s.png"},
    };
    TWEMMaterialChannel channel;
    TWEMMaterialMapSource source;
    for (const auto& row : table) {
        channel.SetMapFileName(row.Given);
        EXPECT_EQ(channel.GetMapFileName(), row.Kept) << row.Given;
        // Starts non-empty, so the rows with an empty result prove that the old text is
        // overwritten, not left alone or appended to.
        std::string buffer = "old";
        channel.GetMapFileName(buffer);
        EXPECT_EQ(buffer, row.Kept);
        source.SetMapFileName(row.Given);
        EXPECT_EQ(source.GetMapFileName(), row.Kept) << row.Given;
        std::string text = row.Given;
        // Edits the characters in place while the std::string keeps its old length, so the check
        // below reads c_str() up to the new terminator.
        StripPathToFileName(text.data());
        EXPECT_STREQ(text.c_str(), row.Kept) << row.Given;
    }
}

TEST(MaterialChannel, FolderNamesLeaveTheKeptFileNameEmptyAndBlanksAroundItGo)
{
    // Blanks must go before the test for folder names: "maps/ .. " is cut to " .. ", trimmed to
    // "..", and only then recognised and emptied. Just the exact names "." and ".." are dropped,
    // so "..." and "..png" survive, and leading ".." folders do no harm when a real file name
    // follows.
    const struct {
        const char* Given;
        const char* Kept;
    } table[] = {
        {"..", ""},
        {".", ""},
        {"maps\\..", ""},
        {"C:/maps/.", ""},
        {"..\\..\\face.png", "face.png"},
        {"../..", ""},
        {"...", "..."},
        {"..png", "..png"},
        {"C:\\maps\\ face.png\t", "face.png"},
        {"maps/ .. ", ""},
    };
    TWEMMaterialChannel channel;
    TWEMMaterialMapSource source;
    for (const auto& row : table) {
        channel.SetMapFileName(row.Given);
        EXPECT_EQ(channel.GetMapFileName(), row.Kept) << row.Given;
        source.SetMapFileName(row.Given);
        EXPECT_EQ(source.GetMapFileName(), row.Kept) << row.Given;
    }
}

TEST(MaterialChannel, ShortDisplayNamesOfTheStandardChannelsOnlyWithExactNames)
{
    // Two names have a shortened label; any other comes back as it is. The match counts case,
    // unlike GetChannel, so "transparency" stays whole. One channel is renamed for each row, so
    // the label has to follow the current name.
    const struct {
        const char* Name;
        const char* Label;
    } table[] = {
        {"Color", "Color"},       {"Bump", "Bump"},         {"Transparency", "Transp."},
        {"Displacement", "Displ."}, {"Specular", "Specular"}, {"Ambient", "Ambient"},
        {"transparency", "transparency"}, {"Glossy", "Glossy"}, {"Sheen", "Sheen"},
    };
    TWEMMaterialChannel channel;
    for (const auto& row : table) {
        channel.SetName("%s", row.Name);
        EXPECT_EQ(channel.GetShortDisplayName(), row.Label) << row.Name;
    }
}

// ==== material maps ====

TEST(MaterialMap, UsesMapIsTrueOnlyWhenAChannelNamesTheMap)
{
    TWEMMaterial material;
    TWEMMaterialMap map, other;
    EXPECT_FALSE(material.UsesMap(nullptr));
    EXPECT_FALSE(material.UsesMap(&map)); // every MapID is 0
    // The link is the ID alone: storing it in any one channel makes the map count as used. 0 means
    // no map, which is why a fresh material uses none.
    material.GetChannel("Ambient")->SetMapID(map.GetID());
    EXPECT_TRUE(material.UsesMap(&map));
    EXPECT_FALSE(material.UsesMap(&other));
}

TEST(MaterialMap, ANewMapNamesNothingAndIsRegistered)
{
    TWEMMaterialMap map;
    EXPECT_EQ(GetThingyByID(map.GetID()), &map);
    EXPECT_EQ(map.MapSourceID, 0u);
    EXPECT_EQ(map.MapIndex, -1);
    EXPECT_FALSE(map.PaintTarget);
    EXPECT_TRUE(map.Polygons.empty());
    EXPECT_EQ(map.GetSource(), nullptr);
}

TEST(MaterialMap, GetSourceFindsOnlyALiveImageMapOfTheScene)
{
    TWEMMaterialMap map;
    // The material map holds an ID, not a pointer, and looks it up on each call. After the source
    // is destroyed the lookup gives null where a stored pointer would dangle.
    auto source = std::make_unique<TWEMMaterialMapSource>();
    map.MapSourceID = source->GetID();
    EXPECT_EQ(map.GetSource(), source.get());
    source.reset();
    EXPECT_EQ(map.GetSource(), nullptr);

    TWEMImageMap plain; // an image, but not one of the scene's maps
    map.MapSourceID = plain.GetID();
    EXPECT_EQ(map.GetSource(), nullptr);
    // The ID now belongs to a live object of the wrong type, the material map itself, so the
    // lookup has to check the type as well as the existence.
    map.MapSourceID = map.GetID();
    EXPECT_EQ(map.GetSource(), nullptr);
}

TEST(MaterialMap, WritesItsIdAsOneLineAndReadsItBackAsTheSavedId)
{
    // The block depth is shared state that sets the indentation. Starting from 0 gives exactly one
    // tab before ID, whatever depth an earlier test left behind.
    SetTextBlockDepth(0);
    TWEMMaterialMap written;
    const std::string text = Written([&](std::FILE* f) {
        // Lives until the lambda ends, so the save call writes its line inside the block.
        TStartTextFileBlock block("materialMap", "", f);
        EXPECT_TRUE(written.SaveToStream_Text(f, true));
    });
    EXPECT_EQ(text, "materialMap\t\n{\n\tID\t" + std::to_string(written.GetID()) + "\n}\n");

    TWEMMaterialMap read;
    FilePtr f = StreamWith(text);
    read.LoadFromStream_Text(f.get());
    // The ID from the text goes to SavedID and the new object keeps its own, since both maps are
    // alive and an ID must identify a single object.
    EXPECT_EQ(read.SavedID, static_cast<int32_t>(written.GetID()));
    EXPECT_NE(read.GetID(), written.GetID());

    const struct {
        const char* Key;
        int32_t SavedID;
    } table[] = {{"ID", 4711}, {"id", 0}, {"Id", 0}, {"IDs", 0}};
    // The key has to match exactly, including case. Each row uses a fresh map, so a SavedID of 0
    // means the value was ignored; the call returns true even for a key it does not use.
    for (const auto& row : table) {
        TWEMMaterialMap map;
        EXPECT_TRUE(map.LoadFromStream_Text_ConsiderCommand(nullptr, row.Key, "4711")) << row.Key;
        EXPECT_EQ(map.SavedID, row.SavedID) << row.Key;
    }
}

// ==== the mesh's material-side lists ====

TEST(MaterialLists, FindMaterialByNameCountsCaseAndSkipsEntriesThatAreNoMaterial)
{
    TWEMMaterialList materials;
    // Has the same name as the material and comes first, so a search by name alone would stop at
    // index 0 and return the wrong kind of object.
    auto* notMaterial = new KVX_Thingy;
    notMaterial->SetName("%s", "Skin");
    materials.AddMember(notMaterial);
    auto* skin = new TWEMMaterial;
    skin->SetName("%s", "Skin");
    materials.AddMember(skin);

    EXPECT_EQ(FindMaterialByName(materials, "Skin"), skin);
    EXPECT_EQ(FindMaterialByName(materials, "skin"), nullptr);
    EXPECT_EQ(FindMaterialByName(materials, ""), nullptr);
    // With true the list's own lookup ignores case and accepts an entry of any type. It therefore
    // gives 0, an index for which GetItem returns null, so a found index does not guarantee a
    // material.
    EXPECT_EQ(materials.FindIndexByName("skin", true), 0);
    EXPECT_EQ(materials.GetItem(1), skin);
    EXPECT_EQ(materials.GetItem(0), nullptr);
    EXPECT_EQ(materials.GetItem(2), nullptr);
    EXPECT_EQ(materials.GetItem(-1), nullptr);
}

TEST(MaterialLists, TheMapListDeletesItsMapsThroughTheirOwnDestructors)
{
    TWEMMaterialMapList maps;
    EXPECT_EQ(GetThingyByID(maps.GetID()), &maps);
    // IDs are kept because the pointers are dead after the deletion. A null lookup for each ID
    // shows that the destructor took the map out of the registry.
    std::vector<uint32_t> ids;
    for (int i = 0; i < 3; ++i) {
        auto* map = new TWEMMaterialMap;
        map->Polygons.assign(100, i); // a leak of these would show under the sanitizer
        ids.push_back(map->GetID());
        maps.Add(map);
    }
    // A null entry must not upset the deletion of the list.
    maps.Add(nullptr);
    maps.DeleteMembers();
    EXPECT_EQ(maps.Count(), 0u);
    for (uint32_t id : ids) EXPECT_EQ(GetThingyByID(id), nullptr);
}
