#pragma once
// The program-wide facts that decide whether a picture kept in the canvas's back buffer
// from one frame to the next still shows what it showed: a viewport drawn while the user
// drags keeps its picture there and redraws only what changed (Renderer/Renderer4/
// KVX_KeptGLPicture.h). GUI thread only.
#include <cstdint>

// The shell says whether the canvas's back buffer keeps its pixels over a buffer swap;
// false until it has looked, and then no picture is kept.
void SetBackBufferKeptOverSwaps(bool kept);
bool IsBackBufferKeptOverSwaps();

// Each upload of a texture the frames may bind counts: a kept picture that showed the old
// texels is stale.
void CountGLTextureUpload();
uint32_t GetGLTextureUploadCount();

// Whatever draws into the canvas outside the engine's frames (a dialog's kept picture)
// makes every kept picture stale.
void ForgetKeptGLPictures();
uint32_t GetKeptGLPictureGeneration();
