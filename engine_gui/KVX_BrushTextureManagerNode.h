#pragma once
// A brush library pop-up: the library's folders as rows with a grid of 32 x 32 thumbnails
// under each open folder, and on the image library a "Texture Options" area. A thumbnail's
// click posts the pick event with the entry as its target; the thumbnails are made once and
// kept by the entries.
#include "engine_gui/KVX_ManagerNode.h"

#include <cstdint>
#include <string>
#include <vector>

class KVX_TreeGroup;
class TBrushImageLibraryEntry;

class KVX_BrushTextureManagerNode : public TGui_Node {
public:
    static constexpr int Cell = 32, OptionsHeight = 90;
    KVX_BrushTextureManagerNode(TGui_Node* parent, uint32_t libraryID, bool withOptions);

    void Rebuild();
    void UpdateBrushLibrary();
    void AddLibraryFolders(KVX_TreeGroup* first, int depth);
    // A leading run of digits and one '-', '.' or '_' after it; the whole name when nothing
    // would remain.
    static std::string StripSortPrefix(const std::string& name);
    // The entry's thumbnail, made on its first display (white when the file cannot be read).
    void MakeThumbnail(TBrushImageLibraryEntry& entry) const;
    // The same for every file entry without a thumbnail, the pictures decoded on the worker
    // pool; only the entries are touched on the calling thread.
    void MakeThumbnails(const std::vector<TBrushImageLibraryEntry*>& entries) const;
    bool IsShapeLibrary() const;

    TGui_Node* Frame = nullptr;
    KVX_ManagerNode* List = nullptr;
    TGui_Node* Options = nullptr;
    uint32_t LibraryID = 0;
    int32_t PickEventID = -1;
    int32_t LoadEventID = -1;
};
