#pragma once
// Stand-in declaration until the GUI image archive is merged (see tests/pending/README.md).
class KVX_GL_Texture;

KVX_GL_Texture* LoadGuiImageArchive();
