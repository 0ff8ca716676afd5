#include "core/KVX_SearchPaths.h"

#include "foundation/StringUtils.h"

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
    for (const KVX_SearchPath* entry : *this)
        if (CompareNoCase(entry->Path, folder) == 0) return true;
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

// Placeholder until the search is built.
bool KVX_SearchPaths::FindFile(std::string&, bool, bool*)
{
    return false;
}
