/*
 * Checks the ids, registry, state flags and formatted texts of TWEMThingy objects. Ids come from
 * one counter per process, so the test that needs exact values runs in a child process, while the
 * others only compare ids with each other or with the first id. An object can be looked up by id
 * from its RegisterThingy call until it is destroyed.
 */
#include "foundation/TWEMThingy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(TWEMThingyTest, FirstObjectsOfAProcessGetIds70000And70001)
{
    // Runs in a re-executed child so that no earlier test has advanced the counter.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code: 0 if both ids match, 1 if either differs.
    EXPECT_EXIT(
        {
            TWEMThingy a;
            TWEMThingy b;
            std::exit(a.GetID() == 70000 && b.GetID() == 70001 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(GetFirstObjectID(), 70000u);
}

TEST(TWEMThingyTest, RegistryFindsOnlyRegisteredLiveObjects)
{
    EXPECT_EQ(GetThingyByID(0), nullptr);
    uint32_t id;
    {
        TWEMThingy t;
        id = t.GetID();
        EXPECT_GE(id, GetFirstObjectID());
        EXPECT_FALSE(t.IsRegistered());
        EXPECT_EQ(GetThingyByID(id), nullptr);
        RegisterThingy(&t);
        RegisterThingy(&t); // a second registration changes nothing
        EXPECT_TRUE(t.IsRegistered());
        EXPECT_EQ(GetThingyByID(id), &t);
        EXPECT_EQ(GetThingyAs<TWEMThingy>(id), &t);
    }
    // The id outlives its object here; an entry left behind would hand out a dangling pointer.
    EXPECT_EQ(GetThingyByID(id), nullptr);

    TWEMThingy later;
    EXPECT_GT(later.GetID(), id); // ids are never reused
}

TEST(TWEMThingyTest, LookupChecksTheDynamicType)
{
    // Two siblings with the same base and no members, so only the runtime type can tell them apart
    // in the lookup.
    struct Other : TWEMThingy {};
    struct Wanted : TWEMThingy {};
    Other o;
    RegisterThingy(&o);
    EXPECT_EQ(GetThingyAs<Wanted>(o.GetID()), nullptr);
    EXPECT_EQ(GetThingyAs<Other>(o.GetID()), &o);
}

TEST(TWEMThingyTest, NewObjectIsEnabledAndCollapsed)
{
    TWEMThingy t;
    EXPECT_TRUE(t.IsEnabled());
    EXPECT_TRUE(t.IsCollapsed());
    EXPECT_STREQ(t.GetName(), "");
    EXPECT_STREQ(t.GetDescription(), "");
    t.Disable();
    EXPECT_FALSE(t.IsEnabled());
    t.SetEnabled(true);
    EXPECT_TRUE(t.IsEnabled());
}

TEST(TWEMThingyTest, NameAndDescriptionAreFormattedAndCut)
{
    TWEMThingy t;
    t.SetName("%s (%d)", "Layer", 3);
    EXPECT_STREQ(t.GetName(), "Layer (3)");

    // A null format keeps the previous name instead of clearing it.
    t.SetName(nullptr);
    EXPECT_STREQ(t.GetName(), "Layer (3)");

    std::string long1500(1500, 'x');
    t.SetName("%s", long1500.c_str());
    // Text that is too long is cut, not refused: 1500 characters leave the first 999.
    EXPECT_EQ(std::string(t.GetName()), std::string(999, 'x'));

    std::string long12000(12000, 'y');
    t.SetDescription("%s", long12000.c_str());
    EXPECT_EQ(std::string(t.GetDescription()), std::string(9999, 'y'));

    // Outside text goes in as an argument: its '%' signs stay as they are.
    t.SetName("%s", "100% %s %n");
    EXPECT_STREQ(t.GetName(), "100% %s %n");
}
