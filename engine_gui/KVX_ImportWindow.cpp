/*
 * Turns a chosen file into the import event of its format. Open lets the file manager settle which
 * file is meant, reads the extension from the name it holds afterwards and compares it without
 * regard to case. The import does not run here, its event is only posted, so true means that the
 * event is queued and not that the file was read.
 */
#include "engine_gui/KVX_ImportWindow.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"

namespace {

constexpr int32_t ImportFigureEvent = 11005;
constexpr int32_t ImportObjectEvent = 11006;
constexpr int32_t ImportSelectionSetEvent = 11023;
constexpr int32_t ImportMorphSetEvent = 11025;
constexpr int32_t ImportDisplayGroupSetEvent = 11027;

constexpr const char* ReplaceSelectionSetQuestion =
    "This action will replace your existing selection set.\n\nAre you sure that you would like to replace the "
    "current selection set?";
constexpr const char* ReplaceMorphSetQuestion =
    "This action will replace your existing morph set.\n\nAre you sure that you would like to replace the current "
    "morph set?";

// A set import that replaces the set asks first; merging asks nothing.
bool PostSetImport(bool merge, const char* question, int32_t event)
{
    // Declining posts nothing, and Open hands the false on to its caller.
    if (!merge && !WEMSystem().Confirm(false, "%s", question)) return false;
    PostEventID(event);
    return true;
}

} // namespace

bool KVX_ImportWindow::Open(const std::string& path)
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_IOManager* files = managers ? managers->IOManager : nullptr;
    if (!files || !files->ChooseObjectFileToImport(path)) return false;

    std::string extension;
    // Taken from the manager's name rather than from path, since the file dialog may have picked
    // another file.
    CopyExtension(extension, files->CurrentFileName);
    auto is = [&](const char* name) { return CompareNoCase(extension, name) == 0; };
    if (is("OBJ")) {
        PostEventID(ImportObjectEvent);
        return true;
    }
    if (is("CR2") || is("CRZ")) {
        PostEventID(ImportFigureEvent);
        return true;
    }
    if (is("SelSet"))
        return PostSetImport(files->MergeSelectionSet, ReplaceSelectionSetQuestion, ImportSelectionSetEvent);
    if (is("MorSet")) return PostSetImport(files->MergeMorphSet, ReplaceMorphSetQuestion, ImportMorphSetEvent);
    if (is("DisplayGroupSet")) {
        PostEventID(ImportDisplayGroupSetEvent);
        return true;
    }
    // An extension outside the list posts no event.
    return false;
}
