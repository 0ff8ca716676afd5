// Map of this file:
//   text
//   paths
//   numbers
#include "foundation/StringUtils.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr size_t npos = std::string::npos;

} // namespace

// ==== text ====

TEST(StringUtils, TrimRemovesOnlySpaceTabAndLineFeed)
{
    // A carriage return is not in the trimmed set and stops the trimming from either side: " \r "
    // becomes "\r " and then "\r".
    struct Case { const char* in; const char* left; const char* both; };
    const Case cases[] = {
        {" \t\nab c \t\n", "ab c \t\n", "ab c"},
        {"value\r", "value\r", "value\r"},
        {" \r ", "\r ", "\r"},
        {" \t \n", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string left = c.in, both = c.in;
        TrimLeft(left);
        TrimString(both);
        EXPECT_EQ(left, c.left) << '"' << c.in << '"';
        EXPECT_EQ(both, c.both) << '"' << c.in << '"';
    }
}

TEST(StringUtils, SplitKeyValue)
{
    // Only the first break after the key splits the line, so the blank inside "My Object" stays. A
    // line with a key alone gives an empty value.
    struct Case { const char* line; const char* key; const char* value; };
    const Case cases[] = {
        {"\tName\tMy Object  ", "Name", "My Object"},
        {"", "", ""},
        {"  lonely", "lonely", ""},
        {"\v\fkey\rrest of it \n", "key", "\rrest of it"}, // CR ends the key but is not trimmed
        {"pcount 12", "pcount", "12"},
    };
    for (const Case& c : cases) {
        // The old contents show that both outputs are overwritten even for an empty line, where an
        // early return would leave them standing.
        std::string key = "old", value = "old";
        SplitKeyValue(c.line, key, value);
        EXPECT_EQ(key, c.key) << '"' << c.line << '"';
        EXPECT_EQ(value, c.value) << '"' << c.line << '"';
    }
}

TEST(StringUtils, SplitAtLastBlankUsesTheLastSpaceOnly)
{
    // The text is trimmed before the split, otherwise the space after "12" would be the last one
    // and the tail would be empty. Without an inner space the whole text becomes the head.
    struct Case { const char* text; const char* head; const char* tail; };
    const Case cases[] = {
        {"  Paint Layer 12 \n", "Paint Layer", "12"},
        {"single", "single", ""},
        {"tab\tseparated", "tab\tseparated", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string head, tail;
        SplitAtLastBlank(c.text, head, tail);
        EXPECT_EQ(head, c.head) << '"' << c.text << '"';
        EXPECT_EQ(tail, c.tail) << '"' << c.text << '"';
    }
}

TEST(StringUtils, ReplaceCharsAndBlanks)
{
    std::string name = "a/b\\c:d%e";
    // Characters are swapped one for one, so the length of the name does not change.
    ReplaceChars(name, "/\\:%", '_');
    EXPECT_EQ(name, "a_b_c_d_e");
    EXPECT_TRUE(ContainsBlank("a\tb"));
    // A line feed does not count as a blank, although TrimString removes it.
    EXPECT_FALSE(ContainsBlank("a\nb"));
    EXPECT_FALSE(IsBlank('\n'));
}

TEST(StringUtils, CompareNoCase)
{
    // The result is the difference of the lower-cased bytes at the first mismatch, so "abc"
    // against "ABE" gives 'c' - 'e' = -2. When one text is a prefix of the other, the length
    // decides with 1 or -1.
    struct Case { const char* a; const char* b; int expected; };
    const Case cases[] = {
        {"Group", "group", 0},
        {"groups", "group", 1},
        {"group", "GROUPS", -1},
        {"", "", 0},
        {"abc", "ABE", 'c' - 'e'},
        {"\xe9t\xe9", "a", 0xe9 - 'a'}, // bytes compare as unsigned char
        {"Z", "a", 'z' - 'a'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
}

TEST(StringUtils, CompareNoCaseN)
{
    // The limit n counts characters from the start. With n = 0 nothing is compared and the texts
    // are equal; with n beyond both ends the result is that of the full comparison.
    struct Case { const char* a; const char* b; size_t n; int expected; };
    const Case cases[] = {
        {"abcX", "ABCY", 3, 0},
        {"abc", "abd", 3, 'c' - 'd'},
        {"ab", "abc", 2, 0},  // the shorter text ends exactly at n
        {"ab", "abc", 5, -1}, // ... or before it: length order
        {"abc", "AB", 3, 1},
        {"ab", "AB", 5, 0},
        {"x", "y", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareNoCaseN(c.a, c.b, c.n), c.expected) << c.a << " / " << c.b << " / " << c.n;
}

// The comparisons against the plain definition over many pairs that share case-folded
// prefixes of every length, with the bytes around the letter ranges, high bytes that
// look like letters once their top bit goes, and embedded NULs.
namespace {

int ReferenceLower(char c)
{
    // Without the cast a byte such as 0xe9 would be negative where char is signed, and would sort
    // before the letters.
    const int u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
}

int ReferenceCompareN(std::string_view a, std::string_view b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        // The end is tested before a character is read. With n = npos a text ends before the limit
        // is reached, so the same function also defines the unlimited comparison.
        if (i == a.size() || i == b.size()) return a.size() == b.size() ? 0 : a.size() > b.size() ? 1 : -1;
        if (const int d = ReferenceLower(a[i]) - ReferenceLower(b[i])) return d;
    }
    return 0;
}

std::string RandomText(uint32_t& state, size_t length)
{
    // The array has no terminator and contains a NUL as an entry, so its length must come from
    // sizeof and not from a string function.
    static const char tricky[] = {'@', 'A', 'M', 'Z', '[', '`', 'a', 'm', 'z', '{', '\0', '_', ' ',
                                  '\x7f', '\x80', '\xc1', '\xda', '\xe1', '\xfa', '\xff', '\x9a', '\xbf'};
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        // The state belongs to the caller and moves on with each character, so successive texts
        // differ while a whole run repeats exactly.
        state = state * 1664525u + 1013904223u;
        const uint32_t r = state >> 16;
        text += r % 3 == 0 ? char(r >> 8) : tricky[(r >> 2) % sizeof(tricky)];
    }
    return text;
}

} // namespace

TEST(StringUtils, CompareNoCaseMatchesTheDefinitionOnRandomPairs)
{
    uint32_t state = 12345;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken. The range must not be zero.
    auto next = [&](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string a = RandomText(state, next(48));
        // b agrees with a, up to case, over a prefix of any length, then goes its own way.
        std::string b = a.substr(0, next(uint32_t(a.size()) + 1));
        for (char& c : b)
            if (next(2) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) c = char(c ^ 0x20);
        // At least a quarter of the rounds add no tail, which yields equal texts and pure
        // prefixes, the cases decided by length.
        b += RandomText(state, next(4) == 0 ? 0 : next(24));
        const int expected = ReferenceCompareN(a, b, std::string::npos);
        ASSERT_EQ(CompareNoCase(a, b), expected) << round;
        // Swapping the arguments must flip the sign and keep the size, which holds for byte
        // differences as well as for the length results.
        ASSERT_EQ(CompareNoCase(b, a), -expected) << round;
        // The fixed lengths lie around multiples of eight, where a comparison taking eight bytes
        // per step would change over. The others stop at the end of b, one past the end of a, or
        // anywhere.
        for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(9), size_t(16), b.size(), a.size() + 1,
                         size_t(next(64))})
            ASSERT_EQ(CompareNoCaseN(a, b, n), ReferenceCompareN(a, b, n)) << round << " n " << n;
    }
}

TEST(StringUtils, FindNoCaseFirstAndLast)
{
    // Matches may overlap: in "aaa" the pattern "aa" is found first at 0 and last at 1. An empty
    // pattern is never found, unlike with std::string::find, which would return 0.
    struct Case { const char* text; const char* pattern; size_t first; size_t last; };
    const Case cases[] = {
        {"Hello World", "WORLD", 6, 6},
        {"abcABC", "bc", 1, 4},
        {"aaa", "aa", 0, 1},
        {"abc", "", npos, npos},
        {"ab", "abc", npos, npos},
        {"abc", "x", npos, npos},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindNoCase(c.text, c.pattern), c.first) << c.text << " / " << c.pattern;
        EXPECT_EQ(FindLastNoCase(c.text, c.pattern), c.last) << c.text << " / " << c.pattern;
    }
}

TEST(StringUtils, SameFormatSpecifiers)
{
    // Specifiers must agree in order as well as in kind and number, since a swapped %d and %s
    // would read the wrong arguments. Two empty texts do not count as the same, while two texts
    // without a specifier do.
    struct Case { const char* a; const char* b; bool same; };
    const Case cases[] = {
        {"%d files in %s", "%s: %d files", false},
        {"no arguments", "keine Argumente", true},
        {"", "", false},
        {"%d of %d", "%d von %d", true},
        {"%d of %d", "%d", false},
        {"%d", "%d of %d", false},
        {"100%", "100 %", true}, // '%' at the end: both are followed by the terminator
        {"%s", "%S", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SameFormatSpecifiers(c.a, c.b), c.same) << '"' << c.a << "\" / \"" << c.b << '"';
}

TEST(StringUtils, GetAcceleratorChar)
{
    // The answer is the character right after the first [u] tag, lower-cased; the tag itself may
    // be in either case. Without such a tag, or with nothing behind it, the answer is 0.
    struct Case { const char* text; char expected; };
    const Case cases[] = {
        {"[u]F[/u]ile", 'f'},
        {"E[U]x[/U]it", 'x'},
        {"File", 0},
        {"[b]B[/b] [u]Q[/u]", 'q'},
        {"tail[u]", 0},
        {"[x]y", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(GetAcceleratorChar(c.text), c.expected) << c.text;
}

// ==== paths ====

TEST(StringUtils, SplitPathAcceptsBothSeparators)
{
    // The cut comes after the last separator of either kind. The folder keeps that separator, so
    // folder and file joined give the path again.
    struct Case { const char* path; const char* folder; const char* file; };
    const Case cases[] = {
        {"C:\\Projects\\scene.vpp", "C:\\Projects\\", "scene.vpp"},
        {"/home/user/a.png", "/home/user/", "a.png"},
        {"runtime/Data\\figure.cr2", "runtime/Data\\", "figure.cr2"},
        {"folder/", "folder/", ""},
        {"file", "", "file"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string folder = "old", file = "old";
        SplitPath(c.path, folder, file);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(file, c.file) << c.path;
        GetFolderOfPath(folder, c.path);
        EXPECT_EQ(folder, c.folder) << c.path;
        // The last argument asks for the extension to be stripped; with false the name must match
        // what SplitPath returned.
        GetFileNameOfPath(file, c.path, false);
        EXPECT_EQ(file, c.file) << c.path;
    }
    std::string inPlace = "a/b/c.txt";
    // Source and destination are the same string here, so the path must not be lost before it has
    // been read.
    GetFolderOfPath(inPlace, inPlace);
    EXPECT_EQ(inPlace, "a/b/");
}

TEST(StringUtils, GetFileNameOfPathStripsOnlyTheNamesExtension)
{
    // Only the part from the last dot goes, so "archive.tar.gz" keeps ".tar". A dot in a folder or
    // at the start of the name is not a cut.
    struct Case { const char* path; const char* name; };
    const Case cases[] = {
        {"dir/archive.tar.gz", "archive.tar"},
        {"C:\\a.b\\file", "file"},
        {"dir/.hidden", ".hidden"},
        {"x.png", "x"},
    };
    for (const Case& c : cases) {
        std::string name;
        GetFileNameOfPath(name, c.path, true);
        EXPECT_EQ(name, c.name) << c.path;
    }
}

TEST(StringUtils, AddTrailingBackslash)
{
    struct Case { const char* in; const char* out; };
    // An empty path stays empty, because a separator alone would name the root folder. A missing
    // separator is added as '/', and an existing backslash is accepted as it is.
    const Case cases[] = {{"", ""}, {"a", "a/"}, {"a/", "a/"}, {"C:\\dir\\", "C:\\dir\\"}};
    for (const Case& c : cases) {
        std::string path = c.in;
        AddTrailingBackslash(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

// A '.' in a folder or at the start of the file name never starts an extension.
TEST(StringUtils, ExtensionsLiveInTheFileNameOnly)
{
    // The position is the index of the removed dot: in "a.b/c.d.e" it is 7. Zero can stand for no
    // extension because a dot at index 0 never starts one. "file." differs from both: its
    // extension is empty, yet the dot is removed and its position 4 reported.
    struct Case { const char* path; const char* removed; size_t position; const char* extension; };
    const Case cases[] = {
        {"scene.vpp", "scene", 5, "vpp"},
        {"a.b/c.d.e", "a.b/c.d", 7, "e"},
        {"dir\\x.PNG", "dir\\x", 5, "PNG"},
        {"file.", "file", 4, ""},
        {"C:\\a.b\\file", "C:\\a.b\\file", 0, ""},
        {"/home/john.doe/scene", "/home/john.doe/scene", 0, ""},
        {"dir/.hidden", "dir/.hidden", 0, ""},
        {".hidden", ".hidden", 0, ""},
        {"dir/.hidden.txt", "dir/.hidden", 11, "txt"},
        {"", "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string path = c.path;
        EXPECT_EQ(RemoveExtension(path), c.position) << c.path;
        EXPECT_EQ(path, c.removed) << c.path;

        // RemoveExtension has changed its argument, so the other functions start from a fresh
        // copy.
        const std::string original = c.path;
        // Without an extension the returned index must still lie within the length of the path,
        // since substr throws beyond it.
        EXPECT_EQ(original.substr(GetExtensionPtr(original)), c.extension) << c.path;
        std::string extension = "old", base = "old";
        CopyExtension(extension, original);
        EXPECT_EQ(extension, c.extension) << c.path;
        SplitExtension(original, &base, extension);
        EXPECT_EQ(base, c.removed) << c.path;
        EXPECT_EQ(extension, c.extension) << c.path;
    }
    std::string extension;
    // A caller that needs the extension alone may pass null for the base.
    SplitExtension("a.txt", nullptr, extension);
    EXPECT_EQ(extension, "txt");
}

TEST(StringUtils, ChangeExtension)
{
    // An extension that matches apart from case leaves the path untouched, so "a.PNG" is not
    // renamed. Where there is none the new one is appended, and an empty one adds no dot.
    struct Case { const char* path; const char* extension; const char* out; };
    const Case cases[] = {
        {"a.PNG", "png", "a.PNG"},
        {"a.jpg", "png", "a.png"},
        {"C:\\a.b\\file", "png", "C:\\a.b\\file.png"},
        {"/home/john.doe/scene", "vpp", "/home/john.doe/scene.vpp"},
        {".hidden", "txt", ".hidden.txt"},
        {"file", "", "file"},
    };
    for (const Case& c : cases) {
        std::string out;
        ChangeExtension(out, c.path, c.extension);
        EXPECT_EQ(out, c.out) << c.path;
    }
    std::string inPlace = "x/y.obj";
    // The path is also the output, so its base has to survive until the new name is built.
    ChangeExtension(inPlace, inPlace, "mtl");
    EXPECT_EQ(inPlace, "x/y.mtl");
}

// ==== numbers ====

TEST(StringUtils, ParseLeadingNumber)
{
    // Commas are skipped, and a K or M that ends the number multiplies by a thousand or a million;
    // in "7 kg" another letter follows, so the k is ignored. An empty field reads as 0 and
    // succeeds. In the last row 254 spaces leave room for one more character, so the "2" is cut
    // off.
    struct Case { std::string text; bool ok; float value; };
    const Case cases[] = {
        {"1,250", true, 1250.0f},
        {"2.5 K", true, 2500.0f},
        {"x12", false, -7.0f},
        {"  \t-3.5", true, -3.5f},
        {"+4", true, 4.0f},
        {"1.5m", true, 1500000.0f},
        {"3 k \n", true, 3000.0f},
        {"7 kg", true, 7.0f},
        {"12abc", true, 12.0f},
        {"1.2.3", true, 1.2f},
        {"+-5", true, 0.0f},
        {".", true, 0.0f},
        {",5", true, 5.0f},
        {"", true, 0.0f},
        {"   ", true, 0.0f},
        {"1e5", true, 1.0f}, // no exponents in input fields
        {std::string(254, ' ') + "12", true, 1.0f}, // only 255 characters count
    };
    for (const Case& c : cases) {
        // The preset -7 shows that a failed parse leaves the value alone, as the "x12" row
        // expects.
        float value = -7.0f;
        EXPECT_EQ(ParseLeadingNumber(value, c.text), c.ok) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ(value, c.value) << '"' << c.text << '"';
    }
    float huge = 0;
    // Sixty nines exceed the largest float, about 3.4e38; the parse still succeeds and gives
    // infinity.
    EXPECT_TRUE(ParseLeadingNumber(huge, std::string(60, '9')));
    EXPECT_TRUE(std::isinf(huge));
}

TEST(StringUtils, FormatNumber)
{
    // The fraction is shortened to keep about six significant digits, while the whole part is
    // never cut: 12345.678 with 3 decimals leaves room for one and gives "12,345.7". For 999999.9
    // no room is left, so it rounds up to "1,000,000". A negative count of decimals acts as 0.
    struct Case { double value; int decimals; const char* text; };
    const Case cases[] = {
        {1234.5, 2, "1,234.5"},
        {1234567.25, 2, "1,234,567"},
        {3.0, 2, "3"},
        {-1234.5, 1, "-1,234.5"},
        {100.0, 0, "100"},         // zeros of the whole part stay
        {0.125, 2, "0.12"},        // exact ties round to even, as printf does
        {2.5, 0, "2"},
        {1.005, 2, "1"},           // 1.00499999...
        {999999.9, 1, "1,000,000"},
        {12345.678, 3, "12,345.7"},
        {0.000123456, 8, "0.00012346"},
        {-0.001, 2, "-0"},
        {1e-40, 2, "0"},
        {16777217.0, 0, "16,777,217"}, // counts are not squeezed through a float
        {123.0, -3, "123"},
    };
    for (const Case& c : cases) {
        std::string out;
        FormatNumber(out, c.value, c.decimals);
        EXPECT_EQ(out, c.text) << c.value << " with " << c.decimals;
    }
    std::string out;
    // Infinity has no digits to group, so no comma may land in its text.
    FormatNumber(out, -INFINITY, 2);
    EXPECT_EQ(out, "-inf");
}

TEST(StringUtils, NumbersIgnoreTheProcessLocale)
{
    // A null name only asks for the current locale. The text is copied because a later setlocale
    // call may overwrite it.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    bool switched = false;
    // Names differ between systems, so the first one that is installed is used.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";

    std::string out;
    FormatNumber(out, 1234.5, 2);
    float value = 0;
    ParseLeadingNumber(value, "2.5");
    // The locale belongs to the whole process, so it is put back before the results are checked
    // and before later tests run.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(out, "1,234.5");
    EXPECT_FLOAT_EQ(value, 2.5f);
}
