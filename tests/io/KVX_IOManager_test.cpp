#include "io/KVX_IOManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Extensions(const WEMList<ImportExportInfo*>& list)
{
    std::vector<std::string> out;
    for (const ImportExportInfo* info : list) out.push_back(info->Extension);
    return out;
}

} // namespace

TEST(KVX_IOManager, FormatTablesShareTheirEntriesAndStartAtTheFirst)
{
    KVX_IOManager files;
    EXPECT_EQ(Extensions(files.ImageSaveFormats), (std::vector<std::string>{"PNG", "BMP", "JPG", "TGA", "TIF"}));
    EXPECT_EQ(Extensions(files.ExportFormats),
              (std::vector<std::string>{"MULTIPLE", "OBJ", "PNG", "SelSet", "MorSet", "DisplayGroupSet", "CR2", "PZ2", "PZ2"}));
    EXPECT_EQ(files.ExportFormats[2]->ID, 6);
    EXPECT_EQ(files.ExportFormats[8]->ShortName, "MAT (PZ2)");

    // All supported formats are the import entries, then the image ones, not copies.
    ASSERT_EQ(files.AllSupportedFormats.Count(), files.ImportFormats.Count() + files.ImageOpenFormats.Count());
    for (size_t i = 0; i < files.ImportFormats.Count(); ++i)
        EXPECT_EQ(files.AllSupportedFormats[i], files.ImportFormats[i]);
    for (size_t i = 0; i < files.ImageOpenFormats.Count(); ++i)
        EXPECT_EQ(files.AllSupportedFormats[files.ImportFormats.Count() + i], files.ImageOpenFormats[i]);
    EXPECT_EQ(files.AllSupportedFormats[5]->LongName, "CRZ File");

    for (const WEMList<ImportExportInfo*>* list :
         {&files.ImageSaveFormats, &files.ImageOpenFormats, &files.ExportFormats, &files.ImportFormats, &files.AllSupportedFormats})
        EXPECT_EQ(list->CursorIndex, 0);

    // Lower-case keys; "objz" has an ID but no entry.
    const std::pair<const char*, int> ids[] = {{"obj", 1}, {"objz", 1}, {"selset", 2}, {"morset", 3}, {"displaygroupset", 4},
                                               {"cr2", 5}, {"crz", 5}, {"png", 0}, {"jpeg", 0}, {"tiff", 0}};
    for (const auto& [extension, id] : ids) EXPECT_EQ(files.ExtensionFormats.at(extension), id) << extension;
    EXPECT_EQ(files.ExtensionFormats.size(), 14u);
    EXPECT_EQ(files.ExtensionFormats.count("PNG"), 0u);

    // Building again replaces the tables rather than adding to them.
    files.BuildFormatTables();
    EXPECT_EQ(files.ImageOpenFormats.Count(), 7u);
    EXPECT_EQ(files.AllSupportedFormats.Count(), 13u);
}
