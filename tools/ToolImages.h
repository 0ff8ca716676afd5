#pragma once
// The pictures tools draw at the pointer, taken from the registry of interface textures.
class TWEMImageMap;

// A copy of the registered texture of that name as an image the tool overlays draw, made
// once and kept for the process; null when the registry holds no such texture.
TWEMImageMap* FindCursorImage(const char* name);
