/*
 * Checks the program's table of numbered texts by reading it back through WEMLanguage().GetText. A
 * few entries are compared letter by letter, while the whole range from 0 to TextCount - 1 is
 * scanned for odd bytes and malformed printf conversions. The last test covers FillTextSlot, which
 * puts a value into a text's "%s" and, when there is no such slot, shows an error box and throws.
 */
#include "foundation/TWEMLanguage.h"

#include "tests/foundation/ScriptedSystem.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// True when every '%' starts a conversion of the form flags, width, precision and one of
// d i u f s c x X g e %. A broken text would feed a printf call garbage.
bool HasValidConversions(const char* text, std::string& problem)
{
    // A conversion is consumed within one round, leaving p on its last character for ++p to step
    // over. That is why "%%" counts as one conversion and its second '%' does not start another.
    for (const char* p = text; *p; ++p) {
        if (*p != '%') continue;
        const char* start = p++;
        while (*p && std::strchr("-+ #0", *p)) ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            // A dot must be followed by a digit here, although printf itself would read a bare dot
            // as precision 0.
            if (!(*p >= '0' && *p <= '9')) {
                problem = start;
                return false;
            }
            while (*p >= '0' && *p <= '9') ++p;
        }
        // The test for the end of the text has to come first, because strchr also finds the
        // terminating zero and would accept a text that ends in '%'.
        if (!*p || !std::strchr("diufscxXge%", *p)) {
            problem = start;
            return false;
        }
    }
    return true;
}

} // namespace

TEST(TWEMLanguageTest, NumbersOutsideTheTableGiveError)
{
    const TWEMLanguage& language = WEMLanguage();
    // TextCount is the first number past the table, so it must already give the fallback.
    for (int number : {-1, TextCount, TextCount + 1, INT_MIN, INT_MAX})
        EXPECT_STREQ(language.GetText(number), "Error") << number;
    // Entry 0 holds the same word as the fallback, so this result alone does not tell a valid
    // number from a bad one.
    EXPECT_STREQ(language.GetText(0), "Error");
    // The last entry is empty. Getting "" and not "Error" shows that the upper bound lies just
    // after it.
    EXPECT_STREQ(language.GetText(TextCount - 1), "");
}

TEST(TWEMLanguageTest, QuotedTextsAreStoredExactly)
{
    struct Case {
        int number;
        const char* text;
    };
    // Leading blanks, doubled blanks, line breaks and quotes are part of the texts, so a table
    // that trims or unescapes them differently fails here.
    const Case cases[] = {
        {544, "All Polygons"},
        {1259, "In the object \"%s\", %d polygons have been omitted since they share the same "
               "materials as locked, hidden or unselected polygons. The affected materials are..."},
        {1708, "This action cannot be undone. Are you sure that you want to proceed?"},
        {304, "Are you sure that you would like to delete this item?\n\n(Please note that this "
              "cannot be undone)"},
        {1215, "The name \"%s\" is already in use. Please choose a unique name."},
        {1329, "Created the morph \"%s\""},
        {186, "Are you sure that you want to exit the program?\n\n(all unsaved changes will be lost)"},
        {1463, "ON"},
        {1030, "The original CR2 file does not have a \"FIGURE\" node"},
        {1717, "Resolution Visualizer"},
        {146, "    Depth"},
        {71, "Bulge  Dent Hammer"},
        {1476, "Plane Width: %.1f\nPlane Height: %.1f"},
        {890, "Collapse/Expand\n\n- Collapses or expands the panel."},
        {1007, " (Auto)"},
        {1771, "\"%s\" is armed for hotkey assignment. After pressing 'OK', press the key that you "
               "wish to assign to this action.\n\n( Note: This prompt can be disabled in the "
               "'Preferences' section of the menu. )"},
        {1287, "Hue To Target"},
    };
    for (const Case& c : cases) EXPECT_STREQ(WEMLanguage().GetText(c.number), c.text) << c.number;
}

TEST(TWEMLanguageTest, EveryTextIsPrintableSevenBitAsciiWithThreeEmptyOnes)
{
    int empty = 0;
    for (int number = 0; number < TextCount; ++number) {
        const char* text = WEMLanguage().GetText(number);
        ASSERT_NE(text, nullptr) << number;
        if (!*text) ++empty;
        // Bytes are read as unsigned so that one above 127 is reported by its real value, for
        // example 233 and not -23.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
            EXPECT_TRUE(*p == '\n' || (*p >= 32 && *p < 127)) << number << " has byte " << int(*p);
    }
    EXPECT_EQ(empty, 3);
}

TEST(TWEMLanguageTest, PrintfPlaceholdersAreWellFormed)
{
    for (int number = 0; number < TextCount; ++number) {
        std::string problem;
        EXPECT_TRUE(HasValidConversions(WEMLanguage().GetText(number), problem))
            << "text " << number << " near: " << problem.substr(0, 20);
    }
    // The checker is tried on known texts too. In "100% off" the blank passes as a flag, and the
    // 'o' after it is then refused as a conversion.
    std::string problem;
    EXPECT_FALSE(HasValidConversions("100% off", problem));
    EXPECT_FALSE(HasValidConversions("ends with %", problem));
    EXPECT_FALSE(HasValidConversions("%.f", problem));
    EXPECT_TRUE(HasValidConversions("%-5.2f%% of %s", problem));
}

TEST(TWEMLanguageTest, FillTextSlotPutsTheValueInTheFirstSlotOrRaisesTheBrokenLine)
{
    // With two arguments the text comes from the table by number; with three the caller supplies
    // it and the number only serves the error message.
    EXPECT_EQ(FillTextSlot(488, "OBJZ"), "The extension \"OBJZ\" is not a supported file format.");
    struct Case {
        const char* text;
        const char* value;
        const char* filled;
    };
    const Case cases[] = {
        {"%s", "", ""},
        {"Saved %s", "a %d %s %n.png", "Saved a %d %s %n.png"}, // the value is never a format
        {"%s and %s, 100%", "x", "x and %s, 100%"},              // only the first slot is filled
    };
    for (const Case& c : cases) EXPECT_EQ(FillTextSlot(1, c.text, c.value), c.filled) << c.text;

    foundation_test::ScriptedSystem system;
    // "% s" is a valid printf conversion but not a slot: only the exact pair "%s" counts.
    for (const char* broken : {"", "The extension is not supported.", "The extension %d", "% s"}) {
        SCOPED_TRACE(broken);
        try {
            FillTextSlot(488, broken, "obj");
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Line 488 in Language.dat is invalid");
        }
    }
    // Each of the four broken texts put up one box before throwing, with the same wording as the
    // exception.
    const TWEMHostLog log = system.Host.GetLog();
    ASSERT_EQ(log.Boxes.size(), 4u);
    EXPECT_EQ(log.Boxes[0].Caption, "Error...");
    EXPECT_EQ(log.Boxes[0].Text, "Line 488 in Language.dat is invalid");
}
