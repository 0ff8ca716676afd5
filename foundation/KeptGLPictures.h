#pragma once
// The program-wide facts that decide whether a picture kept in the canvas's back buffer
// from one frame to the next still shows what it showed: a viewport drawn while the user
// drags keeps its picture there and redraws only what changed (Renderer/Renderer4/
// KVX_KeptGLPicture.h). GUI thread only.
#include <cstdint>
#include <vector>

// The shell says whether the canvas's back buffer keeps its pixels over a buffer swap;
// false until it has looked, and then no picture is kept.
void SetBackBufferKeptOverSwaps(bool kept);
bool IsBackBufferKeptOverSwaps();

// Each upload of a texture the frames may bind counts: a kept picture that showed the old
// texels is stale.
void CountGLTextureUpload();
uint32_t GetGLTextureUploadCount();

// A change of the polygons inside a box (in the space of the octree nodes' boxes) that also
// dropped the lists of the nodes holding them: a picture kept since draws the box again, not
// each of those nodes whole. A list dropped any other way counts as a plain drop, and a
// picture that finds one since its mark draws the changed nodes whole.
struct KeptGLPictureDamage {
    float Min[3], Max[3];
};
struct KeptGLPictureDamageMark {
    uint64_t Notes = 0;
    uint64_t PlainDrops = 0;
};
void NoteKeptGLPictureDamage(const float* min, const float* max);
void CountPlainListDrop();
KeptGLPictureDamageMark GetKeptGLPictureDamageMark();
// The boxes noted since the mark; false when some are no longer kept or a list was dropped
// plainly since.
bool KeptGLPictureDamageSince(const KeptGLPictureDamageMark& mark, std::vector<KeptGLPictureDamage>& boxes);

// Whatever draws into the canvas outside the engine's frames (a dialog's kept picture)
// makes every kept picture stale.
void ForgetKeptGLPictures();
uint32_t GetKeptGLPictureGeneration();
