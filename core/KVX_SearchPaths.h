#pragma once
// Ordered lists of folders in which file names found in imported files are looked for
// (texture maps of a material, Poser geometry). Folders end in '/'; no list holds a
// folder twice (compared without regard to case) or an empty one.
#include "foundation/KVX_Thingy.h"
#include "foundation/WEMList.h"
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KVX_SearchPath : public virtual KVX_Thingy {
public:
    // A missing trailing separator is added.
    KVX_SearchPath(std::string_view folder, bool recursive);
    std::string Path;
    bool Recursive = false;
};

// The list keeps a table of its folders beside the entries, so that adding one does not
// walk the list: change it through these members, not through the plain list's.
class KVX_SearchPaths : public WEMList<KVX_SearchPath*> {
public:
    KVX_SearchPaths() = default;
    // Deletes the entries.
    ~KVX_SearchPaths() override;
    KVX_SearchPaths(const KVX_SearchPaths&) = delete;
    KVX_SearchPaths& operator=(const KVX_SearchPaths&) = delete;

    // A missing trailing separator does not matter.
    bool Contains(std::string_view folder) const;
    // Nothing when the folder is empty or already listed.
    void Add(std::string_view folder, bool recursive);
    // The folder of a file path, as Add.
    void AddFolderOf(std::string_view filePath, bool recursive);
    // Takes entry index out of the list without reading it (the caller may have deleted it).
    void RemoveAt(size_t index);
    // Deletes every entry.
    void DeleteAll();
    // path in/out. An existing file with a folder part: its folder joins the list. Else the
    // file name is looked for in each folder in list order (and below it for a recursive
    // one); else, with askUser, the user may pick the file, whose folder then joins the
    // list. The path becomes what was found; when nothing was, it stays as it was.
    // cancelled (may be null) is set when the user cancelled the question. Only regular
    // files count: a folder, pipe or device of that name is not found.
    bool FindFile(std::string& path, bool askUser, bool* cancelled);

private:
    // What Contains compares: the folder with its separator, lower-cased as CompareNoCase
    // folds.
    static std::string FolderKey(std::string_view folder);
    // Rebuilds the table when the plain list was changed behind its back.
    void SyncKeys() const;

    // Entries per key: one each, unless the plain list was given a duplicate.
    mutable std::unordered_map<std::string, size_t> Keys;
    mutable std::vector<const std::string*> EntryKeys; // each entry's key in Keys, in list order
};

// A relative path joined to the data root (WEMSystem().DataRoot); others as they are.
std::string JoinToDataRoot(std::string_view path);
