#include "scene/KVX_MeshTreeGroups.h"

#include "scene/KVX_Morph.h"
#include "scene/KVX_Selection.h"
#include "scene/TreeGroupReading.h"

bool KVX_MorphTreeGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    return ReadFolderBlock<KVX_MorphTreeGroup>(*this, stream, value);
}

bool KVX_MorphTreeGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key, const char* value)
{
    return ReadTreeKey<KVX_Morph>(*this, stream, key, value, "morph", 0, uint32_t(0));
}

bool KVX_SelectionTreeGroup::ReadChildGroup(std::FILE* stream, const char* /*key*/, const char* value)
{
    return ReadFolderBlock<KVX_SelectionTreeGroup>(*this, stream, value);
}

bool KVX_SelectionTreeGroup::LoadFromStream_Text_ConsiderCommand(std::FILE* stream, const char* key,
                                                                 const char* value)
{
    return ReadTreeKey<KVX_Selection>(*this, stream, key, value, "selection", 0, uint32_t(0));
}
