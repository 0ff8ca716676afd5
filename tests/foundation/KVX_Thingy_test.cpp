/*
 * Checks the base object: its lookup by ID, its name rules, its typed properties and its text
 * form. Saving writes tab-separated key lines, indented by a block depth that all writers share;
 * loading skips to a "{", passes the keys to a handler and stops after the closing "}". Recorder
 * captures what the handler receives, while text placed after the block shows where reading
 * stopped. Tests that write text set the shared depth to 0 first, because a leftover depth would
 * change the indentation.
 */
#include "foundation/KVX_Thingy.h"

#include "foundation/KeyedText.h"
#include "foundation/MemoryUtils.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Records what reaches the key handler.
class Recorder : public KVX_Thingy {
public:
    // The base class applies Name, ReadOnly and Current itself, yet these keys arrive here too,
    // with the value as it stood in the file: "%s%n%d a/b" is recorded although the object's name
    // becomes "_s_n_d a_b".
    bool LoadFromStream_Text_ConsiderCommand(std::FILE*, const char* key, const char* value) override
    {
        Pairs.emplace_back(key, value);
        return false;
    }
    std::vector<std::pair<std::string, std::string>> Pairs;

    std::string ValueOf(const std::string& key) const
    {
        for (const auto& p : Pairs)
            if (p.first == key) return p.second;
        return "<none>";
    }
};

// Reads text (positioned before the block's "{") into a fresh recorder; rest = what the
// stream still holds afterwards.
std::string Load(Recorder& r, const std::string& text)
{
    FilePtr f = StreamWith(text);
    // Loading reports success even for an empty stream or a block that is cut off, so every
    // reading case can go through this helper.
    EXPECT_TRUE(r.LoadFromStream_Text(f.get()));
    return RestOf(f.get());
}

} // namespace

TEST(KVX_ThingyTest, NewObjectIsRegisteredWithEmptyStateAndNoGroupPath)
{
    KVX_Thingy t;
    EXPECT_EQ(GetThingyAs<KVX_Thingy>(t.GetID()), &t);
    EXPECT_FALSE(t.IsReadOnly());
    EXPECT_FALSE(t.IsSelected());
    EXPECT_FALSE(t.IsCurrent());
    EXPECT_EQ(t.GetOrderNumber(), 0);
    ASSERT_NE(t.GetGroupPath(), nullptr);
    EXPECT_STREQ(t.GetGroupPath(), "");
    t.SetGroupPath("Imports/Heads");
    EXPECT_STREQ(t.GetGroupPath(), "Imports/Heads");
    // Null clears the group path, whereas SetName(nullptr) in the next test leaves the name as it
    // was.
    t.SetGroupPath(nullptr);
    EXPECT_STREQ(t.GetGroupPath(), "");
}

TEST(KVX_ThingyTest, SetNameReplacesPathAndFormatCharacters)
{
    KVX_Thingy t;
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {{"a/b:c", "a_b_c"}, {"50%", "50_"}, {"x\\y", "x_y"}, {"café.png", "café.png"}};
    for (const auto& c : cases) {
        // SetName takes a format string, so a name that may hold "%" has to go in as an argument;
        // "50%" passed as the format itself would be an incomplete conversion.
        t.SetName("%s", c.In);
        EXPECT_STREQ(t.GetName(), c.Out) << c.In;
    }
    t.SetName("%s (%d)", "Layer", 2);
    EXPECT_STREQ(t.GetName(), "Layer (2)");
    t.SetName(nullptr);
    EXPECT_STREQ(t.GetName(), "Layer (2)");
    // Names hold at most 999 characters, and a longer one is cut without an error.
    t.SetName("%s", std::string(1500, 'n').c_str());
    EXPECT_EQ(std::string(t.GetName()), std::string(999, 'n'));
}

TEST(KVX_ThingyTest, PropertiesKeepEachKindApartAndOwnTheirData)
{
    KVX_Thingy t;
    // One key is used for several kinds of property on purpose: the int must not show up as a bool
    // or a pointer, and setting the bool must not overwrite the 5.
    t.SetIntProperty("GROUP_OBJECT_ID", 5);
    EXPECT_EQ(t.GetIntProperty("GROUP_OBJECT_ID"), 5);
    EXPECT_FALSE(t.GetBoolProperty("GROUP_OBJECT_ID"));
    EXPECT_EQ(t.GetPointerProperty("GROUP_OBJECT_ID"), nullptr);
    t.SetBoolProperty("GROUP_OBJECT_ID", true);
    EXPECT_EQ(t.GetIntProperty("GROUP_OBJECT_ID"), 5);
    EXPECT_FALSE(t.GetBoolProperty("group_object_id")); // names are case-sensitive

    // Starting at -1 shows that a lookup that finds nothing sets the size to 0 instead of leaving
    // it alone.
    int32_t size = -1;
    EXPECT_EQ(t.GetDataProperty("DATA", size), nullptr);
    EXPECT_EQ(size, 0);
    // The block has 16 bytes but is stored with size 4, so the size read back is the one the
    // caller gave. From here on the object owns the block, and the test must not free it.
    void* block = MemAlloc(16);
    t.SetDataProperty("DATA", block, 4);
    EXPECT_EQ(t.GetDataProperty("DATA", size), block);
    EXPECT_EQ(size, 4);
    // A pointer under the same key must neither replace nor free the data block.
    t.SetPointerProperty("DATA", &t);
    EXPECT_EQ(t.GetPointerProperty("DATA"), &t);
    EXPECT_EQ(t.GetDataProperty("DATA", size), block); // freed by the destructor (checked by ASan)
}

TEST(KVX_ThingyTest, BaseKeysHaveExactBytes)
{
    SetTextBlockDepth(0);
    KVX_Thingy t;
    t.SetName("%s", "Head");
    const std::string id = std::to_string(t.GetID());
    // There is no Current line here because that key is written only while the object is current,
    // as the second expectation shows. The ID is assigned at run time, so it is spliced into the
    // expected text.
    EXPECT_EQ(Written([&](std::FILE* f) { t.SaveToStream_Text(f, true); }),
              "Name\tHead\nReadOnly\t0\nCollapsed\t1\nID\t" + id + "\n");
    t.SetReadOnly(true);
    t.SetCollapsed(false);
    t.SetCurrent(true);
    SetTextBlockDepth(2);
    EXPECT_EQ(Written([&](std::FILE* f) { t.WriteBaseKeys(f); }),
              "\t\tName\tHead\n\t\tReadOnly\t1\n\t\tCollapsed\t0\n\t\tID\t" + id + "\n\t\tCurrent\t1\n");
    EXPECT_EQ(GetTextBlockDepth(), 2);
    SetTextBlockDepth(0);
}

TEST(KVX_ThingyTest, SavedBlockReadsBackNameFlagsAndId)
{
    SetTextBlockDepth(0);
    Recorder saved;
    saved.SetName("%s", "Left Eye");
    saved.SetReadOnly(true);
    saved.SetCurrent(true);
    const std::string text = Written([&](std::FILE* f) {
        // The block object closes its brace and restores the depth when the lambda returns, so it
        // has to be declared before the keys are written.
        TStartTextFileBlock block("object", saved.GetName(), f);
        saved.SaveToStream_Text(f, true);
    });
    EXPECT_EQ(GetTextBlockDepth(), 0);

    Recorder read;
    FilePtr f = StreamWith(text + "after\n");
    ASSERT_TRUE(read.LoadFromStream_Text(f.get()));
    EXPECT_EQ(RestOf(f.get()), "after\n");
    EXPECT_STREQ(read.GetName(), "Left Eye");
    EXPECT_TRUE(read.IsReadOnly());
    EXPECT_TRUE(read.IsCurrent());
    EXPECT_TRUE(read.IsCollapsed()); // not read back
    // Both objects are alive at once, so the saved ID is checked in what the handler received and
    // not on the object that was read.
    EXPECT_EQ(read.ValueOf("ID"), std::to_string(saved.GetID()));
    EXPECT_EQ(read.ValueOf("Collapsed"), "1");
}

TEST(KVX_ThingyTest, ReadingRules)
{
    const struct {
        const char* Name;
        const char* Text;
        const char* ExpectName;
        bool ReadOnly;
        std::vector<std::pair<std::string, std::string>> Pairs;
        const char* Rest;
    } cases[] = {
        {"name in any case", "{\nNAME\tFoo\n}\n", "Foo", false, {{"NAME", "Foo"}}, ""},
        {"lowercase readonly goes to the handler only", "{\nname Bar\nreadonly\t1\n}\n", "Bar", false,
         {{"name", "Bar"}, {"readonly", "1"}}, ""},
        {"ReadOnly with case", "{\nReadOnly\t7x\n}\n", "", true, {{"ReadOnly", "7x"}}, ""},
        {"name taken as text", "{\n\tName\t%s%n%d a/b\n}\n", "_s_n_d a_b", false, {{"Name", "%s%n%d a/b"}}, ""},
        {"lines before the block are skipped", "junk\n\n  {  \n\tK\t v  w \n}\nafter\n", "", false,
         {{"K", "v  w"}}, "after\n"},
        // An unknown nested block is skipped whole; its indented "}" reaches the handler.
        {"unknown nested blocks", "{\n\tA\t1\n\tthing\tx\n\t{\n\t\tB\t2\n\t\tinner\n\t\t{\n\t\t\tC\t3\n\t\t}\n\t}\n"
                                  "\tD\t4\n}\nafter\n",
         "", false, {{"A", "1"}, {"thing", "x"}, {"}", ""}, {"D", "4"}}, "after\n"},
        // An unindented closing brace of a skipped block also ends the enclosing block.
        {"unindented close", "{\n\tA\t1\n{\nB\t2\n}\nD\t4\n}\n", "", false, {{"A", "1"}}, "D\t4\n}\n"},
        {"cut off", "{\n\tA\t1\n\t{\n\t\tB\t2\n", "", false, {{"A", "1"}}, ""},
        {"empty file", "", "", false, {}, ""},
        {"line ends of every kind", "{\rA\t1\r\nB\t2\n\rC\t3\n}\n", "", false, {{"A", "1"}, {"B", "2"}, {"C", "3"}}, ""},
    };
    for (const auto& c : cases) {
        Recorder r;
        // Clears the name, so an expected "" means that no Name line took effect, whatever name a
        // new object starts with.
        r.SetName("%s", "");
        const std::string rest = Load(r, c.Text);
        EXPECT_STREQ(r.GetName(), c.ExpectName) << c.Name;
        EXPECT_EQ(r.IsReadOnly(), c.ReadOnly) << c.Name;
        EXPECT_EQ(r.Pairs, c.Pairs) << c.Name;
        EXPECT_EQ(rest, c.Rest) << c.Name;
    }
}

TEST(KVX_ThingyTest, LongLinesAreReadWholeAndTheNameIsCut)
{
    // A 1200-character name line: once its tail was read as a key of its own.
    std::string tail(990, 'x');
    // The tail is 990 + 7 = 997 characters, so 198 'n' fill the value up to 1195, and "Name" with
    // its tab makes 1200. The brace and "group" sit at the far end, where a reader that split the
    // line would take them for syntax.
    tail.append("}\tgroup");
    std::string line = "Name\t";
    line.append(1195 - tail.size(), 'n').append(tail);
    ASSERT_EQ(line.size(), 1200u);
    Recorder r;
    const std::string rest = Load(r, "{\n" + line + "\nNext\t1\n}\nafter\n");
    EXPECT_EQ(std::string(r.GetName()), line.substr(5, 999));
    ASSERT_EQ(r.Pairs.size(), 2u);
    // The handler receives the whole value; only the stored name is cut to 999 characters.
    EXPECT_EQ(r.Pairs[0].second.size(), 1195u);
    EXPECT_EQ(r.Pairs[1], std::make_pair(std::string("Next"), std::string("1")));
    EXPECT_EQ(rest, "after\n");
}

TEST(KVX_ThingyTest, NamesKeepBytesAbove127)
{
    // A UTF-8 file name must survive a save and a reload, or the map loses its file.
    SetTextBlockDepth(0);
    KVX_Thingy saved;
    saved.SetName("%s", "café \xE2\x82\xAC.png");
    const std::string text = Written([&](std::FILE* f) {
        TStartTextFileBlock block("map", "", f);
        saved.SaveToStream_Text(f, true);
    });
    Recorder read;
    Load(read, text);
    EXPECT_STREQ(read.GetName(), "café \xE2\x82\xAC.png");
    Recorder nul;
    // The explicit length of 13 keeps the zero byte inside the string, which would otherwise end
    // at "a". The reader drops that byte and joins the rest to "ab".
    Load(nul, std::string("{\nName\ta\0b\n}\n", 13));
    EXPECT_STREQ(nul.GetName(), "ab");
}
