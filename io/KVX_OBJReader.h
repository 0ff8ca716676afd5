#pragma once
// The OBJ and MTL readers below the file level: the fuzz targets and the benchmark feed
// them streams, the file entry points of KVX_IOManager open the files.
#include "io/KVX_IOManager.h"

#include <cstdio>
#include <string>

class TWEMPolyMesh;

// The OBJ text of stream into the empty mesh: arrays, polygons, groups, materials (without
// their MTL channels), the element group named after path and the MTL file name. No
// rebuild. False with error set (file = path) when the text is refused; the mesh is then
// left as it was.
bool ParseOBJStream(std::FILE* stream, const std::string& path, TWEMPolyMesh& mesh,
                    const KVX_IOManager::OBJReadOptions& options, KVX_IOManager::ReadError* error);
// The MTL text of stream into the channels of mesh's existing materials; warnings name
// path (none when quiet).
void ReadMTLStream(std::FILE* stream, const std::string& path, TWEMPolyMesh& mesh, bool quiet);
