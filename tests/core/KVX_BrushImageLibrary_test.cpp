// The brush image and brush shape libraries, rebuilt from folders on disk.
#include "core/KVX_BrushImageLibrary.h"

#include "core/KVX_Application.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brush_image_library_test {

namespace fs = std::filesystem;

class BrushImageLibraryTest : public ::testing::Test {
protected:
    // Makes the parent folders as needed, so a test can name a deep path at once. The content is
    // one letter and no image data: the tree is expected to list such files by their names alone.
    void Touch(const std::string& relative)
    {
        const fs::path path = fs::path(Engine.DataRoot) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // The tree as lines: a group's name and "{", its child groups, its entries, "}"; an
    // entry as "name folder-below-the-data-root extension".
    std::string Dump(const KVX_TreeGroup& group, const std::string& indent = "")
    {
        std::string out = indent + group.GetName() + (group.IsCollapsed() ? "" : " (open)") + "\n";
        // Child groups come before the group's own entries and are indented by two more spaces,
        // while the entries keep the indent of their group. The order is the tree's own, so a
        // comparison of the text also checks the sorting.
        for (KVX_TreeGroup* child = group.GetFirstChildGroup(); child; child = child->GetNextSiblingGroup()) {
            EXPECT_NE(dynamic_cast<KVX_BrushImageTreeGroup*>(child), nullptr);
            out += Dump(*child, indent + "  ");
        }
        for (const KVX_Thingy* member : group.GetMembers()) {
            const auto* entry = dynamic_cast<const TBrushImageLibraryEntry*>(member);
            EXPECT_NE(entry, nullptr);
            std::string folder = entry->Folder;
            // Finding the root at position 0 is a prefix test. Cutting it off keeps the expected
            // texts independent of where the data folder lies; the special entries have no folder
            // and show "-".
            if (folder.rfind(Engine.DataRoot, 0) == 0) folder = folder.substr(Engine.DataRoot.size());
            out += indent + "- " + entry->GetName() + " " + (folder.empty() ? "-" : folder) + " " +
                   (entry->Extension.empty() ? "-" : entry->Extension) + "\n";
        }
        return out;
    }
    // Rebuilds before it dumps, so each call shows the folders as they are on disk at that moment.
    std::string Images()
    {
        Engine.App->UpdateBrushImageLibrary();
        return Dump(*Engine.App->BrushImageTree);
    }

    TestEngine Engine;
};

// Letter case counts only between equal names: "A" comes before "a", yet "x" before "Y" and
// "apple" before "Zebra". Files without an image extension get no entry, an empty folder still
// gets its group, "Grunge.old" is cut at its dot and the percent sign turns into an underscore.
// The folders "A" and "a" need a file system that tells case apart.
TEST_F(BrushImageLibraryTest, TheTreeMirrorsTheFoldersWithGroupsAndEntriesInNameOrder)
{
    for (const char* file : {"Images/c/x.PNG", "Images/c/Y.jpg", "Images/c/notes.txt", "Images/B/b.tif",
                             "Images/a/one.bmp", "Images/A/A1/deep.png", "Images/A/top.png", "Images/Grunge.old/g.tga",
                             "Images/Zebra.png", "Images/apple.JPEG", "Images/readme", "Images/50% grey.png"})
        Touch(file);
    fs::create_directories(fs::path(Engine.DataRoot) / "Images/empty");
    EXPECT_EQ(Images(), "Images (open)\n"
                        "  A\n"
                        "    A1\n"
                        "    - deep Images/A/A1/ png\n"
                        "  - top Images/A/ png\n"
                        "  a\n"
                        "  - one Images/a/ bmp\n"
                        "  B\n"
                        "  - b Images/B/ tif\n"
                        "  c\n"
                        "  - x Images/c/ PNG\n"
                        "  - Y Images/c/ jpg\n"
                        "  empty\n"
                        "  Grunge\n"
                        "  - g Images/Grunge.old/ tga\n"
                        "- ___NoTexture - -\n"
                        "- ___LoadTexture - -\n"
                        "- 50_ grey Images/ png\n"
                        "- apple Images/ JPEG\n"
                        "- Zebra Images/ png\n");
    // The entry's file is the file on disk, whatever its name became.
    const KVX_TopTreeGroup& tree = *Engine.App->BrushImageTree;
    // The two special entries take places 0 and 1, so the sorted files start at 2: "50_ grey",
    // then apple at 3 and Zebra at 4.
    const auto* grey = dynamic_cast<const TBrushImageLibraryEntry*>(tree.GetMembers()[2]);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(grey->GetFilePath(), Engine.DataRoot + "Images/50% grey.png");
    EXPECT_TRUE(CompareEntryNames(tree.GetMembers()[3], tree.GetMembers()[4]));
    EXPECT_FALSE(CompareEntryNames(tree.GetMembers()[4], tree.GetMembers()[3]));
}

// Two rebuilds in a row must give equal text, which shows that the second replaces the groups and
// entries of the first and does not add to them.
TEST_F(BrushImageLibraryTest, ARebuildGivesTheSameTreeWithoutTheFilesDeletedSince)
{
    Touch("Images/a/one.png");
    Touch("Images/a/two.png");
    const std::string first = Images();
    EXPECT_EQ(Images(), first);
    fs::remove(fs::path(Engine.DataRoot) / "Images/a/two.png");
    EXPECT_EQ(Images(), "Images (open)\n  a\n  - one Images/a/ png\n- ___NoTexture - -\n- ___LoadTexture - -\n");
    // Without the folder only the special entries are left.
    fs::remove_all(fs::path(Engine.DataRoot) / "Images");
    EXPECT_EQ(Images(), "Images (open)\n- ___NoTexture - -\n- ___LoadTexture - -\n");
}

// No file is touched here: the one shape is already in the data folder that the test engine sets
// up. Unlike the image tree, this one has no ___NoTexture entry.
TEST_F(BrushImageLibraryTest, TheShapeLibraryHasOnlyTheLoadEntryBeforeItsShapes)
{
    Engine.App->UpdateBrushShapeLibrary();
    EXPECT_EQ(Dump(*Engine.App->BrushShapeTree), "Shapes (open)\n"
                                                 "  01-Simple\n"
                                                 "  - Simple-0001 BrushShapes/01-Simple/ png\n"
                                                 "- ___LoadTexture - -\n");
}

TEST_F(BrushImageLibraryTest, AFolderLinkedToItsParentIsWalkedOnce)
{
    Touch("Images/a/one.png");
    fs::create_directory_symlink(fs::path(Engine.DataRoot) / "Images", fs::path(Engine.DataRoot) / "Images/a/up");
    fs::create_directory_symlink(fs::path(Engine.DataRoot) / "Images/a", fs::path(Engine.DataRoot) / "Images/b");
    EXPECT_EQ(Images(), "Images (open)\n  a\n  - one Images/a/ png\n- ___NoTexture - -\n- ___LoadTexture - -\n");
}

} // namespace brush_image_library_test
