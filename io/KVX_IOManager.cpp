#include "io/KVX_IOManager.h"

#include "foundation/StringUtils.h"

int PreferredImageFormatIndex = -1;

namespace {

struct FormatRow {
    int ID;
    const char* Extension;
    const char* ShortName;
    const char* LongName;
    bool OpensImportPanel;
};

const FormatRow ExportRows[] = {
    {0, "MULTIPLE", "Maps", "Image Maps", false},
    {1, "OBJ", "OBJ", "OBJ File", true},
    {6, "PNG", "Sculpted Prim", "Sculpted Prim", true},
    {2, "SelSet", "SelSet", "Selection Set", true},
    {3, "MorSet", "MorSet", "Morph Set", true},
    {4, "DisplayGroupSet", "DisplayGroupSet", "Display Group Set", false},
    {5, "CR2", "CR2", "CR2 File", true},
    {7, "PZ2", "MOR (PZ2)", "MOR Injection File", true},
    {8, "PZ2", "MAT (PZ2)", "MAT Injection File", true},
};

const FormatRow ImportRows[] = {
    {1, "OBJ", "OBJ", "OBJ File", true},
    {2, "SelSet", "SelSet", "Selection Set", true},
    {3, "MorSet", "MorSet", "Morph Set", true},
    {4, "DisplayGroupSet", "DisplayGroupSet", "Display Group Set", false},
    {5, "CR2", "CR2", "CR2 File", true},
    {5, "CRZ", "CRZ", "CRZ File", true},
};

const char* const ImageSaveExtensions[] = {"PNG", "BMP", "JPG", "TGA", "TIF"};
const char* const ImageOpenExtensions[] = {"PNG", "BMP", "JPG", "JPEG", "TGA", "TIF", "TIFF"};

void SetFirstCursor(WEMList<ImportExportInfo*>& list)
{
    list.CursorIndex = list.IsEmpty() ? -1 : 0;
    list.CursorElement = list.IsEmpty() ? nullptr : &list[0];
}

} // namespace

KVX_IOManager::KVX_IOManager()
{
    BuildFormatTables();
}

KVX_IOManager::~KVX_IOManager() = default;

TWEMMaterialMapSource* KVX_IOManager::ImportImageMap(const std::string&)
{
    return nullptr; // image import comes with the image file formats
}

void KVX_IOManager::BuildFormatTables()
{
    ImageSaveFormats.Clear();
    ImageOpenFormats.Clear();
    ExportFormats.Clear();
    ImportFormats.Clear();
    AllSupportedFormats.Clear();
    ExtensionFormats.clear();
    OwnedFormats.clear();

    auto add = [this](WEMList<ImportExportInfo*>& list, const FormatRow& row) {
        auto info = std::make_unique<ImportExportInfo>();
        info->ID = row.ID;
        info->Extension = row.Extension;
        info->ShortName = row.ShortName;
        info->LongName = row.LongName;
        info->OpensImportPanel = row.OpensImportPanel;
        list.Add(info.get());
        OwnedFormats.push_back(std::move(info));
    };
    // Image formats use their extension as both names.
    for (const char* extension : ImageSaveExtensions) add(ImageSaveFormats, {0, extension, extension, extension, false});
    for (const char* extension : ImageOpenExtensions) add(ImageOpenFormats, {0, extension, extension, extension, false});
    for (const FormatRow& row : ExportRows) add(ExportFormats, row);
    for (const FormatRow& row : ImportRows) add(ImportFormats, row);

    for (ImportExportInfo* info : ImportFormats) AllSupportedFormats.Add(info);
    for (ImportExportInfo* info : ImageOpenFormats) AllSupportedFormats.Add(info);
    for (WEMList<ImportExportInfo*>* list : {&ImageSaveFormats, &ImageOpenFormats, &ExportFormats, &ImportFormats, &AllSupportedFormats})
        SetFirstCursor(*list);

    // "objz" has a format ID but no entry of its own.
    ExtensionFormats = {{"obj", 1}, {"objz", 1}, {"selset", 2}, {"morset", 3}, {"displaygroupset", 4}, {"cr2", 5}, {"crz", 5}};
    for (ImportExportInfo* info : ImageOpenFormats) {
        std::string extension = info->Extension;
        for (char& c : extension) c = CharToLower(c);
        ExtensionFormats[extension] = 0;
    }
}
