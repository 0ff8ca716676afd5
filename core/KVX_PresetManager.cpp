/*
 * Carries out the create, delete and apply commands on three tree roots. The address of a root
 * picks the class of preset, so one creation routine serves each kind, while deletion and
 * application work from the members selected at that moment. The trees hold raw pointers: a smart
 * pointer owns a new preset until it joins its tree, and a preset has to leave the tree before it
 * is deleted.
 */
#include "core/KVX_PresetManager.h"

#include "core/KVX_Preset.h"
#include "core/KVX_WorkerManager.h"
#include "core/TreeMoves.h"
#include "foundation/KVX_TreeGroup.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMSystem.h"
#include "scene/KVX_UtilityManager.h"
#include "scene/KVX_ViewportManager.h"

#include <deque>
#include <string>

namespace {

constexpr int DeletePresetsQuestionTextID = 1708;

} // namespace

KVX_PresetManager::KVX_PresetManager()
    : BrushTilePresetTree(std::make_unique<KVX_TopTreeGroup>()),
      ViewportPresetTree(std::make_unique<KVX_TopTreeGroup>()),
      ToolPresetTree(std::make_unique<KVX_TopTreeGroup>())
{
    BrushTilePresetTree->SetName("Brush Tile Presets");
    BrushTilePresetTree->SetBoolProperty("NO_RENAME", true);
    ViewportPresetTree->SetName("Viewport Presets");
    ViewportPresetTree->SetBoolProperty("NO_RENAME", true);
    ToolPresetTree->SetName("Tool Presets");
    ToolPresetTree->SetBoolProperty("NO_RENAME", true);
}

// Defaulted here and not in the header, where KVX_TopTreeGroup is only declared: the unique_ptr
// members need the full type to delete it.
KVX_PresetManager::~KVX_PresetManager() = default;

void KVX_PresetManager::ResetToDefaults()
{
    StoreAngleFade = StoreHiddenSurfaceRemoval = StoreLockAlpha = 0;
}

std::unique_ptr<KVX_Preset> KVX_PresetManager::MakePresetFor(const KVX_TopTreeGroup* root) const
{
    if (!root) return nullptr;
    if (root == ToolPresetTree.get()) return std::make_unique<KVX_ToolPreset>();
    if (root == BrushTilePresetTree.get()) return std::make_unique<KVX_BrushTilePreset>();
    if (root == ViewportPresetTree.get()) return std::make_unique<KVX_ViewportPresetB>();
    return nullptr;
}

KVX_Preset* KVX_PresetManager::CreatePreset(KVX_TopTreeGroup* root, const char* baseName)
{
    // Doubles as the check of root: a null or foreign root ends here, before a tree or selection
    // has changed.
    std::unique_ptr<KVX_Preset> preset = MakePresetFor(root);
    if (!preset) return nullptr;
    KVX_WorkerManager* managers = GetManagers();
    const std::string base = baseName ? baseName : "";
    const std::string name =
        managers && managers->UtilityManager ? managers->UtilityManager->MakeUniqueTreeName(root, base) : base;
    preset->SetName("%s", name.c_str());
    // Captures while the smart pointer still owns the preset, so an exception here frees it and
    // leaves the tree as it was.
    preset->Capture();
    KVX_Preset* made = preset.release();
    root->AddMember(made);
    root->SetCollapsed(false);
    // Clearing comes first; the other way round it would deselect the new preset too.
    if (managers) managers->DeselectOtherTrees(nullptr);
    made->SetSelected(true);
    return made;
}

void KVX_PresetManager::DeletePresets(KVX_TopTreeGroup* root)
{
    if (!root) return;
    std::deque<KVX_Preset*> presets;
    CollectPresets(root->GetMembers(), presets);
    // The selected ones get a list of their own, so the removals below do not change a list that
    // is being walked.
    std::deque<KVX_Preset*> chosen;
    for (KVX_Preset* preset : presets)
        if (preset->IsSelected()) chosen.push_back(preset);
    if (chosen.empty() || !WEMSystem().Confirm(false, "%s", UIText(DeletePresetsQuestionTextID))) return;
    for (KVX_Preset* preset : chosen) {
        // Out of the tree before the delete, or the tree would keep a pointer to freed memory.
        root->RemoveMemberEverywhere(preset);
        delete preset;
    }
}

void KVX_PresetManager::ApplyPreset(KVX_TopTreeGroup* root)
{
    if (root) {
        std::deque<KVX_Preset*> presets;
        CollectPresets(root->GetMembers(), presets);
        for (KVX_Preset* preset : presets)
            if (preset->IsSelected()) {
                WEMSystem().ShowStatus("Using preset '%s'", preset->GetName());
                preset->Apply();
                break;
            }
    }
    KVX_WorkerManager* managers = GetManagers();
    if (managers && managers->ViewportManager) managers->ViewportManager->RedrawAllViewports();
}

KVX_Preset* KVX_PresetManager::CreateToolPreset()
{
    return CreatePreset(GetToolPresetTree(), "New Tool Preset");
}

KVX_Preset* KVX_PresetManager::CreateBrushTilePreset()
{
    return CreatePreset(GetBrushTilePresetTree(), "New Brush Tile Preset");
}

KVX_Preset* KVX_PresetManager::CreateViewportPreset()
{
    return CreatePreset(GetViewportPresetTree(), "New Viewport Preset");
}
