#include "core/KVX_UndoManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"
#include "materials/KVX_Undo_Node_Paint.h"
#include "materials/TWEMMaterialMapSource.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Selection.h"

#include <memory>
#include <string>

KVX_UndoManager::KVX_UndoManager() = default;

KVX_UndoManager::~KVX_UndoManager()
{
    ClearUndoList();
    ClearRedoList();
}

void KVX_UndoManager::ClearList(KVX_Undo_Node*& list)
{
    // A loop rather than owning links, so a long history cannot exhaust the stack.
    KVX_Undo_Node* node = list;
    list = nullptr;
    while (node) {
        KVX_Undo_Node* next = node->Next;
        node->FreePayload();
        delete node;
        node = next;
    }
}

// ---- lists, actions, the limit, the step and the idle pass ----

namespace {

constexpr uint64_t UndoBytesPerMegabyte = 1048576;
constexpr int NothingToUndoTextID = 295;
constexpr int NothingToRedoTextID = 379;
constexpr int UndoingTextID = 812;
constexpr int RedoingTextID = 980;
constexpr int UndoDisabledTextID = 1028;
// A description that asks the step to stay quiet.
constexpr const char* NoUndoMessage = "NO_UNDO_MESSAGE";

uint64_t UndoLimitMegabytes()
{
    const KVX_Application* app = GetApplication();
    return app ? app->UndoLimit : 0;
}

// In 64 bits: limits of 2 GiB and more must hold, and a huge setting saturates rather
// than wrapping to a small limit.
uint64_t UndoLimitBytes()
{
    const uint64_t megabytes = UndoLimitMegabytes();
    if (megabytes > UINT64_MAX / UndoBytesPerMegabyte) return UINT64_MAX;
    return megabytes * UndoBytesPerMegabyte;
}

uint64_t AddUndoBytes(uint64_t a, uint64_t b)
{
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// Takes the newest record out of a list; the list becomes empty when it was the only one.
KVX_Undo_Node* UnlinkNewestUndoRecord(KVX_Undo_Node*& list)
{
    KVX_Undo_Node* last = list->FindLast();
    if (last == list) list = nullptr;
    last->Unlink();
    return last;
}

// Ends the step's busy mark however the step is left.
struct UndoBusyScope {
    UndoBusyScope() { WEMSystem().BeginBusy(); }
    ~UndoBusyScope() { WEMSystem().EndBusy(); }
    UndoBusyScope(const UndoBusyScope&) = delete;
    UndoBusyScope& operator=(const UndoBusyScope&) = delete;
};

void ShowUndoStepText(bool undoing, const std::string& description)
{
    const std::string text = FillTextSlot(undoing ? UndoingTextID : RedoingTextID, description);
    WEMSystem().ShowStatusIfNew("%s", text.c_str());
}

bool UndoBudgetSpent(const TWEMStopwatch& watch, double seconds)
{
    return watch.Elapsed() > seconds;
}

// Hands an image's pixels to the store; true when it took them, so that only real work
// is timed (an image without pixels or stored already costs nothing).
bool PushUndoImage(TWEMImageMap& image)
{
    if (image.IsPagedOut()) return false;
    image.PushPixelsToVirtualMemory();
    return image.IsPagedOut();
}

// The idle pass on one paint record; false when the budget ran out first (the record
// stays unparked).
bool ParkUndoPaintBlocks(KVX_Undo_Node& node, const TWEMStopwatch& watch, double seconds)
{
    if (auto* paint = dynamic_cast<KVX_Undo_Node_Paint*>(node.Payload.get())) {
        // Blocks stored by an earlier pass cost nothing, so a pass cut short goes on
        // where it stopped.
        for (KVX_Undo_Node_Paint_Map* map : *paint->Maps)
            for (KVX_Undo_Node_Paint_SparceBlock* block : *map->Blocks) {
                if (PushUndoImage(block->Pixels) && UndoBudgetSpent(watch, seconds)) return false;
                if (PushUndoImage(block->Alpha) && UndoBudgetSpent(watch, seconds)) return false;
            }
    }
    node.Parked = 1;
    return true;
}

bool ParkUndoMapImage(KVX_Undo_Node& node, const TWEMStopwatch& watch, double seconds)
{
    if (auto* snapshot = dynamic_cast<TWEMMaterialMapSource*>(node.Payload.get())) {
        if (PushUndoImage(*snapshot) && UndoBudgetSpent(watch, seconds)) return false;
        PushUndoImage(snapshot->GetMask());
    }
    node.Parked = 1;
    return true;
}

} // namespace

KVX_Undo_Node* KVX_UndoManager::CreateNode(KVX_Object* object, int32_t type, int32_t subType)
{
    if (UndoLimitMegabytes() == 0 || type < UndoTypeLabel) return nullptr;
    auto node = std::make_unique<KVX_Undo_Node>();
    node->SubType = subType;
    node->Type = type;
    KVX_Mesh* mesh = object ? object->Mesh.get() : nullptr;
    if (!CaptureState(*node, mesh)) return nullptr;
    node->RefreshPayloadSize();
    if (object) node->ObjectID = object->GetID();
    return node.release();
}

void KVX_UndoManager::PushNode(KVX_Undo_Node*& list, KVX_Undo_Node* node)
{
    if (!node) return;
    if (list) {
        list->Append(node);
    } else {
        node->Previous = node->Next = nullptr;
        list = node;
    }

    // Paint payloads grow after their record was pushed, so every size is taken afresh.
    uint64_t total = 0;
    for (KVX_Undo_Node* n = list; n; n = n->Next) {
        if (n->Payload) n->RefreshPayloadSize();
        total = AddUndoBytes(total, n->PayloadSize);
    }

    const uint64_t limit = UndoLimitBytes();
    while (total > limit) {
        const int32_t sequence = list->SequenceNumber;
        uint64_t actionBytes = 0;
        KVX_Undo_Node* after = list;
        while (after && after->SequenceNumber == sequence) {
            actionBytes = AddUndoBytes(actionBytes, after->PayloadSize);
            after = after->Next;
        }
        // The newest action stays, however large.
        if (!after) break;
        while (list != after) {
            KVX_Undo_Node* oldest = list;
            list = oldest->Next;
            oldest->Unlink();
            delete oldest;
        }
        total = actionBytes >= total ? 0 : total - actionBytes;
    }
}

KVX_Undo_Node* KVX_UndoManager::CreateAndPushNode(KVX_Undo_Node*& list, KVX_Object* object, int32_t type,
                                                   int32_t subType, const char* text)
{
    KVX_Undo_Node* node = CreateNode(object, type, subType);
    if (!node) return nullptr;
    PushNode(list, node);
    if (text) node->SetDescription(text);
    return node;
}

KVX_Undo_Node* KVX_UndoManager::AddUndoNode(KVX_Object* object, int32_t type, int32_t subType, const char* text,
                                             bool keepRedo)
{
    if (!keepRedo) ClearRedoList();
    return CreateAndPushNode(UndoList, object, type, subType, text);
}

void KVX_UndoManager::PerformUndoRedo(KVX_Undo_Node*& source)
{
    const bool undoing = &source == &UndoList;
    // Both are released however the step ends: a restore that throws must not leave
    // the writer paused or the program marked busy.
    VirtualMemoryWriterPause pause(true);
    UndoBusyScope busy;

    if (!source) {
        if (UndoLimitMegabytes() != 0)
            WEMSystem().ShowWarningIfNew("%s", UIText(undoing ? NothingToUndoTextID : NothingToRedoTextID));
        else
            WEMSystem().ShowWarning("%s", UIText(UndoDisabledTextID));
        return;
    }

    const int32_t sequence = source->FindLast()->SequenceNumber;
    bool stepLabelShown = false;
    for (KVX_Undo_Node* n = source->FindLast(); n && n->SequenceNumber == sequence; n = n->Previous) {
        if (n->Type != UndoTypeLabel) continue;
        if (!n->Description.empty()) {
            ShowUndoStepText(undoing, n->Description);
            stepLabelShown = true;
        }
        break;
    }

    KVX_ObjectManager* objects = nullptr;
    if (KVX_WorkerManager* managers = GetManagers()) objects = managers->ObjectManager;

    while (source && source->FindLast()->SequenceNumber == sequence) {
        WEMSystem().Tick();
        // Owned from here, so a throwing restore frees it too.
        std::unique_ptr<KVX_Undo_Node> node(UnlinkNewestUndoRecord(source));

        KVX_UndoStep step;
        step.Undoing = undoing;
        step.OtherList = undoing ? &RedoList : &UndoList;
        step.Object = GetThingyAs<KVX_Object>(node->ObjectID);
        if (step.Object) {
            if (objects && objects->GetCurrentObjectID() != step.Object->GetID())
                objects->SetCurrentObject(step.Object);
            step.Mesh = step.Object->Mesh.get();
        }

        if (!stepLabelShown && CompareNoCase(node->Description, NoUndoMessage) != 0) {
            if (!node->Description.empty())
                ShowUndoStepText(undoing, node->Description);
            else
                step.ShowOwnMessage = true;
        }

        RestoreState(*node, step);
    }
}

KVX_Undo_Node_Paint* KVX_UndoManager::GetCurrentPaintUndo()
{
    if (!UndoList) return nullptr;
    return dynamic_cast<KVX_Undo_Node_Paint*>(UndoList->FindLast()->Payload.get());
}

void KVX_UndoManager::DropNewestUndoNode()
{
    if (!UndoList) return;
    delete UnlinkNewestUndoRecord(UndoList);
}

void KVX_UndoManager::OptimizeUndoNodes(KVX_Undo_Node*& list, double seconds)
{
    TWEMStopwatch watch;
    watch.Start();
    KVX_Undo_Node* node = list;
    while (node) {
        KVX_Undo_Node* next = node->Next;
        if (!node->IsStillValid()) {
            if (node == list) list = next;
            node->Unlink();
            delete node;
            node = next;
            continue;
        }
        if (node->Parked) {
            node = next;
            continue;
        }
        switch (node->Type) {
        case UndoTypeSelection:
            if (!node->Visited) {
                node->Visited = 1;
                break;
            }
            if (auto* selection = dynamic_cast<KVX_Selection*>(node->Payload.get()))
                selection->EndUsing("OptimizeUndoNodes");
            node->Parked = 1;
            break;
        case UndoTypePaint:
            if (!ParkUndoPaintBlocks(*node, watch, seconds)) return;
            break;
        case UndoTypeMapImage:
            if (!ParkUndoMapImage(*node, watch, seconds)) return;
            break;
        case UndoTypeDisplayGroupFlags:
        case UndoTypePolygonMaterials:
        case UndoTypePolygonGroups:
            // Not marked parked: a later pass finds the array stored already.
            if (auto* values = dynamic_cast<KVX_LayerUndoNode*>(node->Payload.get())) values->PushToVirtualMemory();
            break;
        default: break;
        }
        if (UndoBudgetSpent(watch, seconds)) return;
        node = next;
    }
}

// ---- per-type dispatch ----

bool KVX_UndoManager::CaptureState(KVX_Undo_Node& node, KVX_Mesh* mesh)
{
    switch (node.Type) {
    case UndoTypeLabel: return CaptureLabel(node);
    case UndoTypeSelection: return CaptureSelection(node, mesh);
    case UndoTypeDeformation: return CaptureDeformation(node, mesh);
    case UndoTypePaint: return CapturePaint(node);
    case UndoTypeObjectTransform: return CaptureObjectTransform(node, mesh);
    case UndoTypeMorphStrengths: return CaptureMorphStrengths(node);
    case UndoTypeDisplayGroupFlags:
    case UndoTypePolygonMaterials:
    case UndoTypePolygonGroups: return CapturePolygonValues(node, mesh);
    case UndoTypeDisplayGroupStates: return CaptureDisplayGroupStates(node);
    case UndoTypeMaterialStates: return CaptureMaterialStates(node, mesh);
    case UndoTypePolygonGroupStates: return CapturePolygonGroupStates(node, mesh);
    // Map images, map assignments and tiling are filled by their typed entries after the
    // record is made; the rest carry nothing.
    default: return true;
    }
}

void KVX_UndoManager::RestoreState(KVX_Undo_Node& node, const KVX_UndoStep& step)
{
    switch (node.Type) {
    case UndoTypeLabel: RestoreLabel(node, step); break;
    case UndoTypeSelection: RestoreSelection(node, step); break;
    case UndoTypeDeformation: RestoreDeformation(node, step); break;
    case UndoTypePaint: RestorePaint(node, step); break;
    case UndoTypeObjectTransform: RestoreObjectTransform(node, step); break;
    case UndoTypeMapImage: RestoreMapImage(node, step); break;
    case UndoTypeMapAssignments: RestoreMapAssignments(node, step); break;
    case UndoTypeBrushTiling: RestoreTiling(node, step); break;
    case UndoTypeMorphStrengths: RestoreMorphStrengths(node, step); break;
    case UndoTypeDisplayGroupFlags:
    case UndoTypePolygonMaterials:
    case UndoTypePolygonGroups: RestorePolygonValues(node, step); break;
    case UndoTypeDisplayGroupStates: RestoreDisplayGroupStates(node, step); break;
    case UndoTypeMaterialStates: RestoreMaterialStates(node, step); break;
    case UndoTypePolygonGroupStates: RestorePolygonGroupStates(node, step); break;
    default: break; // 1006 names no map source any record carries; 1009 has no kind
    }
}
