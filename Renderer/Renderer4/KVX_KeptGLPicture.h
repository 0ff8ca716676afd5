#pragma once
// A viewport's OpenGL picture kept in the canvas's back buffer from one frame to the next
// while the user drags a tool: the next render redraws, under a scissor, only the rectangles
// where a node changed, puts back the rectangles something was drawn over since from a
// clean copy of the picture in a texture, and draws nothing at all when neither happened.
// A rectangle drawn goes into the clean copy when something is about to be drawn over it,
// or else before the next frame draws (each copy waits for the rasterizer; then nothing is
// left to wait for): until then the back buffer holds it, as whatever draws over the
// picture says so beforehand. What the picture was drawn from is kept with it: a key of
// everything outside the node lists that the pixels depend on, and for each node drawn its
// list's serial and its rectangle on the screen. After frames in which the viewport was
// drawn otherwise (its idle picture between two strokes) the whole clean copy is put back.
// Any difference in the key, or a canvas whose back buffer is not kept over swaps, makes
// the next render draw the whole picture.
// GUI thread only.
#include "foundation/KeptGLPictures.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

// Pixels of the GL window, rows from the bottom: [X0, X1) x [Y0, Y1).
struct KVX_PixelRect {
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;

    bool Empty() const { return X1 <= X0 || Y1 <= Y0; }
    // The smallest rectangle holding both; an empty one adds nothing.
    void Unite(const KVX_PixelRect& other);
    KVX_PixelRect Intersection(const KVX_PixelRect& other) const;
    bool Overlaps(const KVX_PixelRect& other) const { return !Intersection(other).Empty(); }
    bool Contains(const KVX_PixelRect& other) const
    {
        return X0 <= other.X0 && Y0 <= other.Y0 && X1 >= other.X1 && Y1 >= other.Y1;
    }
    int64_t Area() const { return Empty() ? 0 : int64_t(X1 - X0) * int64_t(Y1 - Y0); }
    bool operator==(const KVX_PixelRect& other) const = default;
};

// Rectangles to draw again, each drawn in a pass of its own: rectangles may overlap (a pixel
// drawn twice comes out the same), one inside another is dropped.
void AddPixelRect(std::vector<KVX_PixelRect>& rects, const KVX_PixelRect& rect);
// At most count rectangles: the two whose union grows least are joined until they fit.
void LimitPixelRects(std::vector<KVX_PixelRect>& rects, size_t count);

class KVX_KeptGLPicture {
public:
    KVX_KeptGLPicture() = default;
    // The clean copy's texture goes with it.
    ~KVX_KeptGLPicture();
    KVX_KeptGLPicture(const KVX_KeptGLPicture&) = delete;
    KVX_KeptGLPicture& operator=(const KVX_KeptGLPicture&) = delete;

    // The next render draws everything.
    void Forget();
    // A rectangle of the canvas (y from the top, canvas pixels) is about to be drawn over
    // the picture after its render; the next render draws the scene there again. What the
    // clean copy lacks of it is copied first. Nothing while no picture is kept.
    void DrawnOver(int32_t x, int32_t y, int32_t width, int32_t height, int32_t canvasHeight);
    // The viewport is about to be drawn otherwise (its cached or software picture) over the
    // picture: the next render puts all of it back from the clean copy, completed first.
    void DrawnOverWhole();
    bool IsValid() const { return Valid; }

    struct NodeEntry {
        uint64_t Serial = 0; // of the node's list when drawn; 0: drawn without one
        KVX_PixelRect Rect;
        uint32_t Seen = 0; // the render that last found the node visible
    };

    // Written by the renderer.
    bool Valid = false;
    std::vector<uint64_t> Key;
    uint32_t Frame = 0;                        // the application's frame counter at the render
    uint32_t Renders = 0;                      // renders of this picture, for NodeEntry::Seen
    std::vector<KVX_PixelRect> DrawnOverRects; // since the render
    bool WholeDrawnOver = false;               // since the render
    std::unordered_map<const void*, NodeEntry> Nodes;
    // The changes noted so far when the nodes' entries were taken: a node whose list was
    // dropped for a noted change is drawn again in the change's box only.
    KeptGLPictureDamageMark DamageMark;
    // The picture as drawn, before anything was drawn over it: a texture of the viewport's
    // size, 0 for none.
    uint32_t CleanTexture = 0;
    int32_t CleanWidth = 0, CleanHeight = 0;
    int32_t CleanX = 0, CleanY = 0; // the viewport's lower left corner in the window
    // Rectangles drawn that the clean copy does not hold yet; lost when something may have
    // been drawn over them unannounced (the next render draws them again).
    std::vector<KVX_PixelRect> UncopiedRects;
    bool UncopiedLost = false;
    // The uncopied rectangles that meet over (all for an empty one) into the clean copy,
    // while the back buffer surely holds them: in the frame of the render or the next.
    void CopyUncopied(const KVX_PixelRect& over);
    // What the last render drew of the scene: nothing, rectangles under the scissor, or all;
    // and the rectangles it put back from the clean copy.
    enum class Pass { Nothing, Rectangles, Whole };
    Pass LastPass = Pass::Whole;
    std::vector<KVX_PixelRect> LastRects;
    std::vector<KVX_PixelRect> LastRestored;
};
