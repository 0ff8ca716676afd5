// Stand-in until the GUI image archive is merged (see tests/pending/README.md): loads nothing.
#include "core/GuiImageArchive.h"
#include "foundation/KVX_GL_Texture.h"

KVX_GL_Texture* LoadGuiImageArchive()
{
    return FindTexture("BrushTileTool");
}
