#pragma once
// The brush image and brush shape libraries: every image file under the data root's
// Images and BrushShapes folders is an entry of a tree that mirrors the folders, its
// groups and entries each sorted by name without regard to case. The trees are the
// application's (KVX_Application::BrushImageTree, BrushShapeTree); the browsing panel
// makes the thumbnails.
#include "foundation/KVX_TreeGroup.h"

#include <cstdint>
#include <memory>
#include <string>

class TWEMImageMap;

// A folder of a library.
class KVX_BrushImageTreeGroup : public KVX_TreeGroup {};

// One image file of a library, or one of the two special entries (empty folder and
// extension) that come first.
class TBrushImageLibraryEntry : public KVX_Thingy {
public:
    static constexpr const char* NoTextureName = "___NoTexture";     // the brush uses no texture
    static constexpr const char* LoadTextureName = "___LoadTexture"; // the user picks a file

    TBrushImageLibraryEntry();
    // Deletes the thumbnail.
    ~TBrushImageLibraryEntry() override;

    // folder + the file's name as it is on disk; empty for a special entry. The entry's
    // name may differ: names drop some characters and are cut at 999.
    std::string GetFilePath() const;

    std::string Folder;                      // with its trailing '/'
    std::string FileBaseName;                // the file's name without the extension, as on disk
    std::string Extension;                   // without the dot
    std::unique_ptr<TWEMImageMap> Thumbnail; // made by the browsing panel
};

// a's name before b's, without regard to case: the order of a library's entries.
bool CompareEntryNames(const KVX_Thingy* a, const KVX_Thingy* b);

// The walk's callbacks. user is the address of the walk's state, whose first member is the
// current group: each folder entered becomes a new last child group of it (named after the
// folder, cut at its last dot), each image file an entry of it, and a folder left has its
// entries sorted, its parent's child groups sorted, and its parent becomes current again.
void UpdateBrushImageLibrary_OnVisitFolder(const char* folder, intptr_t user);
void UpdateBrushImageLibrary_OnVisitFile(const char* folder, const char* name, intptr_t user);
void UpdateBrushImageLibrary_OnLeaveFolder(const char* folder, intptr_t user);
