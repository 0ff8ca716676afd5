#pragma once
// The engine's interface pictures ship in one archive, data root + "Data/Graphics.dat":
// packed records (foundation/PackedArchive.h), each an image file that becomes a texture
// of the registry named after the file without its extension.
class KVX_GL_Texture;

// Loads every image of the archive into the texture registry and returns "BrushTileTool".
// A missing archive, or one without "BrushTileTool", is reported in a box and ends the
// process with exit code 1. A damaged record ends the loading; what was loaded stays.
KVX_GL_Texture* LoadGuiImageArchive();
