/*
 * Pins down how a text splits into words and how a property list finds, changes and joins them.
 * One table of texts runs through both TWEMTokenList and TWEMPropertyList, so the two must split
 * alike. The editing tests compare ToString at the end, which checks the order of the words as
 * well as their content.
 */
#include "foundation/WordList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies each word into a string while the token list is still alive, so the result does not
// depend on its storage.
std::vector<std::string> Tokens(const char* text)
{
    TWEMTokenList list(text);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Get(i));
    return out;
}

} // namespace

TEST(WordListTest, SplittingCases)
{
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // A quote opens a quoted word only at the start of a word, so x"y stays as it is. An empty
    // pair of quotes gives an empty word, while blanks alone give none.
    const Case cases[] = {
        {"a b\tc\nd", {"a", "b", "c", "d"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"a\r b", {"a\r", "b"}},                          // carriage return is not a blank
        {"\"two words\" x", {"two words", "x"}},
        {"\"open quote and more", {"open quote and more"}},
        {"\"a\"b c\" d", {"a\"b c", "d"}},                // inner quotes not followed by a blank stay
        {"x\"y z", {"x\"y", "z"}},
        {"\"\" x", {"", "x"}},
        {"\"end\"", {"end"}},
        {"", {}},
        {" \t\n", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.text), c.words) << c.text;
        EXPECT_EQ(TWEMPropertyList(c.text).Words, c.words) << c.text;
    }
}

TEST(WordListTest, NullTextGivesNoWords)
{
    TWEMTokenList tokens(nullptr);
    EXPECT_EQ(tokens.Count(), 0);
    EXPECT_EQ(tokens.Get(0), nullptr);
    EXPECT_TRUE(TWEMPropertyList(nullptr).Words.empty());
    EXPECT_EQ(TWEMPropertyList(nullptr).ToString(), "");
}

TEST(WordListTest, TokenGetOutsideTheRangeIsNull)
{
    TWEMTokenList tokens("one two");
    EXPECT_STREQ(tokens.Get(1), "two");
    EXPECT_EQ(tokens.Get(2), nullptr);
    EXPECT_EQ(tokens.Get(-1), nullptr);
}

TEST(WordListTest, SelfTestSequence)
{
    TWEMPropertyList list("Foo1=1 \"Foo2=2\" foo3=3 foowithnovalue");
    EXPECT_EQ(list.Words, (std::vector<std::string>{"Foo1=1", "Foo2=2", "foo3=3", "foowithnovalue"}));
    int value = -7;
    // A word without '=' has no number: the call fails and must leave -7 in place.
    EXPECT_FALSE(list.GetInt(value, "foowithnovalue"));
    EXPECT_EQ(value, -7);
    // The bare word becomes foowithnovalue=69 at its old position.
    list.SetInt(69, "foowithnovalue");
    list.SetWord("rightOn!");
    list.Remove("foo1");
    EXPECT_TRUE(list.GetInt(value, "foowithnovalue"));
    EXPECT_EQ(value, 69);
    EXPECT_EQ(list.ToString(), "Foo2=2 foo3=3 foowithnovalue=69 rightOn!");
}

TEST(WordListTest, FindMatchesAPrefixWithoutRegardToCase)
{
    TWEMPropertyList list("ANIMATE_CLICK CALLBACK_NAME=OnPress");
    EXPECT_EQ(list.Find("CALLBACK"), 1);
    EXPECT_EQ(list.Find("callback_name"), 1);
    EXPECT_TRUE(list.Has("animate"));
    EXPECT_FALSE(list.Has("ANIMATE_CLICKS"));
    std::string text;
    // The key is only a prefix of CALLBACK_NAME, yet the value still starts after the '='.
    EXPECT_TRUE(list.GetString(text, "Callback"));
    EXPECT_EQ(text, "OnPress");
}

TEST(WordListTest, ValuesAndEdits)
{
    TWEMPropertyList list("A=12 B=-3 N=a=b FLAG \"Q=x y\"");
    int v = 0;
    EXPECT_TRUE(list.GetInt(v, "A"));
    EXPECT_EQ(v, 12);
    EXPECT_TRUE(list.GetInt(v, "b"));
    EXPECT_EQ(v, -3);
    std::string s;
    EXPECT_TRUE(list.GetString(s, "N"));
    EXPECT_EQ(s, "a=b");   // after the first '='
    EXPECT_FALSE(list.GetString(s, "FLAG"));
    EXPECT_FALSE(list.GetString(s, "MISSING"));
    // Neither failed lookup may touch the earlier result.
    EXPECT_EQ(s, "a=b");

    list.Set("7", "A");
    list.SetInt(-5, "NEW");
    // FLAG is already there, so no second one is added.
    list.SetWord("FLAG");
    EXPECT_EQ(list.ToString(), "A=7 B=-3 N=a=b FLAG Q=x y NEW=-5");   // quotes are not written back
}

TEST(WordListTest, RemoveTakesAtMostTwoMatches)
{
    TWEMPropertyList list("x=1 y x=2 x=3");
    list.Remove("X");
    EXPECT_EQ(list.ToString(), "y x=3");
    list.Remove("nothing");
    EXPECT_EQ(list.ToString(), "y x=3");
}
