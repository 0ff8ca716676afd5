/*
 * Holds plain counters, a flag and a ring of damage boxes; nothing is pushed to a picture's
 * holder, which learns of a change by comparing a count or mark it took earlier with the present
 * one.
 */
#include "foundation/KeptGLPictures.h"

#include <algorithm>
#include <array>

namespace {
bool g_backBufferKept = false;
uint32_t g_textureUploads = 0;
uint32_t g_generation = 0;

// The last notes, by number modulo the size: a picture held a few frames finds its own.
constexpr uint64_t DamageNotesKept = 512;
std::array<KeptGLPictureDamage, DamageNotesKept> g_damage;
uint64_t g_damageNotes = 0;
uint64_t g_plainDrops = 0;
} // namespace

void NoteKeptGLPictureDamage(const float* min, const float* max)
{
    KeptGLPictureDamage& d = g_damage[g_damageNotes % DamageNotesKept];
    std::copy(min, min + 3, d.Min);
    std::copy(max, max + 3, d.Max);
    ++g_damageNotes;
}

void CountPlainListDrop()
{
    ++g_plainDrops;
}

KeptGLPictureDamageMark GetKeptGLPictureDamageMark()
{
    return {g_damageNotes, g_plainDrops};
}

bool KeptGLPictureDamageSince(const KeptGLPictureDamageMark& mark, std::vector<KeptGLPictureDamage>& boxes)
{
    boxes.clear();
    // Testing for a mark ahead of the count first keeps the unsigned subtraction from wrapping. A
    // mark at 10 still works at count 522, but note 522 then overwrites slot 10, and at 523 the
    // answer is false.
    if (mark.PlainDrops != g_plainDrops || mark.Notes > g_damageNotes || g_damageNotes - mark.Notes > DamageNotesKept)
        return false;
    for (uint64_t n = mark.Notes; n < g_damageNotes; ++n) boxes.push_back(g_damage[n % DamageNotesKept]);
    return true;
}

void SetBackBufferKeptOverSwaps(bool kept)
{
    g_backBufferKept = kept;
    // Moves the generation on even when the flag is unchanged.
    ForgetKeptGLPictures();
}

bool IsBackBufferKeptOverSwaps()
{
    return g_backBufferKept;
}

void CountGLTextureUpload()
{
    ++g_textureUploads;
}

uint32_t GetGLTextureUploadCount()
{
    return g_textureUploads;
}

void ForgetKeptGLPictures()
{
    ++g_generation;
}

uint32_t GetKeptGLPictureGeneration()
{
    return g_generation;
}
