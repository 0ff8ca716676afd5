#pragma once
// The project the program tests open: an imported object whose materials show one colour
// map, framed in every viewport.
#include <string>
#include <vector>

class KVX_WorkerManager;
class KVX_Object;

// A flat figure of its own as OBJ and MTL files in folder (ending without '/'): a 6 x 8 grid
// of quads 0.1 apart (a slight ripple in depth) with texture coordinates over the whole map,
// of the orange material "skin". The OBJ file's path.
std::string WriteGridFigure(const std::string& folder);

// Gives the named materials of the object's mesh one RGB map (side x side, 3 bytes a texel)
// on their colour channel, unlocks every viewport and frames it on the object in material
// colours: "" on success, else what failed.
std::string FrameWithMap(KVX_WorkerManager& managers, KVX_Object& object, int side,
                         const std::vector<unsigned char>& rgb, const char* mapName,
                         const std::vector<std::string>& materials);
// The same, then the project saved at path.
std::string SaveFramedProject(KVX_WorkerManager& managers, KVX_Object& object, int side,
                              const std::vector<unsigned char>& rgb, const char* mapName,
                              const std::vector<std::string>& materials, const std::string& path);
