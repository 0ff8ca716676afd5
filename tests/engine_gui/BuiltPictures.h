#pragma once
// The interface pictures the build drew and packed (VP_BUILD_DIR), loaded into the texture
// registry as the engine start loads them; before the tools are made, so that they find
// their icons and pointers.
#include "core/GuiImageArchive.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"

#include <string>

inline void LoadBuiltPictures()
{
    TWEMSystem& system = WEMSystem();
    const std::string ownRoot = system.DataRoot;
    system.DataRoot = std::string(VP_BUILD_DIR) + "/";
    CreateTextureRegistry();
    LoadGuiImageArchive();
    system.DataRoot = ownRoot;
}
