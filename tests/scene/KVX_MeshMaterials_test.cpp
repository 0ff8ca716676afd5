// The "material", "channel" and "polygroup" blocks: the channel-name rules, the channels a
// material gains, TextureIndex, and that every block reads back as it was written.
#include "scene/KVX_MeshMaterials.h"

#include "core/KVX_WorkerManager.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/KeyedText.h"
#include "foundation/VirtualMemory.h"
#include "foundation/WEMList.h"
#include "materials/KVX_MapManager.h"
#include "materials/TWEMMaterialMap.h"
#include "scene/KVX_Mesh.h"
#include "tests/foundation/KeyedTextTestUtils.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>

namespace mesh_materials_test {

// Engine is a member, so it is built before SetUp runs and destroyed after TearDown. Objects local
// to a test body are gone before VirtualMemoryShutdown is called.
class MeshMaterialsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The block depth is not part of the fixture, so it is reset here to keep one test's
        // nesting from reaching the next.
        SetTextBlockDepth(0);
        VirtualMemoryInit();
    }
    void TearDown() override { VirtualMemoryShutdown(); }

    TestEngine Engine;
};

// Returns the text that the object's own writer produces. The depth is reset inside the callback,
// right before the write, so the block starts at column zero as the expected strings do.
template <class T>
std::string SavedBlock(T& object)
{
    return Written([&](std::FILE* f) {
        SetTextBlockDepth(0);
        object.SaveToStream_Text(f, true);
    });
}

// Feeds the text, header line included, to the object's reader. The local f keeps the stream open
// until the read has returned.
template <class T>
void LoadBlock(T& object, const std::string& text)
{
    FilePtr f = StreamWith(text);
    SetTextBlockDepth(0);
    object.LoadFromStream_Text(f.get());
}

// Nests one channel block in a material named Skin. Each line in keys must bring its own two tabs
// and line end; an empty string gives a channel block without keys.
std::string MaterialWithChannel(const std::string& header, const std::string& keys)
{
    return "material\t\n{\n\tName\tSkin\n\tchannel\t" + header + "\n\t{\n" + keys + "\t}\n}\n";
}

// A fresh KVX_Material already has seven channels, so a count of 7 means the block went into an
// existing channel and 8 means that one was appended.
TEST_F(MeshMaterialsTest, ChannelBlocksFollowTheNameRules)
{
    struct Case {
        const char* Header;
        const char* Keys;
        const char* Channel; // the channel that took the block
        float Offset;
        float Strength;
        size_t ChannelCount;
    };
    // In the block with header Color and name Bump, the channel stays Color yet ends with offset
    // 0.5, so the "Name" line still sets the offset. The strength "nan" is not taken over and
    // stays at 1.
    const Case cases[] = {
        // "Diffuse" in any case is the Color channel, even without a "Name" line.
        {"diffuse", "\t\tStrength\t0.25\n", "Color", 0.0f, 0.25f, 7},
        {"Color", "\t\tName\tDIFFUSE\n\t\tStrength\t0.5\n", "Color", 0.0f, 0.5f, 7},
        // Bump and Displacement get the offset 0.5 from their name unless an offset follows.
        {"Displacement", "\t\tName\tDisplacement\n", "Displacement", 0.5f, 1.0f, 7},
        {"Displacement", "\t\tName\tDisplacement\n\t\tOffset\t0.2\n", "Displacement", 0.2f, 1.0f, 7},
        {"bump", "", "Bump", 0.5f, 1.0f, 7},
        // A "Name" line that differs from the header renames nothing.
        {"Color", "\t\tName\tBump\n\t\tStrength\t0.5\n", "Color", 0.5f, 0.5f, 7},
        // A name the material lacks is appended.
        {"Sheen", "\t\tName\tSheen\n\t\tStrength\tnan\n", "Sheen", 0.0f, 1.0f, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Header);
        KVX_Material material;
        LoadBlock(material, MaterialWithChannel(c.Header, c.Keys));
        ASSERT_EQ(material.GetChannels().Count(), c.ChannelCount);
        const TWEMMaterialChannel* channel = material.GetChannel(c.Channel);
        // A fatal check, because the lines below dereference the pointer.
        ASSERT_NE(channel, nullptr);
        EXPECT_STREQ(channel->GetName(), c.Channel);
        EXPECT_FLOAT_EQ(channel->Offset, c.Offset);
        EXPECT_FLOAT_EQ(channel->Strength, c.Strength);
        // "Diffuse" is only another spelling of Color on reading and must not leave a channel of
        // that name behind.
        EXPECT_EQ(material.GetChannel("Diffuse"), nullptr);
    }
}

TEST_F(MeshMaterialsTest, ReadChannelsAreShownByTheirNames)
{
    struct Case {
        const char* Name;
        bool Shown, Standard, Unavailable, UsesColor;
        float StrengthMin;
    };
    // Only Bump and Displacement accept negative strengths down to -1. Sheen and Glossy are both
    // non-standard, but only Sheen is marked unavailable. The lower-case "transparency" must still
    // be recognised as standard.
    const Case cases[] = {
        {"Color", true, true, false, true, 0.0f},      {"Bump", true, true, false, false, -1.0f},
        {"transparency", true, true, false, false, 0.0f}, {"Displacement", true, true, false, false, -1.0f},
        {"Specular", true, true, false, true, 0.0f},   {"Sheen", false, false, true, true, 0.0f},
        {"Glossy", false, false, false, true, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        KVX_Material material;
        LoadBlock(material, MaterialWithChannel(c.Name, std::string("\t\tName\t") + c.Name + "\n"));
        const TWEMMaterialChannel* channel = material.GetChannel(c.Name);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->Shown, c.Shown);
        EXPECT_EQ(channel->IsStandard, c.Standard);
        EXPECT_EQ(channel->Unavailable, c.Unavailable);
        EXPECT_EQ(channel->UsesColor, c.UsesColor);
        EXPECT_EQ(channel->StrengthMin, c.StrengthMin);
        // The panel lists a channel only when it is shown or marked unavailable.
        EXPECT_EQ(channel->Shown || channel->Unavailable, std::string(c.Name) != "Glossy");
    }
}

TEST_F(MeshMaterialsTest, AChannelWritesItsKeysAndTheIndexOfItsImageMap)
{
    KVX_MapManager& maps = *Engine.Managers->MapManager;
    // This first map is never used by the channel. It takes index 0, so that the expected index 1
    // can only come from finding the second map.
    maps.CreateMap();
    TWEMMaterialMapSource* second = maps.CreateMap();
    KVX_Mesh mesh;
    // The channel stores just the ID of this material map. Writing TextureIndex therefore goes
    // from that ID to the material map, and from its MapSourceID to the position of the source
    // among the manager's maps.
    TWEMMaterialMap* materialMap = maps.CreateMaterialMap(&mesh, second);

    KVX_MaterialChannel channel;
    channel.TakeName("Color");
    channel.SetMapFileName("maps/skin.png");
    channel.Strength = 0.75f;
    channel.Color[2] = 0.5f;
    channel.UseOffset = true;
    channel.SetMapID(materialMap->GetID());
    // The folder "maps/" is gone from the written name, and Color[2] shows up as the third number.
    // ID lines are stripped so that the comparison does not depend on assigned IDs.
    EXPECT_EQ(WithoutIDLines(SavedBlock(channel)),
              "channel\tColor\n{\n\tName\tColor\n\tReadOnly\t0\n\tCollapsed\t1\n\tMapFileName\tskin.png\n"
              "\tStrength\t0.75000000\n\tOffset\t0.00000000\n\tColor\t1.00000000 1.00000000 0.50000000\n"
              "\tTextureIndex\t1\n\tUseStrength\t1\n\tUseOffset\t1\n}\n");

    // Every failing step of the lookup writes -1.
    channel.SetMapID(0);
    // ID 0 matches no material map, so the first step of the lookup fails.
    EXPECT_NE(SavedBlock(channel).find("\tTextureIndex\t-1\n"), std::string::npos);
    // Now the material map is found but its source is not, which makes the second step fail.
    materialMap->MapSourceID = 0;
    channel.SetMapID(materialMap->GetID());
    EXPECT_NE(SavedBlock(channel).find("\tTextureIndex\t-1\n"), std::string::npos);

    // Reading also drops the folders. The index 4 is kept as read although the manager holds just
    // two maps, so loading does not check it against them.
    KVX_MaterialChannel back;
    LoadBlock(back, "channel\tX\n{\n\tName\tX\n\tMapFileName\ta/b/c.png\n\tTextureIndex\t4\n\tUseStrength\t0\n}\n");
    EXPECT_EQ(back.GetMapFileName(), "c.png");
    EXPECT_EQ(back.TextureIndex, 4);
    EXPECT_FALSE(back.UseStrength);
}

TEST_F(MeshMaterialsTest, MaterialsAndGroupsReadBackAsWrittenNamesIncluded)
{
    TWEMMaterial original;
    // The qualified call runs the base version of SetName even if a derived class overrides it.
    // The colon and slash must survive, unlike the folders of a map file name.
    original.TWEMThingy::SetName("%s", "Skin:front/1");
    original.GetChannel("Bump")->Offset = 0.125f;
    original.GetChannel("Color")->Color[0] = 0.25f;
    auto* extra = new TWEMMaterialChannel;
    extra->TWEMThingy::SetName("%s", "Sheen");
    original.AddChannel(extra);
    // The source is a plain TWEMMaterial; copying it into a KVX_Material also checks that the
    // added channel and the changed values come along.
    KVX_Material copy;
    copy.CopyFrom(original);
    const std::string text = SavedBlock(copy);
    EXPECT_NE(text.find("material\t\n{\n\tName\tSkin:front/1\n"), std::string::npos);

    KVX_Material back;
    LoadBlock(back, text);
    // Saving the loaded material again compares every written key at once, so a value lost on
    // reading shows up as a text difference.
    EXPECT_EQ(WithoutIDLines(SavedBlock(back)), WithoutIDLines(text));
    EXPECT_STREQ(back.GetName(), "Skin:front/1");
    EXPECT_EQ(back.GetChannels().Count(), 8u);
    EXPECT_EQ(back.GetChannel("Bump")->Offset, 0.125f);

    KVX_Group group;
    group.TWEMThingy::SetName("%s", "arm:left");
    const std::string groupText = SavedBlock(group);
    EXPECT_EQ(WithoutIDLines(groupText), "polygroup\t\n{\n\tName\tarm:left\n\tReadOnly\t0\n\tCollapsed\t1\n}\n");
    KVX_Group groupBack;
    // The key "name" is in lower case on purpose. The nested block's "Name" must not replace the
    // group's own, and "Vertices" must not add vertices.
    LoadBlock(groupBack, "polygroup\t\n{\n\tname\tarm:left\n\tVertices\t3\n\tchild\t\n\t{\n\t\tName\tno\n\t}\n}\n");
    EXPECT_STREQ(groupBack.GetName(), "arm:left");
    EXPECT_EQ(groupBack.GetVertexCount(), 0);
}

} // namespace mesh_materials_test
