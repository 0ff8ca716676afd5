#pragma once
// The handlers of the command ranges, one per range (the pump's table binds them), and the
// lookups the handlers share to turn the ids an event carries into objects. Each handler
// lives in core/commands/, in the file named after its range (6000-6026 in
// SelectionEvents.cpp); the lookups are in CommandHandlers.cpp.
//
// Map of this file:
//   range handlers
//   typed lookups
//   rename window requests
#include <cstdint>
#include <functional>
#include <string>

class KVX_MorphUnion;
class KVX_Thingy;
class TWEMMaterial;
class TWEMMaterialChannel;
class WEMEvent;

// ==== range handlers: true when the command was handled ====
bool HandleSceneCommand(WEMEvent* event);        // 1000-1045
bool HandleValueCommand(WEMEvent* event);        // 2000-2082
bool HandleApplicationCommand(WEMEvent* event);  // 3000-3006
bool HandleObjectFolderCommand(WEMEvent* event); // 4000-4007
bool HandleMorphCommand(WEMEvent* event);        // 5000-5012
bool HandleSelectionCommand(WEMEvent* event);    // 6000-6026
bool HandleTilingCommand(WEMEvent* event);       // 7000-7039
bool HandleLayerCommand(WEMEvent* event);        // 8000-8016
bool HandleMaterialCommand(WEMEvent* event);     // 9000-9007
bool HandleGroupCommand(WEMEvent* event);        // 10000-10005
bool HandleFileCommand(WEMEvent* event);         // 11000-11033
bool HandleWindowCommand(WEMEvent* event);       // 12000-12030
bool HandleMapCommand(WEMEvent* event);          // 13000-13012
bool HandleBrushControlCommand(WEMEvent* event); // 14000-14011
bool HandleHostCommand(WEMEvent* event);         // 15000-15010

// The second file of a morph-injection pair: the file name (after the last '/' or '\\')
// without its extension loses a final "MOR" (any case) for "REM" when it is longer than
// three characters, else gains "_REM"; folder and extension stay.
std::string MakeMorphRemovalFileName(const std::string& path);

// ==== typed lookups: null for id 0, an unknown id or an object of another class ====
TWEMMaterialChannel* GetMaterialChannelByID(uint32_t id);
TWEMMaterial* GetMaterialByID(uint32_t id);
KVX_MorphUnion* GetMorphUnionByID(uint32_t id);

// ==== rename window requests ====
// A text check of the rename window: false refuses the typed text.
using KVX_NameCheck = std::function<bool(const std::string& text)>;
// The stored form of text (as a name keeps it) equals stored, without regard to case.
bool IsSameStoredName(const char* stored, const std::string& text);
// The rename window on an existing entry: its name first, OK posts 12022.
void OpenRenameRequest(const KVX_Thingy& target, KVX_NameCheck check);
// No item of the list but the one with itemID bears the name, compared as IsSameStoredName
// does. Items have GetID and GetName.
template <class List>
bool IsNameFreeIn(const List& items, const std::string& name, uint32_t itemID)
{
    for (const auto* item : items)
        if (item->GetID() != itemID && IsSameStoredName(item->GetName(), name)) return false;
    return true;
}
// The first half of a create pair: the pair's name holder (one per OK event, made on first
// use and kept to the process end) takes the proposed name and the window opens on it,
// titled by the text titleTextID; OK posts okEvent, whose handler creates the item from the
// typed text.
void OpenCreateRequest(const std::string& name, int titleTextID, int32_t okEvent, KVX_NameCheck check);

// The painting benchmark (1033): measured milliseconds and runs since the start; never
// reset by the program.
struct PaintBenchmarkTotals {
    int TotalMilliseconds = 0;
    int Runs = 0;
};
extern PaintBenchmarkTotals PaintBenchmark;

// Set once the paint-channel note has been shown in a box; later notes go to the warning
// line. Process-wide, never cleared by the program.
extern unsigned char PaintChannelNoteShown;
