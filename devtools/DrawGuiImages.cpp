// Draws the engine's interface pictures as PNG files (RGBA), for the image archive.
//
//     vp_draw_gui_images FOLDER NAME...
//
// writes FOLDER/NAME.png for every NAME it knows how to draw; an unknown name or a file
// that cannot be written is an error (exit code 1).
//
// Shapes are sampled 4 x 4 times per pixel. The colour channels are composited over the
// picture's background colour even where the alpha stays 0, so a picture whose alpha the
// engine drops (the lock, the map placeholders) still shows smooth edges.
//
// Map of this file:
//   shapes
//   pictures
#include "foundation/ImageFiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Colour {
    float R, G, B, A;
};

constexpr Colour Rgb(int r, int g, int b, int a = 255)
{
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// x, y in pixels from the top left corner; true inside the shape.
using Shape = std::function<bool(float x, float y)>;

class Canvas {
public:
    Canvas(int width, int height, Colour background)
        : Width(width), Height(height), Pixels(size_t(width) * size_t(height), background)
    {
    }

    void Fill(const Shape& inside, Colour colour)
    {
        constexpr int Samples = 4;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                int hits = 0;
                for (int sy = 0; sy < Samples; ++sy)
                    for (int sx = 0; sx < Samples; ++sx)
                        hits += inside(x + (sx + 0.5f) / Samples, y + (sy + 0.5f) / Samples);
                if (hits == 0) continue;
                const float cover = colour.A * float(hits) / float(Samples * Samples);
                Colour& p = Pixels[size_t(y) * size_t(Width) + size_t(x)];
                p.R += (colour.R - p.R) * cover;
                p.G += (colour.G - p.G) * cover;
                p.B += (colour.B - p.B) * cover;
                p.A += (1.0f - p.A) * cover;
            }
        }
    }

    // Every pixel from a colour function of the point, averaged over the samples.
    void Shade(const std::function<Colour(float x, float y)>& colour)
    {
        constexpr int Samples = 4;
        for (int y = 0; y < Height; ++y) {
            for (int x = 0; x < Width; ++x) {
                Colour sum{0, 0, 0, 0};
                for (int sy = 0; sy < Samples; ++sy)
                    for (int sx = 0; sx < Samples; ++sx) {
                        const Colour c = colour(x + (sx + 0.5f) / Samples, y + (sy + 0.5f) / Samples);
                        sum.R += c.R, sum.G += c.G, sum.B += c.B, sum.A += c.A;
                    }
                constexpr float n = Samples * Samples;
                Pixels[size_t(y) * size_t(Width) + size_t(x)] = {sum.R / n, sum.G / n, sum.B / n, sum.A / n};
            }
        }
    }

    // Bottom row first, as the image files want it.
    std::vector<unsigned char> Bytes() const
    {
        std::vector<unsigned char> out;
        out.reserve(Pixels.size() * 4);
        for (int y = Height - 1; y >= 0; --y) {
            for (int x = 0; x < Width; ++x) {
                const Colour& p = Pixels[size_t(y) * size_t(Width) + size_t(x)];
                for (const float c : {p.R, p.G, p.B, p.A})
                    out.push_back((unsigned char)std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f));
            }
        }
        return out;
    }

    const int Width, Height;

private:
    std::vector<Colour> Pixels;
};

// ==== shapes ====

Shape Rect(float x0, float y0, float x1, float y1)
{
    return [=](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
}

Shape Circle(float cx, float cy, float r)
{
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}

// The part of a ring above its centre (a padlock's shackle).
Shape UpperRing(float cx, float cy, float inner, float outer)
{
    return [=](float x, float y) {
        const float d = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return y <= cy && d >= inner * inner && d <= outer * outer;
    };
}

// A stroke of the given half width between two points.
Shape Segment(float x0, float y0, float x1, float y1, float halfWidth)
{
    return [=](float x, float y) {
        const float dx = x1 - x0, dy = y1 - y0;
        const float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        const float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
        return ex * ex + ey * ey <= halfWidth * halfWidth;
    };
}

Shape Checker(int cell)
{
    return [=](float x, float y) { return (int(x) / cell + int(y) / cell) % 2 == 1; };
}

// Diagonal bands that tile seamlessly when the period divides the picture's sides.
Shape Stripes(int period)
{
    return [=](float x, float y) { return (int(x) + int(y)) % period < period / 2; };
}

Shape Frame(float x0, float y0, float x1, float y1, float width)
{
    return [=](float x, float y) {
        return Rect(x0, y0, x1, y1)(x, y) && !Rect(x0 + width, y0 + width, x1 - width, y1 - width)(x, y);
    };
}

// ==== pictures ====

// The tiling tool: a 3 x 3 grid of tiles, the same dab in each.
Canvas BrushTileTool()
{
    const Colour ink = Rgb(48, 52, 60);
    Canvas c(32, 32, Rgb(232, 234, 240, 0));
    c.Fill(Rect(2, 2, 30, 30), Rgb(232, 234, 240));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c.Fill(Circle(2 + 28.0f * (i + 0.5f) / 3, 2 + 28.0f * (j + 0.5f) / 3, 2.6f), Rgb(40, 110, 210));
    for (int k = 1; k < 3; ++k) {
        const float at = 2 + 28.0f * k / 3;
        c.Fill(Rect(at - 0.5f, 2, at + 0.5f, 30), ink);
        c.Fill(Rect(2, at - 0.5f, 30, at + 0.5f), ink);
    }
    c.Fill(Frame(2, 2, 30, 30, 1.5f), ink);
    return c;
}

// A map that is switched off: a checkered sheet crossed out.
Canvas MapDisabled()
{
    Canvas c(32, 32, Rgb(244, 244, 244));
    c.Fill(Checker(4), Rgb(200, 200, 204));
    c.Fill(Frame(0, 0, 32, 32, 2), Rgb(90, 90, 96));
    c.Fill(Segment(6, 6, 26, 26, 2.2f), Rgb(200, 30, 30));
    c.Fill(Segment(26, 6, 6, 26, 2.2f), Rgb(200, 30, 30));
    return c;
}

// Drawn on polygons whose material has no map: a plain two-grey checker.
Canvas NoMapApplied()
{
    Canvas c(64, 64, Rgb(190, 190, 194));
    c.Fill(Checker(8), Rgb(128, 128, 134));
    return c;
}

// Drawn on meshes without texture coordinates: warning stripes.
Canvas NoUVMap()
{
    Canvas c(64, 64, Rgb(235, 160, 40));
    c.Fill(Stripes(16), Rgb(150, 36, 36));
    return c;
}

// A locked layer: a padlock.
Canvas Lock()
{
    Canvas c(32, 32, Rgb(214, 214, 218, 0));
    c.Fill(UpperRing(16, 15, 4.5f, 7.5f), Rgb(120, 124, 134));
    c.Fill(Rect(8.5f, 15, 11.5f, 16), Rgb(120, 124, 134));
    c.Fill(Rect(20.5f, 15, 23.5f, 16), Rgb(120, 124, 134));
    c.Fill(Rect(6, 15, 26, 29), Rgb(196, 150, 40));
    c.Fill(Frame(6, 15, 26, 29, 1.2f), Rgb(120, 86, 20));
    c.Fill(Circle(16, 20.5f, 2.2f), Rgb(60, 44, 12));
    c.Fill(Rect(15, 21, 17, 25.5f), Rgb(60, 44, 12));
    return c;
}

// The viewport's warning at the pointer over a locked surface: a small padlock, white
// where the panel tints it with the polygon's display group.
Canvas LockIcon()
{
    Canvas c(16, 16, Rgb(255, 255, 255, 0));
    c.Fill(UpperRing(8, 7.5f, 2.2f, 3.8f), Rgb(60, 60, 66));
    c.Fill(Rect(4.2f, 7.5f, 5.8f, 8.5f), Rgb(60, 60, 66));
    c.Fill(Rect(10.2f, 7.5f, 11.8f, 8.5f), Rgb(60, 60, 66));
    c.Fill(Rect(3, 7.5f, 13, 14.5f), Rgb(255, 255, 255));
    c.Fill(Frame(3, 7.5f, 13, 14.5f, 1), Rgb(60, 60, 66));
    c.Fill(Rect(7.3f, 9.5f, 8.7f, 12.5f), Rgb(60, 60, 66));
    return c;
}

// The viewport's warning at the pointer for every other reason: an exclamation mark in a
// triangle, white where the panel tints it.
Canvas AttentionIcon()
{
    Canvas c(16, 16, Rgb(255, 255, 255, 0));
    const Shape triangle = [](float x, float y) {
        // Apex (8, 1), base from (1, 15) to (15, 15).
        if (y < 1 || y > 15) return false;
        const float half = (y - 1) * 7.0f / 14.0f;
        return x >= 8 - half && x <= 8 + half;
    };
    c.Fill(triangle, Rgb(60, 60, 66));
    const Shape inner = [](float x, float y) {
        if (y < 3.5f || y > 13.8f) return false;
        const float half = (y - 3.5f) * 5.2f / 10.3f;
        return x >= 8 - half && x <= 8 + half;
    };
    c.Fill(inner, Rgb(255, 255, 255));
    c.Fill(Segment(8, 6.5f, 8, 10, 0.9f), Rgb(60, 60, 66));
    c.Fill(Circle(8, 12, 0.9f), Rgb(60, 60, 66));
    return c;
}

// The Manager tab's icon: a small tree of three items under a folder.
Canvas Manager()
{
    Canvas c(20, 20, Rgb(240, 240, 244, 0));
    c.Fill(Rect(2, 2, 9, 7), Rgb(220, 180, 80));
    c.Fill(Rect(4.5f, 7, 5.5f, 17), Rgb(90, 90, 100));
    for (const float y : {10.0f, 14.0f, 17.0f}) {
        c.Fill(Rect(4.5f, y - 0.5f, 9, y + 0.5f), Rgb(90, 90, 100));
        c.Fill(Rect(9, y - 1.5f, 18, y + 1.5f), Rgb(120, 140, 190));
    }
    return c;
}

// The Maps tab's icon: a texture map, a checkered square in a frame.
Canvas TextureMaps()
{
    Canvas c(20, 20, Rgb(240, 240, 244, 0));
    c.Fill(Rect(2, 2, 18, 18), Rgb(235, 235, 240));
    c.Fill([](float x, float y) { return x >= 2 && x < 18 && y >= 2 && y < 18 && (int(x / 4) + int(y / 4)) % 2; },
           Rgb(200, 90, 60));
    c.Fill(Frame(2, 2, 18, 18, 1), Rgb(70, 70, 80));
    return c;
}

// The library thumbnail of exported figures and pose files: a figure standing on a soft
// ground, at the 91 x 91 pixels such thumbnails have.
Canvas Qorn()
{
    const Colour skin = Rgb(222, 176, 140), shade = Rgb(150, 104, 80);
    Canvas c(91, 91, Rgb(54, 62, 84));
    c.Fill(Rect(0, 70, 91, 91), Rgb(84, 94, 120));
    c.Fill(Circle(45.5f, 16, 7.5f), skin);
    c.Fill(Segment(45.5f, 24, 45.5f, 48, 7.5f), skin);
    c.Fill(Segment(38, 28, 27, 47, 3), skin);
    c.Fill(Segment(53, 28, 64, 47, 3), skin);
    c.Fill(Segment(41.5f, 48, 38, 78, 3.6f), skin);
    c.Fill(Segment(49.5f, 48, 53, 78, 3.6f), skin);
    c.Fill(Frame(1, 1, 90, 90, 1.5f), shade);
    return c;
}

// The check box's mark, drawn over the 12 x 12 box: a tick on a clear ground.
Canvas CheckMark()
{
    Canvas c(12, 12, Rgb(20, 24, 40, 0));
    c.Fill(Segment(2.5f, 6.0f, 5.0f, 9.0f, 1.2f), Rgb(20, 24, 40));
    c.Fill(Segment(5.0f, 9.0f, 9.8f, 2.5f, 1.2f), Rgb(20, 24, 40));
    return c;
}

// The same tick greyed out, for a check box that is on but disabled.
Canvas CheckMarkDisabled()
{
    Canvas c(12, 12, Rgb(150, 150, 156, 0));
    c.Fill(Segment(2.5f, 6.0f, 5.0f, 9.0f, 1.2f), Rgb(150, 150, 156));
    c.Fill(Segment(5.0f, 9.0f, 9.8f, 2.5f, 1.2f), Rgb(150, 150, 156));
    return c;
}

// The close box of a window's title bar: a cross on a raised red square.
Canvas CloseWindowButton()
{
    Canvas c(15, 15, Rgb(196, 60, 52));
    c.Fill(Frame(0, 0, 15, 15, 1), Rgb(120, 30, 26));
    c.Fill(Segment(4.5f, 4.5f, 10.5f, 10.5f, 1.1f), Rgb(255, 255, 255));
    c.Fill(Segment(10.5f, 4.5f, 4.5f, 10.5f, 1.1f), Rgb(255, 255, 255));
    return c;
}

// The splash screen: a prism splitting a beam into bands of colour on deep violet. The
// violet fills most of the picture, so a test can tell the splash from the canvas behind.
Canvas SplashScreen()
{
    constexpr int W = 400, H = 240;
    Canvas c(W, H, Rgb(48, 36, 140));
    c.Fill(Rect(0, 0, W, 36), Rgb(64, 50, 170));
    c.Fill(Segment(20, 150, 130, 128, 2.0f), Rgb(250, 250, 250));
    const Shape prism = [](float x, float y) {
        // A triangle with its apex up: (160, 70), (110, 180), (210, 180).
        if (y < 70 || y > 180) return false;
        const float half = (y - 70) * 50.0f / 110.0f;
        return x >= 160 - half && x <= 160 + half;
    };
    c.Fill(prism, Rgb(200, 220, 250));
    const Colour bands[] = {Rgb(230, 40, 40), Rgb(240, 150, 30), Rgb(240, 230, 40),
                            Rgb(60, 200, 70), Rgb(50, 120, 230), Rgb(150, 60, 210)};
    for (int i = 0; i < 6; ++i) c.Fill(Segment(186, 122 + 3 * i, 390, 150 + 12 * i, 2.5f), bands[i]);
    c.Fill(Frame(0, 0, W, H, 2), Rgb(20, 14, 70));
    return c;
}

// The default brush tip: a soft disc, white at the centre and fading to black at its rim
// as the square of a cosine, so that a dab has no hard edge.
Canvas SoftDisc()
{
    constexpr int Side = 128;
    Canvas c(Side, Side, Rgb(0, 0, 0));
    c.Shade([](float x, float y) {
        const float d = std::hypot(x - Side / 2.0f, y - Side / 2.0f) / (Side / 2.0f - 1.0f);
        const float v = d < 1.0f ? std::pow(std::cos(d * 1.5707964f), 2.0f) : 0.0f;
        return Colour{v, v, v, 1.0f};
    });
    return c;
}

// The brush tip strip without a brush image: an empty dashed square struck through, on a
// clear ground so the strip's own colour shows around it.
Canvas NoTexture()
{
    Canvas c(32, 32, Rgb(90, 90, 100, 0));
    for (int i = 0; i < 4; ++i) {
        const float a = 3 + 7.0f * i, b = a + 4.5f;
        c.Fill(Rect(a, 3, b, 4.5f), Rgb(90, 90, 100));
        c.Fill(Rect(a, 27.5f, b, 29), Rgb(90, 90, 100));
        c.Fill(Rect(3, a, 4.5f, b), Rgb(90, 90, 100));
        c.Fill(Rect(27.5f, a, 29, b), Rgb(90, 90, 100));
    }
    c.Fill(Segment(7, 25, 25, 7, 1.6f), Rgb(200, 40, 40));
    return c;
}

struct Picture {
    const char* Name;
    Canvas (*Draw)();
};

constexpr Picture Pictures[] = {
    {"BrushTileTool", BrushTileTool},
    {"MapDisabled", MapDisabled},
    {"NoMapApplied", NoMapApplied},
    {"NoUVMap", NoUVMap},
    {"Lock", Lock},
    {"Lock_icon", LockIcon},
    {"Attention_Icon", AttentionIcon},
    {"Manager", Manager},
    {"TextureMaps", TextureMaps},
    {"Qorn", Qorn},
    {"CheckMark", CheckMark},
    {"CheckMarkDisabled", CheckMarkDisabled},
    {"CloseWindowButton", CloseWindowButton},
    {"SplashScreen-VelvoraPrism", SplashScreen},
    {"Simple-0001", SoftDisc},
    {"NoTexture", NoTexture},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER NAME...\n", argc > 0 ? argv[0] : "vp_draw_gui_images");
        return 1;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        const auto known = std::find_if(std::begin(Pictures), std::end(Pictures),
                                        [&](const Picture& p) { return name == p.Name; });
        if (known == std::end(Pictures)) {
            std::fprintf(stderr, "vp_draw_gui_images: no picture named %s\n", name.c_str());
            return 1;
        }
        const Canvas canvas = known->Draw();
        const std::vector<unsigned char> bytes = canvas.Bytes();
        const std::string path = folder + name + ".png";
        if (!SaveImageFile(path, bytes.data(), canvas.Width, canvas.Height, true)) {
            std::fprintf(stderr, "vp_draw_gui_images: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
