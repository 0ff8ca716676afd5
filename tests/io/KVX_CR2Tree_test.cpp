/*
 * Exercises the CR2 text tree from reading to writing, plus the brace scanner and the Poser string
 * tables. Most tests write a small file, read it into a tree and compare a compact outline of the
 * nodes, or write the tree out again and compare the text. The fixture points TMPDIR at a folder
 * of its own, so that temporary files left behind by reading compressed input can be counted.
 * Malformed nesting is expected to throw when read, while a file without a tree gives null.
 */
#include "io/KVX_CR2Tree.h"
#include "io/KVX_PoserStrings.h"

#include "foundation/ErrorReporting.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

namespace cr2tree_test {

namespace fs = std::filesystem;

// Compresses in a single call, which works because the buffer is at least as large as deflateBound
// asks for; Z_FINISH then completes the stream at once.
std::string GzipText(const std::string& bytes)
{
    z_stream zs{};
    // A window size of 31 is 15 plus 16, which tells zlib to write a gzip header and trailer
    // instead of its own.
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(bytes.size())) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    // Cuts off the unused end of the buffer, whose zero bytes would otherwise follow the gzip
    // trailer in the file.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Indented outline of a tree: one line per node, "+" marking a block.
void Outline(const TWEMCR2TreeNode* node, int depth, std::string& out)
{
    // Siblings are walked in this loop and children by recursion, one space deeper per level, so
    // the order of lines is the order in the file.
    for (; node; node = node->GetNextSiblingGroup()) {
        out += std::string(size_t(depth), ' ') + std::string(node->GetKeyword()) + "=" + std::string(node->GetValue()) +
               (node->HasBlock ? "+" : "") + "\n";
        Outline(node->GetFirstChildNode(), depth + 1, out);
    }
}

class CR2TreeTest : public ::testing::Test {
protected:
    // Engine is declared before the strings and is complete when this body runs, so its root
    // folder can be used here.
    CR2TreeTest()
    {
        TempFolder = Engine.Root + "tmp/";
        fs::create_directories(TempFolder);
        if (const char* old = std::getenv("TMPDIR")) OldTemp = old;
        setenv("TMPDIR", TempFolder.c_str(), 1);
    }
    ~CR2TreeTest() override
    {
        // OldTemp stays empty when TMPDIR was not set; the variable is then removed again instead
        // of being left pointing into this test's folder.
        if (OldTemp.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", OldTemp.c_str(), 1);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const std::string path = Engine.Root + name;
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is handed to a reader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // ReadCR2Tree returns a raw pointer that the caller must delete; the unique_ptr takes it over
    // and is empty when nothing was read.
    std::unique_ptr<TWEMCR2TreeNode> Read(const std::string& name, const std::string& bytes)
    {
        return std::unique_ptr<TWEMCR2TreeNode>(ReadCR2Tree(Write(name, bytes)));
    }
    // Leaves out the root, which has no text of its own. A null root gives an empty outline, so
    // callers check the pointer first.
    static std::string OutlineOf(const TWEMCR2TreeNode* root)
    {
        std::string out;
        if (root) Outline(root->GetFirstChildNode(), 0, out);
        return out;
    }
    std::string WriteBack(const TWEMCR2TreeNode* root)
    {
        const std::string path = Engine.Root + "written.cr2";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        // Starts at the root's first child, since the writer itself puts the braces around the
        // list it is given.
        EXPECT_TRUE(WriteCR2Block(file, root->GetFirstChildNode(), 0));
        // Closing flushes the buffered text; the read below could miss part of it otherwise.
        std::fclose(file);
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    size_t TempFileCount() const
    {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(TempFolder))
            if (entry.is_regular_file()) ++n;
        return n;
    }

    TestEngine Engine{false};
    std::string TempFolder, OldTemp;
};

TEST_F(CR2TreeTest, BlocksNestUnderTheLineBeforeThemAndWriteBackIndented)
{
    auto root = Read("six.cr2", "{\nversion\n\t{\n\tnumber 4.01\n\t}\n}\n");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->HasBlock);
    EXPECT_EQ(root->GetKeyword(), "");
    EXPECT_EQ(OutlineOf(root.get()), "version=+\n number=4.01\n");
    // The writer indents by depth, whatever the source did, and puts a space after the keyword
    // even when the value is empty, as in the version line.
    EXPECT_EQ(WriteBack(root.get()), "{\n\tversion \n\t{\n\t\tnumber 4.01\n\t}\n}\n");

    // Each line ending style, an empty block kept, and lines outside any block dropped.
    auto shapes = Read("shapes.cr2", "junk before\r\n{\r\nmaterial skin\r\n{\r\n}\r\nactor hip:1\rname Hip\n\r}\n"
                                     "stray after\n{\nfigure\n}\n");
    ASSERT_TRUE(shapes);
    // The second top-level block adds its lines to the same root, so figure follows name as a
    // sibling. The empty line made by the \n\r pair gives no node.
    EXPECT_EQ(OutlineOf(shapes.get()), "material=skin+\nactor=hip:1\nname=Hip\nfigure=\n");
    EXPECT_EQ(WriteBack(shapes.get()),
              "{\n\tmaterial skin\n\t{\n\t}\n\tactor hip:1\n\tname Hip\n\tfigure \n}\n");

    // A file ending inside a block keeps the place that block opened.
    auto open = Read("open.cr2", "{\nactor head\n{\n");
    ASSERT_TRUE(open);
    // An opened block starts with a placeholder node that the next line would fill. The material
    // block above closes while empty and shows no such child.
    EXPECT_EQ(OutlineOf(open.get()), "actor=head+\n <AVAILABLE>=\n");
    EXPECT_EQ(Read("none.cr2", "version 4\nactor body\n"), nullptr);
    EXPECT_EQ(ReadCR2Tree(""), nullptr);
    EXPECT_EQ(ReadCR2Tree(Engine.Root + "missing.cr2"), nullptr);
}

// Lines are read whole: a long value stays one node, and a tail that begins with a brace
// is not taken for one.
TEST_F(CR2TreeTest, LongLinesStayWhole)
{
    // With "name " in front, the brace stands 10003 characters into the line. A reader that cut
    // the line just there would see a closing brace.
    const std::string longValue = std::string(9998, 'a') + "}" + std::string(15000, 'b');
    auto root = Read("long.cr2", "{\nname " + longValue + "\n}\n");
    ASSERT_TRUE(root);
    ASSERT_NE(root->GetFirstChildNode(), nullptr);
    EXPECT_EQ(root->GetFirstChildNode()->GetValue(), longValue);
    EXPECT_EQ(root->GetFirstChildNode()->GetNextSiblingGroup(), nullptr);
}

TEST_F(CR2TreeTest, UnbalancedOrTooDeepFilesAreRefusedNamingFileAndLine)
{
    TWEMFileErrorScope quiet;
    std::string tooDeep = "{\n";
    // Together with the first brace this opens MaxCR2TreeDepth + 2 blocks; each "a" is the line
    // that the next block hangs under.
    for (int i = 0; i < MaxCR2TreeDepth + 1; ++i) tooDeep += "a\n{\n";
    const struct {
        const char* What;
        std::string Text;
        // The number in parentheses tells the refusals apart: (2) for a close with no block open,
        // (1) for an open after one close too many.
        const char* Expect;
    } cases[] = {
        {"close before open", "}\n{\n}\n", "(CurrentNode == NULL) (2)"},
        {"open after the tree closed", "{\n}\n}\n{\n", "(CurrentNode == NULL) (1)"},
        {"too deep", tooDeep, "nest deeper"},
    };
    for (const auto& c : cases) {
        // Compressed on purpose: the error then arises while reading unpacked text, and the count
        // below shows that no temporary file outlives the exception.
        const std::string path = Write("bad.crz", GzipText(c.Text));
        try {
            // Reached without an exception, whether a tree or null came back, the next line counts
            // as a failure; the delete frees a tree read by mistake.
            delete ReadCR2Tree(path);
            ADD_FAILURE() << c.What << " was read";
        } catch (const std::logic_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(c.Expect), std::string::npos) << c.What << ": " << text;
            // The message must name the file the caller passed, not a temporary copy.
            EXPECT_NE(text.find(path + ", line "), std::string::npos) << c.What << ": " << text;
        }
        EXPECT_EQ(TempFileCount(), 0u) << c.What;
    }
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(CR2TreeTest, CompressedFilesReadAsThePlainOneAndLeaveNoCopy)
{
    const std::string text = "{\nactor body:1\n{\nname Body\n}\n}\n";
    auto plain = Read("fig.cr2", text);
    for (const char* name : {"fig.crz", "fig.CRZ"}) {
        auto packed = Read(name, GzipText(text));
        ASSERT_TRUE(packed) << name;
        EXPECT_EQ(OutlineOf(packed.get()), OutlineOf(plain.get())) << name;
    }
    // Twelve bytes hold the ten-byte gzip header and two bytes of data. Such a cut stream gives
    // null, not an exception.
    EXPECT_EQ(Read("broken.crz", GzipText(text).substr(0, 12)), nullptr);
    EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(CR2TreeTest, SearchesMatchKeywordsWithoutCaseAndValuesUpToTheColon)
{
    auto root = Read("find.cr2", "{\nactor BODY:1\nactor body:2\nactor hip:1\nprop body:3\n}\n");
    ASSERT_TRUE(root);
    // With the last argument true, both values are compared only up to the colon and without case,
    // so body:3 finds BODY:1, the first in file order.
    TWEMCR2TreeNode* first = FindCR2Child(root.get(), "actor", "body:3", true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetValue(), "BODY:1");
    TWEMCR2TreeNode* second = FindNextCR2Sibling(first, "ACTOR", "body:3", true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetValue(), "body:2");
    // The remaining prop line has a matching value, but its keyword differs.
    EXPECT_EQ(FindNextCR2Sibling(second, "actor", "body:3", true), nullptr);
    // With false the whole value counts, suffix included, though case is still ignored, as the
    // Body:2 search shows.
    EXPECT_EQ(FindCR2Child(root.get(), "actor", "body:3", false), nullptr);
    EXPECT_EQ(FindCR2Child(root.get(), "actor", "Body:2", false), second);
    // A null keyword or a null value matches anything, so either one can be searched for alone.
    EXPECT_EQ(FindCR2Child(root.get(), nullptr, "body", true), first);
    EXPECT_EQ(FindCR2Child(root.get(), "prop", nullptr, false)->GetValue(), "body:3");
    // Values compare over their first 255 characters only.
    first->SetValue(std::string(255, 'v') + "1");
    EXPECT_EQ(FindCR2Child(root.get(), "actor", (std::string(255, 'V') + "2").c_str(), false), first);
}

// A line's text lives in the node while short and in a block of its own once long; each
// setter may be handed the node's own text, across either change of place.
TEST(CR2TreeNode, KeywordAndValueKeepTheirTextWhereverItLives)
{
    const std::string longText(40, 'x');
    struct Case {
        const char* Name;
        std::string Keyword, Value;
    } cases[] = {
        {"both short", "k", "v"},
        {"short, filling the node", "keyword", "1234567"},
        {"long value", "d", "17 0.12345678 -0.00001000 0.98765432"},
        {"long keyword", longText, ""},
        {"empty", "", ""},
    };
    // Pairs each case with each, itself included: 25 changes that cover short to long, long to
    // short and staying in place.
    for (const Case& from : cases)
        for (const Case& to : cases) {
            SCOPED_TRACE(std::string(from.Name) + " to " + to.Name);
            TWEMCR2TreeNode node(from.Keyword, from.Value);
            EXPECT_EQ(node.GetKeyword(), from.Keyword);
            EXPECT_EQ(node.GetValue(), from.Value);
            node.SetLine(to.Keyword, to.Value);
            EXPECT_EQ(node.GetKeyword(), to.Keyword);
            EXPECT_EQ(node.GetValue(), to.Value);
            // The node's own text handed back: both swapped, then the value as the keyword.
            node.SetLine(node.GetValue(), node.GetKeyword());
            EXPECT_EQ(node.GetKeyword(), to.Value);
            EXPECT_EQ(node.GetValue(), to.Keyword);
            node.SetKeyword(node.GetValue());
            EXPECT_EQ(node.GetKeyword(), to.Keyword);
            EXPECT_EQ(node.GetValue(), to.Keyword);
        }
}

TEST_F(CR2TreeTest, WritingRefusesTreesNestedPastTheLimit)
{
    TWEMCR2TreeNode root("", "");
    TWEMCR2TreeNode* node = &root;
    // Runs MaxCR2TreeDepth + 2 times, each node the only child of the one before. No child is
    // deleted here; each is left to its parent.
    for (int i = 0; i <= MaxCR2TreeDepth + 1; ++i) {
        auto* child = new TWEMCR2TreeNode("a", "");
        node->AddChild(child);
        node = child;
    }
    std::FILE* file = std::fopen((Engine.Root + "deep.cr2").c_str(), "wb");
    // The writer reports the excess depth by returning false, unlike the reader, which throws. The
    // file stays the caller's to close.
    EXPECT_FALSE(WriteCR2Block(file, root.GetFirstChildNode(), 0));
    std::fclose(file);
}

TEST(CR2BraceScanner, FollowsActorFigureAndMaterialSections)
{
    CR2ReadState state;
    const char* lines[] = {"{", "figureResFile :Runtime:Geometries:x.obj", "actor  hip:1", "{",
                           "material skin", "{", "}", "}", "figure", "{"};
    for (const char* line : lines) ReadCR2Braces(state, line);
    // Depth runs 1, 2, 3, 2, 1, 2 over the braces. The hip block has closed by then, which ends
    // InActor, yet ActorName keeps the last name seen.
    EXPECT_EQ(state.Depth, 2);
    EXPECT_FALSE(state.InActor);
    EXPECT_EQ(state.ActorName, "hip:1");
    EXPECT_FALSE(state.InMaterial);
    EXPECT_TRUE(state.InFigure);
    EXPECT_EQ(state.FigureResFile, ":Runtime:Geometries:x.obj");

    CR2ReadState inside;
    for (const char* line : {"{", "ACTOR head", "{"}) ReadCR2Braces(inside, line);
    EXPECT_TRUE(inside.InActor);
    ReadCR2Braces(inside, "}");
    EXPECT_FALSE(inside.InActor);
    // Brings the depth to zero, so the next closing brace has nothing left to close.
    ReadCR2Braces(inside, "}");
    TWEMFileErrorScope quiet;
    EXPECT_THROW(ReadCR2Braces(inside, "}"), std::logic_error);
}

TEST(PoserStrings, ReferencesResolveThroughTheBuiltInTables)
{
    const struct {
        const char* Reference;
        const char* Expect;
    } cases[] = {
        {"GetStringRes(1024,3)", "Neck"},
        {"GetStringRes(1024,105)", "nullMatSphere"},
        {"GetStringRes(1025,1)", "Main Camera"},
        {"GetStringRes(1026, 10)", "UNIVERSE"},
        {"GetStringRes(1027,3)", "Light 3"},
        {"GetStringRes(1028,35)", "yTranB"},
        {"GetStringRes(1029,60)", "snakelo"},
        {"GetStringRes(1037,20)", "OK"},
        {"GetStringRes(1052,24)", ":Runtime:Geometries:maleCasLo:maleCasLo.obj"},
        // unknown: kept as written
        {"GetStringRes(1024,0)", "GetStringRes(1024,0)"},
        {"GetStringRes(1024,106)", "GetStringRes(1024,106)"},
        {"GetStringRes(2000,1)", "GetStringRes(2000,1)"},
        {"GetStringRes(1052,23)", "GetStringRes(1052,23)"},
        {"GetStringRes(1024)", "GetStringRes(1024)"},
        {"Left Hand", "Left Hand"},
    };
    for (const auto& c : cases) {
        std::string text = c.Reference;
        // Replaces the text in place, and leaves it as it was when the table or the entry is
        // unknown or the reference lacks its second number.
        ResolvePoserStringReference(text);
        EXPECT_EQ(text, c.Expect) << c.Reference;
    }
    // Looking up directly gives an empty string for an unknown entry, where resolving a reference
    // keeps the text.
    EXPECT_EQ(LookupPoserString(1037, 21), "");
    // Two channel numbers may share a name, so a name does not lead back to one number.
    EXPECT_EQ(PoserChannelName(34), PoserChannelName(35));
}

} // namespace cr2tree_test
