#include "materials/TWEMMaterialMap.h"

#include "foundation/KeyedText.h"
#include "materials/TWEMMaterialMapSource.h"
#include "mesh/TWEMMaterialList.h"

#include <cstring>

TWEMMaterialMap::TWEMMaterialMap()
{
    // The mesh below this library holds its maps by name only: every map that exists
    // leaves behind the way to delete it.
    TWEMMaterialMapList::SetMapDeleter([](TWEMMaterialMap* map) { delete map; });
}

TWEMMaterialMapSource* TWEMMaterialMap::GetSource() const
{
    return MapSourceID == 0 ? nullptr : GetThingyAs<TWEMMaterialMapSource>(MapSourceID);
}

bool TWEMMaterialMap::SaveToStream_Text(std::FILE* stream, bool /*withBlock*/)
{
    // Written as a signed 32-bit number, the way the reader takes it back.
    WriteKeyInt(stream, "ID", static_cast<int32_t>(GetID()));
    return true;
}

bool TWEMMaterialMap::LoadFromStream_Text_ConsiderCommand(std::FILE* /*stream*/, const char* key,
                                                          const char* value)
{
    if (key && value && std::strcmp(key, "ID") == 0) SavedID = ParseKeyInt(value);
    return true;
}
