/*
 * Keeps a list of folders and resolves file names against it. Two tables shadow the list: Keys
 * counts the entries per folded folder name, and EntryKeys points, entry by entry, at the matching
 * key inside Keys. Contains, Add and RemoveAt call SyncKeys before they use the tables. FindFile
 * tries the path itself, then the listed folders, then the user, and the first and last of these
 * feed the file's folder back into the list.
 */
#include "core/KVX_SearchPaths.h"

#include <algorithm>

#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"

#include <memory>

KVX_SearchPath::KVX_SearchPath(std::string_view folder, bool recursive)
    : Path(folder), Recursive(recursive)
{
    AddTrailingBackslash(Path);
    SetName("KVX_SearchPath");
}

KVX_SearchPaths::~KVX_SearchPaths()
{
    DeleteAll();
}

void KVX_SearchPaths::DeleteAll()
{
    for (KVX_SearchPath* entry : *this)
        delete entry;
    Clear();
    Keys.clear();
    EntryKeys.clear();
}

std::string KVX_SearchPaths::FolderKey(std::string_view folder)
{
    // Entries always end in a separator: "a/b" and "A/B/" are one folder.
    std::string key(folder);
    AddTrailingBackslash(key);
    for (char& c : key) c = CharToLower(c);
    return key;
}

void KVX_SearchPaths::SyncKeys() const
{
    if (EntryKeys.size() == Count()) return;
    Keys.clear();
    EntryKeys.clear();
    for (const KVX_SearchPath* entry : *this) {
        // Entries "A/" and "a/" share the key "a/", with a count of 2 and two equal pointers. The
        // pointers survive later insertions, since unordered_map does not move its elements when
        // it rehashes.
        auto key = Keys.try_emplace(FolderKey(entry->Path), 0).first;
        ++key->second;
        EntryKeys.push_back(&key->first);
    }
}

bool KVX_SearchPaths::Contains(std::string_view folder) const
{
    SyncKeys();
    return Keys.count(FolderKey(folder)) != 0;
}

void KVX_SearchPaths::Add(std::string_view folder, bool recursive)
{
    if (folder.empty()) return;
    SyncKeys();
    std::string key = FolderKey(folder);
    if (Keys.count(key)) return;
    // Should any step fail, the list and the table differ in length and SyncKeys rebuilds.
    auto entry = std::make_unique<KVX_SearchPath>(folder, recursive);
    // Room for the key before the list takes the entry, grown geometrically: one slot more
    // at each add made every add copy the whole table.
    if (EntryKeys.size() == EntryKeys.capacity()) EntryKeys.reserve(std::max<size_t>(16, 2 * EntryKeys.capacity()));
    WEMList<KVX_SearchPath*>::Add(entry.get());
    entry.release();
    EntryKeys.push_back(&Keys.emplace(std::move(key), 1).first->first);
}

void KVX_SearchPaths::RemoveAt(size_t index)
{
    if (index >= Count()) return;
    SyncKeys();
    // The key comes from the table, not from the entry, which may already be gone. A count of 2
    // drops to 1 and the folder still counts as listed; at 0 the key goes, and the pointer to it
    // right after.
    const auto key = Keys.find(*EntryKeys[index]);
    if (key != Keys.end() && --key->second == 0) Keys.erase(key);
    EntryKeys.erase(EntryKeys.begin() + static_cast<std::ptrdiff_t>(index));
    WEMList<KVX_SearchPath*>::RemoveAt(index);
}

void KVX_SearchPaths::AddFolderOf(std::string_view filePath, bool recursive)
{
    std::string folder, file;
    SplitPath(filePath, folder, file);
    Add(folder, recursive);
}

std::string JoinToDataRoot(std::string_view path)
{
    const std::string& root = WEMSystem().DataRoot;
    // With the root "data", "maps/a.png" gives "data/maps/a.png", while "/maps/a.png" stays as it
    // is.
    if (path.empty() || IsPathSeparator(path.front()) || root.empty()) return std::string(path);
    std::string joined = root;
    AddTrailingBackslash(joined);
    return joined.append(path);
}

bool KVX_SearchPaths::FindFile(std::string& path, bool askUser, bool* cancelled)
{
    if (path.empty()) return false;
    std::string folder, name;
    SplitPath(path, folder, name);
    const std::string resolved = JoinToDataRoot(path);
    // A bare name that happens to exist is still looked for in the folders.
    if (!folder.empty() && FileExists(resolved)) {
        AddFolderOf(resolved, false);
        path = resolved;
        return true;
    }
    // From here only the name counts: a missing "old/skin.png" is looked for as "skin.png".
    if (name.empty()) return false;

    std::string found;
    for (const KVX_SearchPath* entry : *this) {
        if (FindFileInFolder(name, JoinToDataRoot(entry->Path), found, entry->Recursive)) {
            path = found;
            return true;
        }
    }
    if (!askUser) return false;
    // A copy, so that path keeps its value when nothing is picked. Only the call below receives
    // cancelled; the other ways out leave the caller's flag untouched.
    std::string picked = resolved;
    if (!LocateMissingFile(picked, std::string_view(), cancelled) || picked.empty()) return false;
    AddFolderOf(picked, false);
    path = picked;
    return true;
}
