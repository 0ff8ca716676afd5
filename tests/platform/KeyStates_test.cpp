/*
 * Checks that IsKeyDown answers from the source last given to SetKeyStateSource and reports keys
 * as up when there is none. The source is shared by the whole process, so each test ends with none
 * installed.
 */
#include "platform/KeyStates.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(KeyStates, DefaultSourceReportsEveryKeyUp)
{
    SetKeyStateSource(nullptr);
    for (Key k : {Key::Escape, Key::Alt, Key::Control, Key::Shift}) EXPECT_FALSE(IsKeyDown(k));
}

TEST(KeyStates, ScriptedSourceIsReadUntilUninstalled)
{
    ScriptedKeyStates keys;
    SetKeyStateSource(&keys);
    keys.Press(Key::Shift);
    keys.Press(Key::Escape);
    EXPECT_TRUE(IsKeyDown(Key::Shift));
    EXPECT_TRUE(IsKeyDown(Key::Escape));
    EXPECT_FALSE(IsKeyDown(Key::Control));
    keys.Release(Key::Shift);
    EXPECT_FALSE(IsKeyDown(Key::Shift));
    EXPECT_TRUE(IsKeyDown(Key::Escape));
    keys.Press(Key::Alt);
    keys.ReleaseAll();
    EXPECT_FALSE(IsKeyDown(Key::Alt));
    EXPECT_FALSE(IsKeyDown(Key::Escape));

    // Control stays pressed in the scripted source, so the false below comes from uninstalling it
    // and not from a release.
    keys.Press(Key::Control);
    SetKeyStateSource(nullptr);
    EXPECT_FALSE(IsKeyDown(Key::Control));
}

TEST(KeyStates, DestroyedSourceUninstallsItself)
{
    {
        ScriptedKeyStates keys;
        keys.Press(Key::Alt);
        SetKeyStateSource(&keys);
        EXPECT_TRUE(IsKeyDown(Key::Alt));
    }
    EXPECT_FALSE(IsKeyDown(Key::Alt)); // no dangling source is read
}
