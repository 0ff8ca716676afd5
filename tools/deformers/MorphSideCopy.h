#pragma once
// The morph side copy behind the "Right To Left" (command number 0) and "Left To Right"
// (any other number) buttons of the mirror and symmetry panel: the selected part of each
// selected object's current morph is copied across its symmetry plane, as one undo step.
class WEMEvent;

// False, with nothing changed, when a selected object has no current morph.
bool MirrorMorphCommand(WEMEvent* event);
