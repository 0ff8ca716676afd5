// Map of this file:
//   formats and dialogs
#include "io/KVX_IOManager.h"

#include "core/KVX_Application.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"

// A position in a format list, not a format ID: the image entries all have ID 0. Its range is
// checked where it is used, in BuildFileDialogFilter.
int PreferredImageFormatIndex = -1;

namespace {

// BuildFormatTables also makes rows for the image formats, with the values given by position, so
// the fields must keep this order.
struct FormatTableRow {
    int ID;
    const char* Extension;
    const char* ShortName;
    const char* LongName;
    bool OpensImportPanel;
};

// One row per format, in the order the lists and file dialogs show them; ID is the format's
// number (ImportExportInfo), and two rows may share it. To add a format: its row in either
// list, and a page of its number in the menu frame's file pages (gui/panels/PageTable.cpp).
// clang-format off
const FormatTableRow ExportFormatRows[] = {
    {.ID = 0, .Extension = "MULTIPLE", .ShortName = "Maps", .LongName = "Image Maps", .OpensImportPanel = false},
    {.ID = 1, .Extension = "OBJ", .ShortName = "OBJ", .LongName = "OBJ File", .OpensImportPanel = true},
    {.ID = 6, .Extension = "PNG", .ShortName = "Sculpted Prim", .LongName = "Sculpted Prim", .OpensImportPanel = true},
    {.ID = 2, .Extension = "SelSet", .ShortName = "SelSet", .LongName = "Selection Set", .OpensImportPanel = true},
    {.ID = 3, .Extension = "MorSet", .ShortName = "MorSet", .LongName = "Morph Set", .OpensImportPanel = true},
    {.ID = 4, .Extension = "DisplayGroupSet", .ShortName = "DisplayGroupSet", .LongName = "Display Group Set", .OpensImportPanel = false},
    {.ID = 5, .Extension = "CR2", .ShortName = "CR2", .LongName = "CR2 File", .OpensImportPanel = true},
    {.ID = 7, .Extension = "PZ2", .ShortName = "MOR (PZ2)", .LongName = "MOR Injection File", .OpensImportPanel = true},
    {.ID = 8, .Extension = "PZ2", .ShortName = "MAT (PZ2)", .LongName = "MAT Injection File", .OpensImportPanel = true},
};

// The order matters beyond the dialogs: ChooseFileToImport uses a position found in
// AllSupportedFormats as a position in ImportFormats.
const FormatTableRow ImportFormatRows[] = {
    {.ID = 1, .Extension = "OBJ", .ShortName = "OBJ", .LongName = "OBJ File", .OpensImportPanel = true},
    {.ID = 2, .Extension = "SelSet", .ShortName = "SelSet", .LongName = "Selection Set", .OpensImportPanel = true},
    {.ID = 3, .Extension = "MorSet", .ShortName = "MorSet", .LongName = "Morph Set", .OpensImportPanel = true},
    {.ID = 4, .Extension = "DisplayGroupSet", .ShortName = "DisplayGroupSet", .LongName = "Display Group Set", .OpensImportPanel = false},
    {.ID = 5, .Extension = "CR2", .ShortName = "CR2", .LongName = "CR2 File", .OpensImportPanel = true},
    {.ID = 5, .Extension = "CRZ", .ShortName = "CRZ", .LongName = "CRZ File", .OpensImportPanel = true},
};
// clang-format on

const char* const ImageSaveExtensions[] = {"PNG", "BMP", "JPG", "TGA", "TIF"};
const char* const ImageOpenExtensions[] = {"PNG", "BMP", "JPG", "JPEG", "TGA", "TIF", "TIFF"};

constexpr int UnsupportedFormatTextID = 488;

void SetFirstFormatCursor(WEMList<ImportExportInfo*>& list)
{
    SetFormatCursor(list, 0);
}

// For the OBJ row this adds OBJ Files|*.OBJ| to the text: what the user sees, then the pattern,
// each closed by a bar.
void AppendFormatEntry(std::string& out, const ImportExportInfo& info)
{
    out.append(info.ShortName).append(" Files|*.").append(info.Extension).append("|");
}

} // namespace

// CursorElement is the address of the list's slot, not of the format. On an empty list position 0
// lies outside too, so the cursor becomes none.
void SetFormatCursor(WEMList<ImportExportInfo*>& list, std::ptrdiff_t index)
{
    const bool inside = index >= 0 && static_cast<size_t>(index) < list.Count();
    list.CursorIndex = inside ? index : -1;
    list.CursorElement = inside ? &list[static_cast<size_t>(index)] : nullptr;
}

KVX_IOManager::KVX_IOManager()
{
    BuildFormatTables();
}

KVX_IOManager::~KVX_IOManager() = default;

// May run again: the lists drop their pointers before OwnedFormats frees the entries, and the
// cursors go back to the first format.
void KVX_IOManager::BuildFormatTables()
{
    ImageSaveFormats.Clear();
    ImageOpenFormats.Clear();
    ExportFormats.Clear();
    ImportFormats.Clear();
    AllSupportedFormats.Clear();
    ExtensionFormats.clear();
    OwnedFormats.clear();

    auto add = [this](WEMList<ImportExportInfo*>& list, const FormatTableRow& row) {
        auto info = std::make_unique<ImportExportInfo>();
        info->ID = row.ID;
        info->Extension = row.Extension;
        info->ShortName = row.ShortName;
        info->LongName = row.LongName;
        info->OpensImportPanel = row.OpensImportPanel;
        // The list takes the plain pointer first, because info is null after the move.
        list.Add(info.get());
        OwnedFormats.push_back(std::move(info));
    };
    // Image formats use their extension as both names.
    for (const char* extension : ImageSaveExtensions) add(ImageSaveFormats, {0, extension, extension, extension, false});
    for (const char* extension : ImageOpenExtensions) add(ImageOpenFormats, {0, extension, extension, extension, false});
    for (const FormatTableRow& row : ExportFormatRows) add(ExportFormats, row);
    for (const FormatTableRow& row : ImportFormatRows) add(ImportFormats, row);

    // The six import rows get positions 0 to 5 and the seven image formats 6 to 12. A new import
    // row shifts the images, but the import rows must stay ahead of them.
    for (ImportExportInfo* info : ImportFormats) AllSupportedFormats.Add(info);
    for (ImportExportInfo* info : ImageOpenFormats) AllSupportedFormats.Add(info);
    for (WEMList<ImportExportInfo*>* list : {&ImageSaveFormats, &ImageOpenFormats, &ExportFormats, &ImportFormats, &AllSupportedFormats})
        SetFirstFormatCursor(*list);

    // "objz" has a format ID but no entry of its own.
    ExtensionFormats = {{"obj", 1}, {"objz", 1}, {"selset", 2}, {"morset", 3}, {"displaygroupset", 4}, {"cr2", 5}, {"crz", 5}};
    for (ImportExportInfo* info : ImageOpenFormats) {
        std::string extension = info->Extension;
        // GetImportType looks up a lower-cased extension and the map compares exactly, so JPEG has
        // to be stored as jpeg.
        for (char& c : extension) c = CharToLower(c);
        ExtensionFormats[extension] = 0;
    }
}

// ==== formats and dialogs ====

ImportExportInfo* KVX_IOManager::FindFormatByExtension(std::string_view path) const
{
    std::string extension;
    CopyExtension(extension, path);
    if (extension.empty()) return nullptr;
    // The import entries are searched before the image formats. A path ending in .objz gives null
    // here, although GetImportType answers 1 for it.
    for (ImportExportInfo* info : AllSupportedFormats)
        if (info && CompareNoCase(info->Extension, extension) == 0) return info;
    return nullptr;
}

bool KVX_IOManager::CurrentFileOpensImportPanel() const
{
    const ImportExportInfo* info = FindFormatByExtension(CurrentFileName);
    return info && info->OpensImportPanel;
}

int KVX_IOManager::GetImportType(std::string_view path) const
{
    std::string extension;
    CopyExtension(extension, path);
    for (char& c : extension) c = CharToLower(c);
    // Example: Body.CRZ gives crz and so 5, the same ID as for a cr2 file.
    const auto found = ExtensionFormats.find(extension);
    return found == ExtensionFormats.end() ? -1 : found->second;
}

bool KVX_IOManager::SelectExportFormat(const char* shortName)
{
    // The search goes by short name because the extension would not tell the formats apart: MOR
    // (PZ2) and MAT (PZ2) share PZ2.
    for (size_t i = 0; i < ExportFormats.Count(); ++i)
        if (ExportFormats[i] && CompareNoCase(ExportFormats[i]->ShortName, shortName) == 0) {
            SetFormatCursor(ExportFormats, std::ptrdiff_t(i));
            return true;
        }
    return false;
}

int KVX_IOManager::GetCurrentExportFormat()
{
    const std::ptrdiff_t cursor = ExportFormats.CursorIndex;
    if (cursor < 0 || static_cast<size_t>(cursor) >= ExportFormats.Count()) SetFirstFormatCursor(ExportFormats);
    if (ExportFormats.CursorIndex < 0) return 0;
    // The cursor is a position and the result an ID, and the two differ: position 2 is the
    // sculpted prim row, whose ID is 6.
    const ImportExportInfo* info = ExportFormats[static_cast<size_t>(ExportFormats.CursorIndex)];
    return info ? info->ID : 0;
}

void KVX_IOManager::BuildFileDialogFilter(std::string& out, const WEMList<ImportExportInfo*>& list, const char* title)
{
    // Example with the title All Image Files, the formats PNG and BMP and no preferred one: All
    // Image Files|*.PNG;*.BMP;|PNG Files|*.PNG|BMP Files|*.BMP||. The last bar closes the whole
    // text.
    std::string filter;
    if (title) {
        filter.append(title).append("|");
        for (const ImportExportInfo* info : list)
            if (info) filter.append("*.").append(info->Extension).append(";");
        filter.append("|");
    }
    const int preferred = PreferredImageFormatIndex;
    const bool hasPreferred = preferred >= 0 && static_cast<size_t>(preferred) < list.Count();
    if (hasPreferred && list[static_cast<size_t>(preferred)]) AppendFormatEntry(filter, *list[static_cast<size_t>(preferred)]);
    // The preferred format already stands in front; skipping its position keeps it from being
    // listed twice, and the others stay in list order.
    for (size_t i = 0; i < list.Count(); ++i)
        if (list[i] && !(hasPreferred && i == static_cast<size_t>(preferred))) AppendFormatEntry(filter, *list[i]);
    filter.append("|");
    out = std::move(filter);
}

void KVX_IOManager::BuildImageSaveFilter(std::string& out) const
{
    // Without a title there is no entry naming all extensions, so each choice in the save dialog
    // stands for one format.
    BuildFileDialogFilter(out, ImageSaveFormats, nullptr);
}

void KVX_IOManager::BuildImageFileFilter(std::string& out) const
{
    BuildFileDialogFilter(out, ImageOpenFormats, "All Image Files");
}

bool KVX_IOManager::ChooseFileToImport(const std::string& given, WEMList<ImportExportInfo*>& formats, const char* title)
{
    // Cleared before anything can fail, so no earlier file name is left after a cancel or a
    // refused extension. The ImportFormats cursor keeps its old place in those cases.
    CurrentFileName.clear();
    std::string path;
    if (!given.empty() && FileExists(given)) {
        path = given;
    } else {
        std::string filter;
        BuildFileDialogFilter(filter, formats, title);
        // Without an application (tools, tests of the manager alone) the dialog starts nowhere.
        KVX_Application* app = GetApplication();
        std::string scratchFolder;
        std::string& folder = app ? app->ImportPath : scratchFolder;
        if (!WEMSystem().OpenFileDialogSimple(path, folder, filter.c_str(), "", true)) return false;
    }

    std::string extension;
    CopyExtension(extension, path);
    std::ptrdiff_t position = -1;
    // The loop ends at the first match, when position is no longer below 0. A file without an
    // extension keeps -1 and gets the same warning as an unknown one.
    if (!extension.empty())
        for (size_t i = 0; i < formats.Count() && position < 0; ++i)
            if (formats[i] && CompareNoCase(formats[i]->Extension, extension) == 0)
                position = static_cast<std::ptrdiff_t>(i);
    if (position < 0) {
        const std::string warning = FillTextSlot(UnsupportedFormatTextID, extension);
        // The text goes in as an argument, so a % in the file's extension is not read as a format.
        WEMSystem().ShowWarning("%s", warning.c_str());
        return false;
    }
    // Both lists start with the import formats, so a position in either is one of them (an
    // image's position lies past them and chooses none).
    SetFormatCursor(ImportFormats, position);
    CurrentFileName = path;
    return true;
}

bool KVX_IOManager::ImportFileWithDialog()
{
    // Images are among the formats here: a PNG file is found at position 6, past the six import
    // rows, so the result is true with the ImportFormats cursor at -1. A CRZ file is found at 5
    // and selects its row.
    return ChooseFileToImport(std::string(), AllSupportedFormats, "All Supported Files");
}

bool KVX_IOManager::ChooseObjectFileToImport(const std::string& path)
{
    // Images are not in this list, so choosing one ends with the warning and false.
    return ChooseFileToImport(path, ImportFormats, "All Object Files");
}
