/*
 * Checks one display group record: the text it writes, the keys it reads, and what copying and
 * resetting carry over. Two helpers move records through temporary files, one returning the saved
 * text and the other feeding text to the reader, and the round-trip test joins them. The block
 * depth lives outside the record, so both helpers set it to zero before they use the stream.
 */
#include "materials/KVX_Layer.h"

#include "foundation/KeyedText.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

using Colour = std::array<float, 3>;

Colour ColourOf(const KVX_Layer& group) { return {group.Color[0], group.Color[1], group.Color[2]}; }

std::string Saved(KVX_Layer& group)
{
    std::FILE* file = std::tmpfile();
    SetTextBlockDepth(0);
    EXPECT_TRUE(group.SaveToStream_Text(file, true));
    // The file was written from its start, so the position after saving is the length of the text.
    // It has to be read before the rewind, and the resize then trims to what fread delivered.
    std::string text(size_t(std::ftell(file)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    return text;
}

void Load(KVX_Layer& group, const std::string& text)
{
    std::FILE* file = std::tmpfile();
    std::fputs(text.c_str(), file);
    std::rewind(file);
    SetTextBlockDepth(0);
    group.LoadFromStream_Text(file);
    std::fclose(file);
}

TEST(DisplayGroupRecordTest, ANewRecordWritesItsDefaults)
{
    KVX_Layer group;
    group.SetName("Arms");
    const std::string text = Saved(group);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // Lines between the header and the keys compared below are not checked.
    EXPECT_EQ(text.rfind("layer\tArms\n{\n", 0), 0u) << text;
    const std::string keys = "\tColor\t0.69999999 0.69999999 0.80000001\n"
                             "\tUseViewportDefault\t1\n\tTextured\t1\n\tStippled\t0\n\tWireFrame\t0\n"
                             "\tWireFrameOverlay\t0\n\tVertexOverlay\t0\n\tHidden\t0\n\tSmooth\t1\n"
                             "\tFilter\t0\n\tUseLighting\t1\n\tLocked\t0\n}\n";
    ASSERT_GE(text.size(), keys.size());
    EXPECT_EQ(text.substr(text.size() - keys.size()), keys) << text;
}

TEST(DisplayGroupRecordTest, TheReaderTakesItsKeysWithCaseAndLeavesTheRestAlone)
{
    struct Case {
        const char* Lines;
        int32_t Flags;
        uint8_t Locked;
        Colour Color;
    };
    const Colour plain = {0.7f, 0.7f, 0.8f};
    // The default flags are 0x443. A nonzero number sets its bit, so WireFrame 2 gives 0x443 | 0x8
    // = 0x44B, and Textured 0 clears 0x2, giving 0x441. Locked is reduced to 0 or 1. A colour
    // stops at the first part that is no number, and the remaining channels keep their old values.
    const Case cases[] = {
        {"WireFrame\t2\n", 0x44B, 0, plain},
        {"Textured\t0\n", 0x441, 0, plain},
        {"Hidden\t1\n", 0x463, 0, plain},
        {"Locked\t7\n", 0x443, 1, plain},
        {"Color\t0.25 0.5 1\n", 0x443, 0, {0.25f, 0.5f, 1.0f}},
        {"Color\t0.25 x 1\n", 0x443, 0, {0.25f, 0.7f, 0.8f}},
        {"color\t0 0 0\nhidden\t1\nIsBase\t1\n", 0x443, 0, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lines);
        KVX_Layer group;
        Load(group, std::string("layer\tx\n{\n") + c.Lines + "}\n");
        EXPECT_EQ(group.DisplayFlags, c.Flags);
        EXPECT_EQ(group.Locked, c.Locked);
        EXPECT_EQ(ColourOf(group), c.Color);
    }
    KVX_Layer group;
    for (const char* key : {"color", "IsBase", "hidden"}) EXPECT_FALSE(group.LoadFromStream_Text_ConsiderCommand(nullptr, key, "1")) << key;
}

TEST(DisplayGroupRecordTest, ASavedRecordReadsBackTheSame)
{
    KVX_Layer group;
    group.SetName("Legs");
    // This assignment also switches off the bits that a new record has on, so the reader must
    // clear flags as well as set them to match.
    group.DisplayFlags = KVX_Layer::Stippled | KVX_Layer::WireFrameOverlay | KVX_Layer::VertexOverlay | KVX_Layer::Filter;
    group.Locked = 1;
    group.Color[1] = 0.125f;
    KVX_Layer read;
    Load(read, Saved(group));
    EXPECT_STREQ(read.GetName(), "Legs");
    EXPECT_EQ(read.DisplayFlags, group.DisplayFlags);
    EXPECT_EQ(read.Locked, 1);
    EXPECT_EQ(ColourOf(read), ColourOf(group));
}

TEST(DisplayGroupRecordTest, CopyKeepsTheSlotAndResetRestoresEverything)
{
    // Each value set here differs from that of a new record, so a field that the copy misses would
    // show in the target. System and Number belong to the slot and stay the target's own, while
    // the reset further down returns both to 0.
    KVX_Layer source;
    source.SetName("Head");
    source.Disable();
    source.DisplayFlags = KVX_Layer::WireFrame;
    source.Locked = 1;
    source.Color[2] = 0.0f;
    source.System = 1;
    source.Number = 9;

    KVX_Layer target;
    target.Number = 4;
    target.CopyFrom(source);
    EXPECT_STREQ(target.GetName(), "Head");
    EXPECT_FALSE(target.IsEnabled());
    EXPECT_EQ(target.DisplayFlags, KVX_Layer::WireFrame);
    EXPECT_EQ(target.Locked, 1);
    EXPECT_EQ(ColourOf(target), ColourOf(source));
    EXPECT_EQ(target.System, 0);
    EXPECT_EQ(target.Number, 4);

    source.ResetDisplaySettings();
    const KVX_Layer fresh;
    EXPECT_EQ(source.DisplayFlags, fresh.DisplayFlags);
    EXPECT_EQ(source.DisplayFlags, 1091);
    EXPECT_EQ(source.Locked, 0);
    EXPECT_EQ(ColourOf(source), ColourOf(fresh));
    EXPECT_EQ(source.System, 0);
    EXPECT_EQ(source.Number, 0);
}

} // namespace
