// Set files carry one kind of per-mesh data (selections, morphs or display groups) to
// another project holding the same model; they start with the counts of the mesh they
// were written from, which the readers check.
#include "io/KVX_IOManager.h"

#include "core/EngineEvents.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/Base64.h"
#include "foundation/ErrorReporting.h"
#include "foundation/EventQueue.h"
#include "foundation/FileServices.h"
#include "foundation/KeyedText.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "materials/KVX_Layer.h"
#include "materials/KVX_LayerManager.h"
#include "mesh/KVX_MeshRoot.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_MeshTreeGroups.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"

#include <array>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int SetCannotCreateTextID = 1020;
constexpr int SetCannotOpenTextID = 1021;
constexpr int SetDisplayGroupPolygonsTextID = 1035;
constexpr int SetSelectionVerticesTextID = 1036;
constexpr int SetSelectionPolygonsTextID = 1037;
constexpr int SetMorphVerticesTextID = 1038;
constexpr int SetMorphPolygonsTextID = 1039;
constexpr int SetImportingSelectionsTextID = 1094;
constexpr int SetImportingDisplayGroupsTextID = 1095;
constexpr int SetImportingMorphsTextID = 1096;
// Slots 30 and 31 are the system's hidden and locked groups: a file never fills them.
constexpr int32_t SetReadableDisplayGroups = 30;
const char* const SetDisplayGroupVerticesText =
    "The vertex count used in this layer set does not match the current object. This may or may not cause issues "
    "with the layer set.";
const std::string SetMorphCacheValid = "AllDeformationsMinusCurrent_Valid";
const char* const SetOutOfMemoryText = "There is not enough memory to import it; nothing was changed.";

// Lets a unique_ptr close the file on every way out of ReadSetLines, exceptions included. The
// pointer does not call it for null, so fclose gets an open file.
struct SetFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The warning has been requested by the time null comes back, so callers simply return false
// without a message of their own.
KVX_Mesh* SetCurrentMesh()
{
    KVX_WorkerManager* managers = GetManagers();
    KVX_Mesh* mesh = managers && managers->ObjectManager ? managers->ObjectManager->GetCurrentMesh() : nullptr;
    if (!mesh)
        if (KVX_Application* app = GetApplication()) app->WarnNoCurrentObject(true);
    return mesh;
}

// The text names the file; what stood in the way of a write, when it was no regular file,
// follows.
void SetWarn(int textID, const std::string& path)
{
    // The finished text goes through "%s" because a path may contain percent signs, which would
    // otherwise be read as format codes.
    WEMSystem().ShowWarning("%s", platform::WithReplacementRefusal(FillTextSlot(textID, path), path).c_str());
}

// Writes the two counts, lets body add its data and commits. The counts come first so that a
// reader can refuse the file before it meets a block. Whatever body returns is not looked at: once
// the file is open, success is decided by Commit alone.
template <class Body>
bool WriteSetFile(const std::string& path, KVX_Mesh& mesh, Body&& body)
{
    TWEMAtomicFile out(path);
    if (!out.IsOpen()) {
        SetWarn(SetCannotCreateTextID, path);
        return false;
    }
    {
        // The inner block ends this scope before Commit runs.
        TTextFileDepthScope depth;
        std::fprintf(out.GetFile(), "verify_vcount %d\n", mesh.GetVCount());
        std::fprintf(out.GetFile(), "verify_pcount %d\n", mesh.GetPCount());
        body(out.GetFile());
    }
    if (!out.Commit()) {
        SetWarn(SetCannotCreateTextID, path);
        return false;
    }
    return true;
}

// The keyword has to be the one ImportSetTree compares key lines with, "selections" or "morphs";
// under another word the block would be passed over on import.
bool WriteSetTree(std::FILE* file, KVX_TopTreeGroup* tree, const char* keyword)
{
    if (!tree) return false;
    tree->SetKeyword(keyword);
    return tree->SaveToStream_Text(file, true);
}

// Reads the file's key lines, handing each to take; take returns false to stop reading.
// A read error or bad data in a block ends with the reason in error.
template <class Take>
bool ReadSetLines(const std::string& path, Take&& take, std::string& error)
{
    // Regular files only: opening a FIFO would wait for a writer for ever.
    std::unique_ptr<std::FILE, SetFileCloser> file(platform::OpenRegularFileForReading(path));
    // False is returned only here, with the warning already shown. A failure during reading
    // returns true with error filled, so callers have to check both.
    if (!file) {
        SetWarn(SetCannotOpenTextID, path);
        return false;
    }
    TTextFileDepthScope depth;
    TWEMFileErrorScope fileErrors;
    std::string line, key, value;
    try {
        // The file is handed over just behind the key line, so take can read a whole block from it
        // before the loop goes on with the next line. Stopping through take is no failure and
        // leaves error empty.
        while (ReadTextLine(file.get(), line)) {
            TrimString(line);
            SplitKeyValue(line, key, value);
            if (!take(file.get(), key, value)) break;
        }
        // The loop can end on a read error as well as at the end of the file; ferror tells the two
        // apart, so a file cut short is not taken for a complete one.
        if (std::ferror(file.get())) error = "the file could not be read to its end";
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, which is a base of bad_alloc
        // and would catch it first.
        error = SetOutOfMemoryText;
    } catch (const std::exception& thrown) {
        error = thrown.what();
    }
    return true;
}

void ReportSetReadError(const std::string& path, const std::string& error)
{
    WEMSystem().ShowError("%s\n\n%s", path.c_str(), error.c_str());
}

// Brings every selection of the set to the mesh's count of its kind while the set is still
// aside, so that nothing needs memory once it joins the mesh. The morph tree has already
// left out every morph of another vertex count.
void FitSetSelections(KVX_TreeGroup* group, const KVX_Mesh& mesh)
{
    // Siblings are walked in the loop and children by recursion. A null group ends the call at
    // once, so groups without children need no check.
    for (; group; group = group->GetNextSiblingGroup()) {
        for (KVX_Thingy* member : group->GetMembers()) {
            auto* selection = dynamic_cast<KVX_Selection*>(member);
            if (!selection) continue;
            // With 100 polygons and 102 vertices, a polygon selection is brought to 100 entries
            // and any other kind to 102. Polygon selections of another length do get this far,
            // because a differing polygon count only warns during reading.
            const int32_t wanted =
                selection->GetSelectionType() == KVX_Selection::PolygonSelection ? mesh.GetPCount() : mesh.GetVCount();
            if (selection->GetVCount() == wanted) continue;
            selection->BeginUsing("FitSetSelections");
            selection->SetVCount(wanted);
            selection->EndUsing("FitSetSelections");
        }
        FitSetSelections(group->GetFirstChildGroup(), mesh);
    }
}

enum class SetKind { Selections, Morphs };

// Works in three steps: read the file into a scratch tree, do everything that may throw, then join
// the scratch tree to the mesh's own. An error in the first two steps returns before the tree's
// content is touched. With merge the members read are added to the present ones, without it they
// replace them.
bool ImportSetTree(const std::string& path, bool merge, SetKind kind)
{
    KVX_Mesh* mesh = SetCurrentMesh();
    if (!mesh) return false;
    const bool morphs = kind == SetKind::Morphs;
    TWEMSystem& system = WEMSystem();
    system.ShowStatus("%s", FillTextSlot(morphs ? SetImportingMorphsTextID : SetImportingSelectionsTextID, path).c_str());
    KVX_TopTreeGroup* tree = morphs ? static_cast<KVX_TopTreeGroup*>(mesh->GetMorphTree())
                                    : static_cast<KVX_TopTreeGroup*>(mesh->GetSelectionTree());
    if (!tree) return false;

    // Read aside: the mesh's tree changes only once the whole file was read and everything
    // that can fail, running out of memory included, has been done.
    std::unique_ptr<KVX_TopTreeGroup> scratch;
    if (morphs) scratch = std::make_unique<KVX_MorphTreeGroup>();
    else scratch = std::make_unique<KVX_SelectionTreeGroup>();
    scratch->SetOwner(mesh);
    bool replace = false;
    std::string error;
    const char* keyword = morphs ? "morphs" : "selections";
    const bool opened = ReadSetLines(
        path,
        [&](std::FILE* file, const std::string& key, const std::string& value) {
            if (CompareNoCase(key, "verify_vcount") == 0) {
                // Another vertex count ends the reading. The writer puts this line ahead of the
                // block, so for such a file the scratch tree is still empty and replace still
                // false: the join adds nothing, the mesh keeps its members, and the import returns
                // true.
                if (ParseKeyInt(value) == mesh->GetVCount()) return true;
                system.ShowWarning("%s", UIText(morphs ? SetMorphVerticesTextID : SetSelectionVerticesTextID));
                return false;
            }
            if (CompareNoCase(key, "verify_pcount") == 0) {
                if (ParseKeyInt(value) != mesh->GetPCount())
                    system.ShowWarning("%s", UIText(morphs ? SetMorphPolygonsTextID : SetSelectionPolygonsTextID));
                return true;
            }
            if (CompareNoCase(key, keyword) == 0) {
                // Set only when the block is really found, so a file without it cannot empty the
                // mesh's tree even when merge is false.
                replace = replace || !merge;
                scratch->LoadFromStream_Text(file);
            }
            return true;
        },
        error);
    if (!opened) return false;

    // Keeps the old members reachable after the tree's list is cleared, so that they can be
    // deleted afterwards.
    std::vector<KVX_Thingy*> replaced;
    if (error.empty()) {
        try {
            FitSetSelections(scratch.get(), *mesh);
            // The joined list's room is taken now: the join itself only moves pointers.
            if (replace) replaced.assign(tree->GetMembers().begin(), tree->GetMembers().end());
            // With 5 members present and 3 read, a merge reserves 8 and a replacement 3.
            tree->GetMembers().Reserve((replace ? 0 : tree->GetMembers().Count()) + scratch->GetMembers().Count());
            // The mesh must let go of its current morph before the old morphs are deleted, or it
            // would keep a pointer to freed memory. It comes after the allocations above, so
            // running out of memory there leaves the current morph as it was.
            if (replace && morphs) mesh->SetCurrentMorph(nullptr);
        } catch (const std::bad_alloc&) {
            error = SetOutOfMemoryText;
        } catch (const std::exception& thrown) {
            error = thrown.what();
        }
    }
    // Covers errors from reading and from fitting alike; the scratch tree is freed with everything
    // read into it.
    if (!error.empty()) {
        ReportSetReadError(path, error);
        return false;
    }

    // The join only frees the replaced members and moves pointers into reserved room.
    if (replace) {
        // The list is emptied before its former members are deleted, so the tree at no moment
        // lists a freed object.
        tree->DeleteChildren();
        tree->GetMembers().Clear();
        for (KVX_Thingy* member : replaced) delete member;
    }
    for (KVX_Thingy* member : scratch->GetMembers()) tree->AddMember(member);
    // The members now belong to the mesh's tree; clearing the list keeps the scratch tree from
    // still holding them when it is destroyed. The child loop below takes the first child until
    // none is left, so it relies on AddChild unlinking the child from its old parent.
    scratch->GetMembers().Clear();
    while (TWEMTreeNode* child = scratch->GetFirstChild()) tree->AddChild(child);
    tree->SetHidden(false);

    if (replace) PostEventID(RefreshManagerPanelsEvent);
    KVX_WorkerManager* managers = GetManagers();
    if (managers) managers->ObjectManager->RestampOwnerIDs();
    if (morphs) {
        // Morphs may have been added or removed, so what this flag vouched for no longer holds.
        // Selections do not need this branch.
        mesh->SetBoolProperty(SetMorphCacheValid, false);
        if (managers) managers->ObjectManager->ObjectsChanged(true, true);
        PostEventID(RefreshAllEvent);
    }
    return true;
}

} // namespace

// A mesh without a selection tree still gives a file, one that holds just the two count lines.
bool KVX_IOManager::ExportSelectionSet(const std::string& path)
{
    KVX_Mesh* mesh = SetCurrentMesh();
    if (!mesh) return false;
    return WriteSetFile(path, *mesh, [mesh](std::FILE* file) {
        WriteSetTree(file, mesh->GetSelectionTree(), "selections");
    });
}

bool KVX_IOManager::ExportMorphSet(const std::string& path)
{
    KVX_Mesh* mesh = SetCurrentMesh();
    if (!mesh) return false;
    return WriteSetFile(path, *mesh, [mesh](std::FILE* file) { WriteSetTree(file, mesh->GetMorphTree(), "morphs"); });
}

// Stores two things that belong together: the enabled groups among slots 0 to 29, and for each
// polygon the 32-bit word of its group memberships.
bool KVX_IOManager::ExportDisplayGroupSet(const std::string& path)
{
    KVX_Mesh* mesh = SetCurrentMesh();
    KVX_WorkerManager* managers = GetManagers();
    if (!mesh || !managers) return false;
    KVX_LayerManager& groups = *managers->LayerManager;
    return WriteSetFile(path, *mesh, [&](std::FILE* file) {
        for (int32_t slot = 0; slot < SetReadableDisplayGroups; ++slot) {
            KVX_Layer* group = groups.GetDisplayGroup(slot);
            if (group && group->IsEnabled()) group->SaveToStream_Text(file, true);
        }
        const int32_t polygons = mesh->GetPCount();
        // Leaves the lambda only: the file is still committed, without a membership block.
        if (polygons <= 0) return;
        std::vector<uint8_t> words(size_t(polygons) * 4);
        for (int32_t p = 0; p < polygons; ++p) {
            const uint32_t word = mesh->GetPolygon(p).DisplayGroups;
            // Lowest byte first, whatever the machine's own byte order: the word 258 is written as
            // 2, 1, 0, 0. ImportDisplayGroupSet puts the bytes together in the same order, so the
            // two have to change together.
            for (int b = 0; b < 4; ++b) words[size_t(p) * 4 + size_t(b)] = uint8_t(word >> (8 * b));
        }
        WriteBase64Block(file, words.data(), int64_t(words.size()), "PolygonLayerFlags");
    });
}

bool KVX_IOManager::ImportSelectionSet(const std::string& path, bool merge)
{
    return ImportSetTree(path, merge, SetKind::Selections);
}

bool KVX_IOManager::ImportMorphSet(const std::string& path, bool merge)
{
    return ImportSetTree(path, merge, SetKind::Morphs);
}

// Groups and memberships are collected in local variables and applied after the whole file was
// read without error, so a damaged file changes neither.
bool KVX_IOManager::ImportDisplayGroupSet(const std::string& path)
{
    KVX_Mesh* mesh = SetCurrentMesh();
    KVX_WorkerManager* managers = GetManagers();
    if (!mesh || !managers) return false;
    TWEMSystem& system = WEMSystem();
    system.ShowStatus("%s", FillTextSlot(SetImportingDisplayGroupsTextID, path).c_str());

    std::vector<std::unique_ptr<KVX_Layer>> read;
    std::vector<uint32_t> words;
    bool haveWords = false;
    std::string error;
    const int32_t polygons = mesh->GetPCount();
    const bool opened = ReadSetLines(
        path,
        [&](std::FILE* file, const std::string& key, const std::string& value) {
            if (CompareNoCase(key, "verify_vcount") == 0) {
                // The vertex count only warns here while the polygon count stops the reading, the
                // reverse of ImportSetTree, because the memberships are stored per polygon.
                if (ParseKeyInt(value) != mesh->GetVCount()) system.ShowWarning("%s", SetDisplayGroupVerticesText);
                return true;
            }
            if (CompareNoCase(key, "verify_pcount") == 0) {
                if (ParseKeyInt(value) == polygons) return true;
                system.ShowWarning("%s", UIText(SetDisplayGroupPolygonsTextID));
                return false;
            }
            // The size test admits 30 groups, which gives the indexes 0 to 29 when they are copied
            // into the slots below.
            if (CompareNoCase(key, "layer") == 0 && read.size() < size_t(SetReadableDisplayGroups)) {
                read.push_back(std::make_unique<KVX_Layer>());
                read.back()->LoadFromStream_Text(file);
                return true;
            }
            if (CompareNoCase(key, "PolygonLayerFlags") == 0) {
                int64_t bytes = 0;
                std::unique_ptr<uint8_t, void (*)(void*)> data(ReadBase64Block(file, bytes), MemFreeIfSet);
                // The block is taken only at its exact length, 4000 bytes for 1000 polygons.
                // Otherwise haveWords stays false and the polygons keep their present memberships.
                if (polygons > 0 && data && bytes == int64_t(polygons) * 4) {
                    words.resize(size_t(polygons));
                    for (int32_t p = 0; p < polygons; ++p) {
                        const uint8_t* b = data.get() + size_t(p) * 4;
                        // Each byte is widened before the shift: as a plain int, a top byte of 128
                        // or more would be shifted into the sign bit.
                        words[size_t(p)] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                           uint32_t(b[3]) << 24;
                    }
                    haveWords = true;
                }
            }
            return true;
        },
        error);
    if (!opened) return false;
    if (!error.empty()) {
        ReportSetReadError(path, error);
        return false;
    }
    KVX_LayerManager& groups = *managers->LayerManager;
    // Content is copied into the existing slot objects, so pointers to them stay valid. Slots
    // beyond the number of groups read keep what they had.
    for (size_t slot = 0; slot < read.size(); ++slot) {
        KVX_Layer* group = groups.GetDisplayGroup(int32_t(slot));
        if (!group) continue;
        group->CopyFrom(*read[slot]);
        group->Enable();
    }
    // The words replace the old memberships instead of being combined with them. The index is in
    // range because words was sized with the same polygon count.
    if (haveWords)
        for (int32_t p = 0; p < polygons; ++p) mesh->GetPolygon(p).DisplayGroups = words[size_t(p)];
    // Comes after the groups and memberships are in place, so that lists rebuilt from here on use
    // the new ones.
    managers->ObjectManager->InvalidateDisplayLists();
    PostEventID(RefreshToolsEvent);
    PostEventID(RefreshAllEvent);
    return true;
}
