// The brush image and brush shape libraries: their entries, the folder walk that rebuilds
// them and the application's two rebuild operations.
//
// Map of this file:
//   entries
//   the walk
//   the application's libraries
#include "core/KVX_BrushImageLibrary.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/ErrorReporting.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_IOManager.h"
#include "materials/TWEMImageMap.h"
#include "scene/KVX_ManagerTreeServices.h"

#include <vector>

namespace {

// What the callbacks share; the current group comes first, so the state's address is
// the address of the current group pointer.
struct BrushLibraryWalk {
    KVX_TreeGroup* Group = nullptr;
    std::vector<std::string> Extensions; // of the image formats that can be opened
};

BrushLibraryWalk& BrushLibraryWalkOf(intptr_t user)
{
    return *reinterpret_cast<BrushLibraryWalk*>(user);
}

void AddSpecialLibraryEntry(KVX_TreeGroup& tree, const char* name)
{
    auto* entry = new TBrushImageLibraryEntry();
    entry->SetName("%s", name);
    tree.AddMember(entry);
    tree.SetCollapsed(false);
}

// Empties the tree and walks folder into it; images: the "no texture" entry too.
void RebuildBrushLibrary(KVX_TreeGroup& tree, const std::string& folder, bool images)
{
    if (!images) tree.SetCollapsed(false);
    tree.DeleteContents();
    if (images) AddSpecialLibraryEntry(tree, TBrushImageLibraryEntry::NoTextureName);
    AddSpecialLibraryEntry(tree, TBrushImageLibraryEntry::LoadTextureName);
    if (WEMSystem().DataRoot.empty()) return;

    BrushLibraryWalk walk;
    walk.Group = &tree;
    const KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->IOManager)
        for (const ImportExportInfo* format : managers->IOManager->ImageOpenFormats)
            if (format) walk.Extensions.push_back(format->Extension);
    FindFilesRecursive("*.*", folder, true, UpdateBrushImageLibrary_OnVisitFolder,
                       UpdateBrushImageLibrary_OnLeaveFolder, UpdateBrushImageLibrary_OnVisitFile,
                       reinterpret_cast<intptr_t>(&walk));
    // The top's folders; its entries keep the special ones first.
    KVX_ManagerTreeServices::SortGroup(&tree, true, false);
}

} // namespace

// ==== entries ====

TBrushImageLibraryEntry::TBrushImageLibraryEntry() = default;
TBrushImageLibraryEntry::~TBrushImageLibraryEntry() = default;

std::string TBrushImageLibraryEntry::GetFilePath() const
{
    if (Folder.empty()) return std::string();
    return Folder + FileBaseName + "." + Extension;
}

bool CompareEntryNames(const KVX_Thingy* a, const KVX_Thingy* b)
{
    return CompareNoCase(a->GetName(), b->GetName()) < 0;
}

// ==== the walk ====

void UpdateBrushImageLibrary_OnVisitFolder(const char* folder, intptr_t user)
{
    BrushLibraryWalk& walk = BrushLibraryWalkOf(user);
    if (!walk.Group) ThrowError("%s", "cGroup = NULL in UpdateBrushImageLibrary_OnVisitFolder");
    std::string path = folder ? folder : "";
    while (!path.empty() && IsPathSeparator(path.back())) path.pop_back();
    std::string name;
    GetFileNameOfPath(name, path, true);
    auto* group = new KVX_BrushImageTreeGroup();
    group->SetName("%s", name.c_str());
    walk.Group->AddChild(group);
    walk.Group = group;
}

void UpdateBrushImageLibrary_OnVisitFile(const char* folder, const char* name, intptr_t user)
{
    BrushLibraryWalk& walk = BrushLibraryWalkOf(user);
    if (!walk.Group) ThrowError("%s", "cGroup = NULL in UpdateBrushImageLibrary_OnVisitFile");
    std::string base, extension;
    SplitExtension(name ? name : "", &base, extension);
    bool image = false;
    for (const std::string& known : walk.Extensions) image = image || CompareNoCase(extension, known) == 0;
    if (!image) return;
    auto* entry = new TBrushImageLibraryEntry();
    entry->SetName("%s", base.c_str());
    entry->Folder = folder ? folder : "";
    entry->FileBaseName = base;
    entry->Extension = extension;
    walk.Group->AddMember(entry);
}

void UpdateBrushImageLibrary_OnLeaveFolder(const char*, intptr_t user)
{
    BrushLibraryWalk& walk = BrushLibraryWalkOf(user);
    if (!walk.Group) return;
    // Its walk is done, its subfolders' too: sorted once. (Sorting the parent's folders at
    // every subfolder's end made a wide folder cost the square of its entries.)
    KVX_ManagerTreeServices::SortGroup(walk.Group, true, true);
    walk.Group = walk.Group->GetParentGroup();
}

// ==== the application's libraries ====

void KVX_Application::UpdateBrushImageLibrary()
{
    RebuildBrushLibrary(*BrushImageTree, WEMSystem().DataRoot + "Images/", true);
}

void KVX_Application::UpdateBrushShapeLibrary()
{
    RebuildBrushLibrary(*BrushShapeTree, WEMSystem().DataRoot + "BrushShapes/", false);
}
