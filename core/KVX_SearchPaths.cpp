#include "core/KVX_SearchPaths.h"

#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"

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
}

bool KVX_SearchPaths::Contains(std::string_view folder) const
{
    // Entries always end in a separator: "a/b" and "A/B/" are one folder.
    std::string withSeparator(folder);
    AddTrailingBackslash(withSeparator);
    for (const KVX_SearchPath* entry : *this)
        if (CompareNoCase(entry->Path, withSeparator) == 0) return true;
    return false;
}

void KVX_SearchPaths::Add(std::string_view folder, bool recursive)
{
    if (folder.empty() || Contains(folder)) return;
    WEMList<KVX_SearchPath*>::Add(new KVX_SearchPath(folder, recursive));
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
    if (name.empty()) return false;

    std::string found;
    for (const KVX_SearchPath* entry : *this) {
        if (FindFileInFolder(name, JoinToDataRoot(entry->Path), found, entry->Recursive)) {
            path = found;
            return true;
        }
    }
    if (!askUser) return false;
    std::string picked = resolved;
    if (!LocateMissingFile(picked, std::string_view(), cancelled) || picked.empty()) return false;
    AddFolderOf(picked, false);
    path = picked;
    return true;
}
