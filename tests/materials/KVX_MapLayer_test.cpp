/*
 * Checks a map layer's settings, its table of blend modes, its text block and its links to the
 * image maps that hold its data. Layers are built on the stack or read back from text, changed
 * through their setters, and then compared through their getters, their written lines or the calls
 * a counting map receives. Plain layer definitions run beside map layers in several tests, to show
 * which behavior belongs to the base type and which a map layer adds. Objects are tied together by
 * ID rather than by pointer, so some tests keep the ID of a destroyed object and check that it is
 * ignored.
 */
#include "materials/KVX_MapLayer.h"

#include "foundation/KeyedText.h"
#include "foundation/WEMList.h"
#include "materials/LayerBlendModes.h"
#include "tests/foundation/KeyedTextTestUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <deque>
#include <iterator>
#include <memory>
#include <string>

namespace {

// The name getters fill a string passed in by the caller. A fresh empty string per call keeps an
// earlier answer from passing a later comparison. The parameter is the base type, so a plain
// definition and a map layer can both be asked.
std::string LongName(const KVX_LayerDefinition& layer, int32_t type)
{
    std::string text;
    layer.GetBlendTypeName(type, text);
    return text;
}

std::string ShortName(const KVX_LayerDefinition& layer, int32_t type)
{
    std::string text;
    layer.GetBlendTypeShortName(type, text);
    return text;
}

// Stands in for an image map that keeps an image for a layer.
class CountingMap : public KVX_Thingy, public KVX_LayerChangeTarget {
public:
    // A count rather than a flag, so that a test can tell one notification from two. The
    // KVX_Thingy base supplies the ID through which a layer reaches this object.
    void MarkAllTilesChanged() override { ++Marks; }
    int Marks = 0;
};

// Reads a "mapLayer" block (from its header line) into a fresh layer.
std::unique_ptr<KVX_MapLayer> ReadLayer(const std::string& block)
{
    auto layer = std::make_unique<KVX_MapLayer>();
    FilePtr f = StreamWith(block);
    // The assertion is an EXPECT because gtest's ASSERT macros return without a value and so do
    // not compile in a function that returns one. After a failed load the caller still gets the
    // layer.
    EXPECT_TRUE(layer->LoadFromStream_Text(f.get()));
    return layer;
}

} // namespace

TEST(KVX_MapLayerTest, NewLayersStartAtFullStrengthNormalUnlockedVisible)
{
    KVX_MapLayer layer;
    KVX_LayerDefinition plain;
    // Both layers are read through the base type, so the loop covers the defaults that a map layer
    // and a plain definition share.
    const KVX_LayerDefinition* layers[] = {&layer, &plain};
    for (const KVX_LayerDefinition* l : layers) {
        EXPECT_EQ(l->GetStrength(), 1.0f);
        EXPECT_EQ(l->GetMinStrength(), 0.0f);
        EXPECT_EQ(l->GetMaxStrength(), 1.0f);
        EXPECT_EQ(l->GetBlendType(), 0);
        EXPECT_FALSE(l->IsLocked());
        EXPECT_FALSE(l->IsHidden());
        EXPECT_EQ(l->GetStackID(), 0u);
        EXPECT_TRUE(l->GetDataSetIDs().empty());
    }
    EXPECT_FALSE(layer.IsBase());
    std::string text;
    layer.GetOwnBlendTypeName(text);
    EXPECT_EQ(text, "Normal");
    // The same string goes in again while it still holds "Normal"; reading "Norm" afterwards shows
    // that the getter replaces the text and does not append.
    layer.GetOwnBlendTypeShortName(text);
    EXPECT_EQ(text, "Norm");
    EXPECT_EQ(layer.GetBlendTypeCount(), 30);
    // A plain definition has no blend modes, so even type 3, which a map layer calls "Light Only",
    // is "undef" here.
    EXPECT_EQ(plain.GetBlendTypeCount(), 0);
    plain.GetOwnBlendTypeName(text);
    EXPECT_EQ(text, "undef");
    EXPECT_EQ(ShortName(plain, 3), "undef");
}

TEST(KVX_MapLayerTest, LockAndHideExcludeEachOtherButUnlockAndShowTouchOnlyTheirFlag)
{
    KVX_MapLayer layer;
    // Each call has to clear the other flag: Lock then Hide leaves hidden alone, and the next Lock
    // leaves locked alone.
    layer.Lock();
    layer.Hide();
    EXPECT_TRUE(layer.IsHidden());
    EXPECT_FALSE(layer.IsLocked());
    layer.Lock();
    EXPECT_TRUE(layer.IsLocked());
    EXPECT_FALSE(layer.IsHidden());

    // Hidden was cleared by the Lock above, and Unlock must not bring it back, so both flags end
    // up off.
    layer.Unlock();
    EXPECT_FALSE(layer.IsLocked());
    EXPECT_FALSE(layer.IsHidden());
    layer.Hide();
    layer.Show();
    EXPECT_FALSE(layer.IsHidden());
    EXPECT_FALSE(layer.IsLocked());
}

TEST(KVX_MapLayerTest, StrengthIsClampedToItsBounds)
{
    KVX_MapLayer layer;
    // NaN needs its own row because each ordered comparison with it is false, so a plain pair of
    // limit checks could let it through; it must be stored as 0. The infinities go to the nearer
    // bound, and 0.25 lies inside the range and stays exactly as given.
    const struct {
        float in, stored;
    } cases[] = {{1.5f, 1.0f}, {-2.0f, 0.0f}, {0.25f, 0.25f}, {NAN, 0.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
    for (const auto& c : cases) {
        layer.SetStrength(c.in);
        EXPECT_EQ(layer.GetStrength(), c.stored) << c.in;
    }
}

TEST(KVX_MapLayerTest, EveryModeHasItsLongAndShortNameAndOtherTypesAreUndef)
{
    const struct {
        int32_t type;
        const char* name;
        const char* shortName;
    } names[] = {
        {0, "Normal", "Norm"},
        {1, "Lighten", "Light."},
        {2, "Darken", "Dark."},
        {3, "Light Only", "Light Only"},
        {4, "Dark Only", "Dark Only"},
        {5, "Multiply", "Mult."},
        {6, "Overlay", "Overlay"},
        {7, "Screen", "Screen"},
        {8, "Hard Light", "Hard L."},
        {9, "Soft Light", "Soft L."},
        {10, "Dodge", "Dodge"},
        {11, "Burn", "Burn"},
        {12, "Exclusion", "Excl."},
        {13, "Difference", "Diff."},
        {14, "Hue", "Hue"},
        {15, "Hue Up", "Hue.Up"},
        {16, "Hue Down", "Hue.Dn"},
        {17, "Lightness", "Ltness"},
        {18, "Saturation", "Sat."},
        {19, "Saturation Up", "Sat.Up"},
        {20, "Saturation Down", "Sat.Dn"},
        {21, "RGB Up", "RGB.Up"},
        {22, "RGB Down", "RGB.Dn"},
        {23, "Color", "Color"},
        {24, "Contrast Up", "Con.Up"},
        {25, "Contrast Down", "Con.Down"},
        {26, "Natural Contrast Up", "Nt.Con.Up"},
        {27, "Natural Contrast Down", "Nt.Con.Down"},
        {28, "Highlight", "Highlight"},
        {29, "Shade", "Shade"},
    };
    // Ties this table to the mode count, so adding a mode without a row here stops the build
    // instead of leaving its names unchecked.
    static_assert(std::size(names) == LayerBlendModeCount);
    KVX_MapLayer layer;
    for (const auto& n : names) {
        EXPECT_EQ(LongName(layer, n.type), n.name);
        EXPECT_EQ(ShortName(layer, n.type), n.shortName);
        // Modes are looked up by using the type as an index, so the entry at position n must carry
        // type n. Reordering the table would give a layer another mode's kernel.
        EXPECT_EQ(GetLayerBlendModes()[n.type].Type, n.type);
    }
    // 30 is the first value past the end of the table and -1 the first before it. The two extremes
    // catch range checks that break at the limits of the integer type.
    for (int32_t type : {30, 42, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(LongName(layer, type), "undef") << type;
        EXPECT_EQ(ShortName(layer, type), "undef") << type;
    }
    // An unknown type is stored unchanged, not clamped or reset; only its name falls back to
    // "undef".
    layer.SetBlendType(42);
    EXPECT_EQ(layer.GetBlendType(), 42);
    std::string text;
    layer.GetOwnBlendTypeShortName(text);
    EXPECT_EQ(text, "undef");
}

TEST(KVX_MapLayerTest, KernelFollowsTheBlendTypeAndAnyOtherTypeBlendsAsNormal)
{
    KVX_MapLayer layer;
    for (int32_t type = 0; type < LayerBlendModeCount; ++type) {
        layer.SetBlendType(type);
        EXPECT_EQ(layer.GetBlendKernel(), GetLayerBlendModes()[type].Kernel) << type;
    }
    // Types outside 0 to 29 must not index the table. They get the kernel of entry 0, although the
    // names for the same types are "undef" and not "Normal".
    for (int32_t type : {30, -1, INT_MIN, INT_MAX}) {
        layer.SetBlendType(type);
        EXPECT_EQ(layer.GetBlendKernel(), GetLayerBlendModes()[0].Kernel) << type;
    }
    // Thirty different kernels: no mode shares another's.
    for (int a = 0; a < LayerBlendModeCount; ++a)
        for (int b = a + 1; b < LayerBlendModeCount; ++b)
            EXPECT_NE(GetLayerBlendModes()[a].Kernel, GetLayerBlendModes()[b].Kernel) << a << " " << b;
}

TEST(KVX_MapLayerTest, CopyFromTakesSettingsAndNameButNotIsBaseStackOrDataSets)
{
    KVX_MapLayer source;
    source.SetName("Dirt");
    source.SetStrength(0.4f);
    source.SetBlendType(12);
    source.Hide();
    // The base flag, stack ID and data set get values unlike the defaults, so finding the defaults
    // in the copy proves that CopyFrom left them out.
    source.SetIsBase(true);
    source.SetStackID(777);
    source.AddDataSetID(5);

    KVX_MapLayer copy;
    copy.CopyFrom(source);
    EXPECT_STREQ(copy.GetName(), "Dirt");
    // Exact comparison is fine here, because the copy takes over the same float without any
    // arithmetic or text in between.
    EXPECT_EQ(copy.GetStrength(), 0.4f);
    EXPECT_EQ(copy.GetBlendType(), 12);
    EXPECT_TRUE(copy.IsHidden());
    EXPECT_FALSE(copy.IsLocked());
    EXPECT_FALSE(copy.IsBase());
    EXPECT_EQ(copy.GetStackID(), 0u);
    EXPECT_TRUE(copy.GetDataSetIDs().empty());
}

TEST(KVX_MapLayerTest, BlockHoldsBaseKeysThenTheLayerKeysInOrder)
{
    // The depth sets the indentation: at 1 the header and braces get one tab and the keys two. It
    // outlives the layer, so it goes back to 0 below, before the bare keys are written.
    SetTextBlockDepth(1);
    KVX_MapLayer layer;
    layer.SetName("Rust spots");
    layer.SetBlendType(5);
    layer.SetIsBase(true);
    layer.Hide();
    layer.SetStrength(0.25f);
    const std::string text = Written([&](std::FILE* f) { EXPECT_TRUE(layer.SaveToStream_Text(f, true)); });
    SetTextBlockDepth(0);
    // The ID is handed out at run time, so the expected text has to take it from the layer.
    const std::string id = std::to_string(layer.GetID());
    EXPECT_EQ(text, "\tmapLayer\tRust spots\n"
                    "\t{\n"
                    "\t\tName\tRust spots\n"
                    "\t\tReadOnly\t0\n"
                    "\t\tCollapsed\t1\n"
                    "\t\tID\t" + id + "\n"
                    "\t\tBlendType\t5\n"
                    "\t\tIsBase\t1\n"
                    "\t\tLocked\t0\n"
                    "\t\tHidden\t1\n"
                    "\t\tStrength\t0.25000000\n"
                    "\t}\n");

    // Without the flag only the keys are written.
    const std::string bare = Written([&](std::FILE* f) { layer.SaveToStream_Text(f, false); });
    // Searching backward from position 0 can only match at the very start, so this is a "starts
    // with" check. It also shows that the keys have no leading tab at depth 0.
    EXPECT_EQ(bare.rfind("Name\tRust spots\n", 0), 0u);
    EXPECT_EQ(bare.find('{'), std::string::npos);
}

TEST(KVX_MapLayerTest, WrittenBlockReadsBackToTheSameLayer)
{
    // No row asks for both flags: Hide after Lock would clear the lock, and the comparison with
    // c.lock below would fail. Type 42 is there to show that an unknown type survives the trip.
    const struct {
        int32_t type;
        bool base, lock, hide;
        float strength;
    } cases[] = {{0, false, false, false, 1.0f},
                 {29, true, true, false, 0.0f},
                 {17, false, false, true, 0.123456789f},
                 {42, false, true, false, 0.5f}};
    for (const auto& c : cases) {
        KVX_MapLayer layer;
        layer.SetName("Layer %d", c.type);
        layer.SetBlendType(c.type);
        layer.SetIsBase(c.base);
        if (c.lock) layer.Lock();
        if (c.hide) layer.Hide();
        layer.SetStrength(c.strength);
        const std::string text = Written([&](std::FILE* f) { layer.SaveToStream_Text(f, true); });

        auto back = ReadLayer(text);
        EXPECT_STREQ(back->GetName(), layer.GetName());
        EXPECT_EQ(back->GetBlendType(), c.type);
        EXPECT_EQ(back->IsBase(), c.base);
        EXPECT_EQ(back->IsLocked(), c.lock);
        EXPECT_EQ(back->IsHidden(), c.hide);
        // Strength is written with eight decimals, so the text can be off by half a unit in the
        // last one, which is 5e-9. For example, 0.123456789 is written as 0.12345679.
        EXPECT_NEAR(back->GetStrength(), c.strength, 5e-9);
    }
}

TEST(KVX_MapLayerTest, ReaderClampsStrengthKeepsOddTypesAndSetsBothFlags)
{
    // The reader may set both flags, unlike Lock and Hide, which clear each other. Here 7 and -1
    // both count as on, and 2.5 is clamped to 1. The lower-case "locked" comes after "Locked", so
    // a reader that ignored case would switch the lock off again.
    auto layer = ReadLayer("mapLayer\tx\n{\n"
                           "\tBlendType\t42\n"
                           "\tLocked\t7\n"
                           "\tHidden\t-1\n"
                           "\tIsBase\t0\n"
                           "\tStrength\t2.5\n"
                           "\tlocked\t0\n"        // keys are matched with case
                           "\tWhatever\tx y z\n"  // unknown keys are skipped
                           "}\n");
    EXPECT_EQ(layer->GetBlendType(), 42);
    std::string text;
    layer->GetOwnBlendTypeName(text);
    EXPECT_EQ(text, "undef");
    EXPECT_TRUE(layer->IsLocked());
    EXPECT_TRUE(layer->IsHidden());
    EXPECT_FALSE(layer->IsBase());
    EXPECT_EQ(layer->GetStrength(), 1.0f);

    // A fresh layer starts at strength 1, so reading 0 from these three shows that the value was
    // stored and not skipped, even for text that is no number.
    EXPECT_EQ(ReadLayer("mapLayer\tx\n{\n\tStrength\t-3\n}\n")->GetStrength(), 0.0f);
    EXPECT_EQ(ReadLayer("mapLayer\tx\n{\n\tStrength\tnan\n}\n")->GetStrength(), 0.0f);
    EXPECT_EQ(ReadLayer("mapLayer\tx\n{\n\tStrength\tjunk\n}\n")->GetStrength(), 0.0f);

    KVX_MapLayer direct;
    // An unknown key still returns true, in line with the block above, which loads although it
    // holds one. The null stream shows that such a key reads nothing further.
    EXPECT_TRUE(direct.LoadFromStream_Text_ConsiderCommand(nullptr, "NoSuchKey", "1"));
}

TEST(KVX_MapLayerTest, MarkDataChangedReachesEveryLiveImageMapOfTheLayerOnce)
{
    CountingMap first, second;
    KVX_Thingy notAMap;
    uint32_t goneID;
    {
        CountingMap gone;
        goneID = gone.GetID();
    }
    KVX_MapLayer layer;
    // The list mixes two live maps, an object that cannot receive the change, the ID of a
    // destroyed map, and the first map again. Each live map must be told once, so the repeated ID
    // may not raise the first count to 2.
    for (uint32_t id : {first.GetID(), second.GetID(), notAMap.GetID(), goneID, first.GetID()})
        layer.AddDataSetID(static_cast<int32_t>(id));
    layer.MarkDataChanged();
    EXPECT_EQ(first.Marks, 1);
    EXPECT_EQ(second.Marks, 1);

    // A plain definition keeps no images.
    KVX_LayerDefinition plain;
    // The plain definition holds the ID of a live map, yet that map's count stays at 1.
    plain.AddDataSetID(static_cast<int32_t>(first.GetID()));
    plain.MarkDataChanged();
    EXPECT_EQ(first.Marks, 1);

    // Only the removed link goes quiet: the first map moves on to 2 while the second stays at 1.
    layer.RemoveDataSetID(static_cast<int32_t>(second.GetID()));
    layer.MarkDataChanged();
    EXPECT_EQ(first.Marks, 2);
    EXPECT_EQ(second.Marks, 1);
}

TEST(KVX_MapLayerTest, LookupAndCollectKeepOnlyLayersOfTheAskedKind)
{
    KVX_MapLayer map1, map2;
    KVX_LayerDefinition plain;
    KVX_Thingy other;
    EXPECT_EQ(FindLayerDefinitionByID(map1.GetID()), &map1);
    EXPECT_EQ(FindLayerDefinitionByID(plain.GetID()), &plain);
    EXPECT_EQ(FindLayerDefinitionByID(other.GetID()), nullptr);
    EXPECT_EQ(FindLayerDefinitionByID(0), nullptr);
    uint32_t goneID;
    {
        KVX_MapLayer gone;
        goneID = gone.GetID();
    }
    EXPECT_EQ(FindLayerDefinitionByID(goneID), nullptr);

    WEMList<KVX_Thingy*> list;
    // The casts give every entry the same pointer type, which the compiler needs to deduce the
    // list in braces.
    for (KVX_Thingy* t : {static_cast<KVX_Thingy*>(&other), static_cast<KVX_Thingy*>(&map2),
                          static_cast<KVX_Thingy*>(nullptr), static_cast<KVX_Thingy*>(&plain),
                          static_cast<KVX_Thingy*>(&map1)})
        list.Add(t);
    // The deque starts with an entry so that the result shows it is emptied first. Appending would
    // give plain, map2, plain, map1; the expected answer is map2, plain, map1, in list order, with
    // the null and the other object dropped.
    std::deque<KVX_LayerDefinition*> definitions{&plain};
    CollectLayerDefinitions(list, definitions);
    EXPECT_EQ(definitions, (std::deque<KVX_LayerDefinition*>{&map2, &plain, &map1}));
    std::deque<KVX_MapLayer*> layers{&map1};
    CollectMapLayers(list, layers);
    EXPECT_EQ(layers, (std::deque<KVX_MapLayer*>{&map2, &map1}));
}
