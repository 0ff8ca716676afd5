// Map of this file:
//   lists, actions, the limit, the step and the idle pass
#include "core/KVX_UndoManager.h"

#include "core/KVX_Application.h"
#include "core/KVX_UndoRecordKind.h"
#include "foundation/ErrorReporting.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMLanguage.h"
#include "foundation/TWEMStopwatch.h"
#include "foundation/TWEMSystem.h"
#include "foundation/VirtualMemory.h"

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

// ==== lists, actions, the limit, the step and the idle pass ====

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

// The id a record of the object carries, from the scene that made the object.
uint32_t UndoRecordObjectID(const KVX_Object& object)
{
    const KVX_UndoObjects* objects = KVX_UndoObjects::Get();
    if (!objects)
        ThrowError("KVX_UndoManager::CreateNode() was given an object, but no scene installed its objects");
    return objects->GetObjectID(object);
}

// An action's name: put back, it moves to the other list with its description. It shows
// no line of its own: the step shows a described label, and an empty one says nothing.
class UndoLabelKind final : public KVX_UndoRecordKind {
public:
    UndoLabelKind() : KVX_UndoRecordKind(UndoTypeLabel, Owner::None) {}

    bool Capture(KVX_Undo_Node& node, KVX_Object*) const override
    {
        node.Payload = std::make_unique<KVX_Thingy>();
        return true;
    }
    void Restore(KVX_UndoManager& undo, KVX_Undo_Node& node, const KVX_UndoStep& step) const override
    {
        undo.CreateAndPushNode(*step.OtherList, nullptr, UndoTypeLabel, 0, node.Description.c_str());
    }
};

const UndoLabelKind UndoLabelRecords;

} // namespace

KVX_Undo_Node* KVX_UndoManager::CreateNode(KVX_Object* object, int32_t type, int32_t subType)
{
    if (UndoLimitMegabytes() == 0 || type < UndoTypeLabel) return nullptr;
    auto node = std::make_unique<KVX_Undo_Node>();
    node->SubType = subType;
    node->Type = type;
    // Types no kind has taken carry nothing.
    if (const KVX_UndoRecordKind* kind = KVX_UndoRecordKind::Find(type))
        if (!kind->Capture(*node, object)) return nullptr;
    node->RefreshPayloadSize();
    if (object) node->ObjectID = UndoRecordObjectID(*object);
    return node.release();
}

void KVX_UndoManager::PushNode(KVX_Undo_Node*& list, KVX_Undo_Node* node)
{
    if (!node) return;
    NoteChange();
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
    if (source) NoteChange();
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

    const KVX_UndoObjects* objects = KVX_UndoObjects::Get();

    while (source && source->FindLast()->SequenceNumber == sequence) {
        WEMSystem().Tick();
        // Owned from here, so a throwing restore frees it too.
        std::unique_ptr<KVX_Undo_Node> node(UnlinkNewestUndoRecord(source));

        KVX_UndoStep step;
        step.Undoing = undoing;
        step.OtherList = undoing ? &RedoList : &UndoList;
        if (objects) objects->EnterObject(node->ObjectID, step);

        if (!stepLabelShown && CompareNoCase(node->Description, NoUndoMessage) != 0) {
            if (!node->Description.empty())
                ShowUndoStepText(undoing, node->Description);
            else
                step.ShowOwnMessage = true;
        }

        // Types no kind has taken restore nothing (1006 names no map source any record
        // carries; 1009 has no kind).
        if (const KVX_UndoRecordKind* kind = KVX_UndoRecordKind::Find(node->Type)) kind->Restore(*this, *node, step);
    }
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
    const KVX_UndoBudget budget{watch, seconds};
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
        if (const KVX_UndoRecordKind* kind = KVX_UndoRecordKind::Find(node->Type))
            if (!kind->Park(*node, budget)) return;
        if (budget.Spent()) return;
        node = next;
    }
}
