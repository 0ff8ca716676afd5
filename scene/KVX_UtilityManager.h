#pragma once
// The "Groups" tree of polygon groups, the weld precision and the naming services: unique
// names for new items, names for copies and the checks on image-map file names. The tree,
// group and weld services come with the meshes' groups.
#include "foundation/KVX_Manager.h"
#include "scene/KVX_ManagerTreeServices.h"
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class KVX_TopTreeGroup;
class KVX_TreeGroup;
class TWEMMaterialMapSource;

class KVX_UtilityManager : public KVX_Manager, public KVX_ManagerTreeServices {
public:
    KVX_UtilityManager();
    ~KVX_UtilityManager() override;
    KVX_TopTreeGroup* GetGroupTree() const { return GroupTree.get(); }

    // ---- unique names ----
    // The base name when no item of the domain bears it (without regard to case), else
    // "name (n)" with n one above the highest number among the numbered names that follow the
    // first item bearing the plain name. Should that name be taken all the same (a numbered
    // item standing before the plain one), the next free number is used.

    // Display-group slots 0 to 29 whose group is enabled.
    void MakeUniqueDisplayGroupName(const std::string& name, std::string& out);
    // Members of node and of its child groups, depth first; group names are not examined.
    std::string MakeUniqueTreeName(KVX_TreeGroup* node, const std::string& name);
    // Every map of the map manager, by its name without the extension. The extension of
    // fileName is kept when it is a supported image format, else it becomes the first one.
    void MakeUniqueMapFileName(const std::string& fileName, std::string& out);

    // Drops a trailing "(...)" with the white space before it, then adds " Copy" unless the
    // name already ends in it; with unique, the result is made unique by that operation.
    using UniqueNameOperation = void (KVX_UtilityManager::*)(const std::string& name, std::string& out);
    void MakeCopyName(std::string& out, const std::string& name, UniqueNameOperation unique = nullptr);

    // ---- name checks ----

    // The extension equals one of the file manager's image-saving formats (without regard
    // to case).
    static bool IsSupportedImageFormat(std::string_view extension);
    // False when the extension is not a supported format (errorText, when given, explains)
    // or when another map than item bears the name without its extension.
    bool ValidateMapFileName(const std::string& name, const TWEMMaterialMapSource* item, std::string* errorText);

    // Project key "WeldThreshold": welding uses the tolerance 10^-WeldThreshold. A scene
    // reset keeps it.
    float WeldThreshold = 8.0f;

private:
    std::unique_ptr<KVX_TopTreeGroup> GroupTree; // "Groups"
};

// The unique-name rule over names visited in order. suffix follows the number (a map's
// extension); the base is cut so that the whole name keeps within maxLength bytes.
std::string MakeUniqueNameAmong(std::string_view base, const std::vector<std::string_view>& names,
                                std::string_view suffix, size_t maxLength);
// The name without its trailing "(...)" and with " Copy" added as for MakeCopyName, kept
// within maxLength bytes.
std::string MakeCopyNameOf(std::string_view name, size_t maxLength);
// A map file name at its last '.' (a separator stops the search): base without the '.',
// extension after it (empty when there is none).
void SplitMapFileName(std::string_view name, std::string_view& base, std::string_view& extension);
