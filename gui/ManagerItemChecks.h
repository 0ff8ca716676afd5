#pragma once
// What a manager item is and whether a name may be taken: the questions the manager tree
// asks before a drag, a drop and a rename. They only read the managers.
class KVX_Thingy;
class TWEMThingy;

namespace KVX::GUI {

// The item lies in one of the trees that take drops: the objects, the selections, the
// morphs or the map manager's layers (searched in that order, groups and members).
bool IsManagerTreeItem(const KVX_Thingy* thingy);
// A paint layer of the image maps.
bool IsMapLayerThingy(const KVX_Thingy* thingy);
// No enabled display group 0 to 29 but group bears the name, without regard to case.
// Groups 30 and 31 are never looked at. The rename window's validator signature.
bool IsDisplayGroupNameFree(const char* name, const TWEMThingy* group);

} // namespace KVX::GUI
