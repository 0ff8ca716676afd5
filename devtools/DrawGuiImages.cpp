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
//   tool strip and tool pictures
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

// The layer window's state buttons: an open eye for a shown group or layer, the same eye
// shut and struck through for a hidden one.
Shape EyeOutline(float cx, float cy, float rx, float ry, float width)
{
    return [=](float x, float y) {
        const auto inside = [&](float ax, float ay) {
            const float dx = (x - cx) / ax, dy = (y - cy) / ay;
            return dx * dx + dy * dy <= 1.0f;
        };
        return inside(rx, ry) && !inside(rx - width, ry - width);
    };
}

Canvas VisibleIcon()
{
    Canvas c(20, 20, Rgb(255, 255, 255, 0));
    c.Fill(EyeOutline(10, 10, 8.5f, 5.0f, 1.3f), Rgb(60, 60, 66));
    c.Fill(Circle(10, 10, 3.0f), Rgb(40, 70, 140));
    c.Fill(Circle(10, 10, 1.2f), Rgb(20, 20, 24));
    return c;
}

Canvas HiddenIcon()
{
    Canvas c(20, 20, Rgb(255, 255, 255, 0));
    c.Fill(EyeOutline(10, 10, 8.5f, 5.0f, 1.3f), Rgb(150, 150, 156));
    c.Fill(Segment(3, 16, 17, 4, 1.0f), Rgb(170, 30, 30));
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

// ==== tool strip and tool pictures ====
// The tools' icons, the strip's buttons and the work-mode tabs: 20 x 20 unless noted, each
// a shape of its own in its own colour, so that two buttons are told apart at a glance.

// Part of a ring between two angles (degrees, counter-clockwise from +x, y up on screen).
Shape Arc(float cx, float cy, float inner, float outer, float from, float to)
{
    return [=](float x, float y) {
        const float dx = x - cx, dy = cy - y, d = dx * dx + dy * dy;
        if (d < inner * inner || d > outer * outer) return false;
        float a = std::atan2(dy, dx) * 57.29578f;
        if (a < from) a += 360.0f;
        return a >= from && a <= to;
    };
}

Shape Triangle(float ax, float ay, float bx, float by, float cx, float cy)
{
    return [=](float x, float y) {
        const auto side = [](float px, float py, float qx, float qy, float rx, float ry) {
            return (qx - px) * (ry - py) - (qy - py) * (rx - px);
        };
        const float d1 = side(ax, ay, bx, by, x, y), d2 = side(bx, by, cx, cy, x, y), d3 = side(cx, cy, ax, ay, x, y);
        return (d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0);
    };
}

// The CR2 export wizard's three projects, 256 x 128: one body part tinted (a simple morph),
// the whole figure tinted (full body morphs), a figure beside its changed copy (a new
// character). Each has its own backdrop so a test can tell them apart.
Canvas WizardFigure(Colour backdrop, Colour head, Colour body, float offset)
{
    Canvas c(256, 128, backdrop);
    c.Fill(Circle(offset + 40, 24, 12), head);
    c.Fill(Rect(offset + 28, 38, offset + 52, 84), body);
    c.Fill(Segment(offset + 30, 42, offset + 12, 78, 4), body);
    c.Fill(Segment(offset + 50, 42, offset + 68, 78, 4), body);
    c.Fill(Segment(offset + 34, 84, offset + 30, 122, 5), body);
    c.Fill(Segment(offset + 46, 84, offset + 50, 122, 5), body);
    c.Fill(Frame(0, 0, 256, 128, 2), Rgb(20, 20, 24));
    return c;
}

Canvas WizardSimpleMorphs()
{
    return WizardFigure(Rgb(40, 60, 90), Rgb(230, 120, 60), Rgb(180, 180, 190), 88);
}

Canvas WizardBodyMorphs()
{
    return WizardFigure(Rgb(40, 80, 50), Rgb(230, 120, 60), Rgb(230, 120, 60), 88);
}

Canvas WizardNewCharacter()
{
    Canvas c = WizardFigure(Rgb(80, 44, 70), Rgb(180, 180, 190), Rgb(180, 180, 190), 40);
    c.Fill(Circle(176, 20, 15), Rgb(120, 200, 230));
    c.Fill(Rect(160, 38, 192, 90), Rgb(120, 200, 230));
    c.Fill(Segment(170, 90, 164, 122, 6), Rgb(120, 200, 230));
    c.Fill(Segment(182, 90, 188, 122, 6), Rgb(120, 200, 230));
    c.Fill(Segment(100, 64, 140, 64, 2), Rgb(250, 250, 250));
    c.Fill(Triangle(140, 58, 150, 64, 140, 70), Rgb(250, 250, 250));
    return c;
}

Canvas Icon()
{
    return Canvas(20, 20, Rgb(236, 238, 242, 0));
}

// An arrow from (x0, y0) to (x1, y1) with a head at its end.
void Arrow(Canvas& c, float x0, float y0, float x1, float y1, Colour colour, float width = 1.1f)
{
    c.Fill(Segment(x0, y0, x1, y1, width), colour);
    const float dx = x1 - x0, dy = y1 - y0, l = std::hypot(dx, dy), ux = dx / l, uy = dy / l;
    c.Fill(Triangle(x1 + ux * 2.0f, y1 + uy * 2.0f, x1 - ux * 2.5f - uy * 3.0f, y1 - uy * 2.5f + ux * 3.0f,
                    x1 - ux * 2.5f + uy * 3.0f, y1 - uy * 2.5f - ux * 3.0f),
           colour);
}

// Move: four orange arrows out of a centre.
Canvas TransformMove()
{
    Canvas c = Icon();
    const Colour ink = Rgb(214, 110, 20);
    Arrow(c, 10, 10, 10, 3, ink);
    Arrow(c, 10, 10, 10, 17, ink);
    Arrow(c, 10, 10, 3, 10, ink);
    Arrow(c, 10, 10, 17, 10, ink);
    return c;
}

// Rotate: an orange arc with its arrow head.
Canvas TransformRotate()
{
    Canvas c = Icon();
    const Colour ink = Rgb(214, 110, 20);
    c.Fill(Arc(10, 10, 5.0f, 7.2f, 30, 330), ink);
    c.Fill(Triangle(14.5f, 3.5f, 19.0f, 9.0f, 12.0f, 9.5f), ink);
    return c;
}

// Scale: a small and a large square joined by a diagonal arrow.
Canvas TransformScale()
{
    Canvas c = Icon();
    const Colour ink = Rgb(214, 110, 20);
    c.Fill(Frame(2, 10, 10, 18, 1.2f), ink);
    c.Fill(Frame(2, 2, 18, 18, 1.0f), Rgb(150, 90, 40));
    Arrow(c, 7, 13, 14, 6, ink);
    return c;
}

// Pan the view: four blue arrow heads around a dot.
Canvas PanButton()
{
    Canvas c = Icon();
    const Colour ink = Rgb(40, 100, 200);
    c.Fill(Triangle(10, 1, 6, 6, 14, 6), ink);
    c.Fill(Triangle(10, 19, 6, 14, 14, 14), ink);
    c.Fill(Triangle(1, 10, 6, 6, 6, 14), ink);
    c.Fill(Triangle(19, 10, 14, 6, 14, 14), ink);
    c.Fill(Circle(10, 10, 2.0f), ink);
    return c;
}

// Rotate the view: a blue globe with a turning band.
Canvas RotateXYButton()
{
    Canvas c = Icon();
    const Colour ink = Rgb(40, 100, 200);
    c.Fill(Circle(10, 10, 8.0f), Rgb(170, 200, 240));
    c.Fill(Arc(10, 10, 6.8f, 8.2f, 0, 360), ink);
    c.Fill([](float x, float y) { return std::fabs((x - 10) * (x - 10) / 64 + (y - 10) * (y - 10) / 9 - 1) < 0.25f; },
           ink);
    c.Fill(Rect(9.4f, 2, 10.6f, 18), ink);
    return c;
}

// Zoom the view: a magnifying glass.
Canvas ZoomButton()
{
    Canvas c = Icon();
    const Colour ink = Rgb(40, 100, 200);
    c.Fill(Circle(8, 8, 5.0f), Rgb(200, 225, 250));
    c.Fill(Arc(8, 8, 4.5f, 6.2f, 0, 360), ink);
    c.Fill(Segment(12, 12, 17.5f, 17.5f, 1.8f), Rgb(60, 60, 70));
    return c;
}

// The paint brush (and the Paint tab): a handle and a red-loaded tip.
Canvas Paint()
{
    Canvas c = Icon();
    c.Fill(Segment(17, 3, 9, 11, 1.6f), Rgb(140, 90, 40));
    c.Fill(Segment(9, 11, 7.5f, 12.5f, 2.2f), Rgb(170, 170, 180));
    c.Fill(Triangle(8, 11, 10, 13, 2, 18), Rgb(210, 30, 30));
    return c;
}

// The clone brush: a stamp over its copy.
Canvas Clone()
{
    Canvas c = Icon();
    c.Fill(Circle(7, 13, 5.0f), Rgb(150, 150, 160));
    c.Fill(Circle(13, 7, 5.0f), Rgb(30, 150, 90));
    c.Fill(Arc(13, 7, 3.8f, 5.0f, 0, 360), Rgb(20, 90, 50));
    return c;
}

// The retouch brush: a finger's smudge, a wavy stroke.
Canvas Retouch()
{
    Canvas c = Icon();
    c.Fill([](float x, float y) { return std::fabs(y - (10 + 4 * std::sin(x * 0.55f))) < 1.8f && x > 2 && x < 18; },
           Rgb(120, 60, 160));
    c.Fill(Circle(16.5f, 10 + 4 * std::sin(16.5f * 0.55f), 2.2f), Rgb(120, 60, 160));
    return c;
}

// Colour adjustment: a wheel of three colours.
Canvas RetouchColorCorrect()
{
    Canvas c = Icon();
    c.Fill(Arc(10, 10, 0, 8, 90, 210), Rgb(220, 40, 40));
    c.Fill(Arc(10, 10, 0, 8, 210, 330), Rgb(40, 170, 60));
    c.Fill(Arc(10, 10, 0, 8, -30, 90), Rgb(40, 80, 220));
    return c;
}

// Light adjustment: a sun.
Canvas RetouchLightAdjust()
{
    Canvas c = Icon();
    const Colour ink = Rgb(235, 170, 10);
    c.Fill(Circle(10, 10, 4.0f), ink);
    for (int i = 0; i < 8; ++i) {
        const float a = float(i) * 0.785398f;
        c.Fill(Segment(10 + 5.5f * std::cos(a), 10 + 5.5f * std::sin(a), 10 + 8.5f * std::cos(a),
                       10 + 8.5f * std::sin(a), 0.8f),
               ink);
    }
    return c;
}

// The other touch-up modes: three dots of three greys under a stroke.
Canvas RetouchEtc()
{
    Canvas c = Icon();
    c.Fill(Circle(4, 14, 2.4f), Rgb(60, 60, 70));
    c.Fill(Circle(10, 14, 2.4f), Rgb(120, 120, 130));
    c.Fill(Circle(16, 14, 2.4f), Rgb(190, 190, 200));
    c.Fill(Segment(3, 6, 17, 6, 1.5f), Rgb(120, 60, 160));
    return c;
}

// The bleed brush: a drop running over a seam.
Canvas BleedBrush()
{
    Canvas c = Icon();
    c.Fill(Rect(9.4f, 1, 10.6f, 19), Rgb(90, 90, 100));
    c.Fill(Circle(10, 12, 4.5f), Rgb(220, 60, 120));
    c.Fill(Triangle(10, 3, 6.2f, 10, 13.8f, 10), Rgb(220, 60, 120));
    return c;
}

// A rectangle turned by an angle (degrees, clockwise on screen) about its centre.
Shape Tilted(float cx, float cy, float halfWidth, float halfHeight, float degrees)
{
    const float a = degrees * 0.0174533f, ca = std::cos(a), sa = std::sin(a);
    return [=](float x, float y) {
        const float u = (x - cx) * ca + (y - cy) * sa, v = -(x - cx) * sa + (y - cy) * ca;
        return std::fabs(u) <= halfWidth && std::fabs(v) <= halfHeight;
    };
}

// The shape brush: its three shapes, an ellipse, a rectangle's outline and a polygon.
Canvas PaintGeometry()
{
    Canvas c = Icon();
    c.Fill([](float x, float y) { return (x - 12) * (x - 12) / 36 + (y - 12) * (y - 12) / 25 <= 1; },
           Rgb(60, 160, 220));
    c.Fill(Frame(2, 2, 12, 10, 1.4f), Rgb(200, 60, 40));
    c.Fill(Triangle(2, 18.5f, 7, 12, 11, 18.5f), Rgb(240, 180, 30));
    return c;
}

// The line brush: a polyline through the points the user placed.
Canvas PaintLine()
{
    Canvas c = Icon();
    const float px[] = {2.5f, 7, 12, 17.5f}, py[] = {16, 5, 14, 4};
    for (int i = 0; i < 3; ++i) c.Fill(Segment(px[i], py[i], px[i + 1], py[i + 1], 0.9f), Rgb(30, 130, 60));
    for (int i = 0; i < 4; ++i) c.Fill(Circle(px[i], py[i], 1.8f), Rgb(20, 70, 30));
    return c;
}

// The flood fill: a tipped bucket pouring into a puddle.
Canvas PaintFloodFill()
{
    Canvas c = Icon();
    c.Fill(Tilted(12.5f, 7.5f, 4.5f, 5.0f, -35), Rgb(150, 150, 165));
    c.Fill(Arc(12.5f, 7.5f, 5.5f, 6.6f, 10, 150), Rgb(70, 70, 80));
    c.Fill(Segment(8, 9.5f, 4.5f, 14.5f, 1.3f), Rgb(40, 90, 220));
    c.Fill([](float x, float y) { return (x - 6) * (x - 6) / 20 + (y - 17) * (y - 17) / 2.6f <= 1; }, Rgb(40, 90, 220));
    return c;
}

// The flood fill's pointer: a bucket in outline whose last drop is the hot spot, 4 pixels
// from the left and 15 from the top.
Canvas PaintFloodFillCursor()
{
    Canvas c = Icon();
    c.Fill(Tilted(12.5f, 7.5f, 4.5f, 5.0f, -35), Rgb(30, 30, 36));
    c.Fill(Tilted(12.5f, 7.5f, 3.2f, 3.7f, -35), Rgb(250, 250, 250));
    c.Fill(Segment(8, 9.5f, 4.5f, 14, 0.9f), Rgb(40, 90, 220));
    c.Fill(Circle(4.5f, 15.5f, 1.6f), Rgb(40, 90, 220));
    return c;
}

// The eraser: a pink block, tilted.
Canvas Eraser()
{
    Canvas c = Icon();
    const Shape block = [](float x, float y) {
        const float u = (x - 10) * 0.707f + (y - 10) * 0.707f, v = -(x - 10) * 0.707f + (y - 10) * 0.707f;
        return std::fabs(u) < 7.5f && std::fabs(v) < 3.8f;
    };
    c.Fill(block, Rgb(240, 140, 170));
    c.Fill([&](float x, float y) { return block(x, y) && (x - 10) * 0.707f + (y - 10) * 0.707f > 3.5f; },
           Rgb(90, 110, 200));
    return c;
}

// The colour picker: a pipette with a drop.
Canvas EyeDropper()
{
    Canvas c = Icon();
    c.Fill(Segment(15, 5, 6, 14, 1.5f), Rgb(150, 200, 230));
    c.Fill(Circle(15.5f, 4.5f, 2.8f), Rgb(60, 60, 70));
    c.Fill(Circle(4.5f, 16.5f, 1.8f), Rgb(30, 140, 40));
    return c;
}

// The texture picker: a dashed square and an arrow out of it.
Canvas GrabTexture()
{
    Canvas c = Icon();
    c.Fill([](float x, float y) { return Frame(2, 2, 13, 13, 1.2f)(x, y) && (int(x) + int(y)) % 4 < 2; },
           Rgb(60, 60, 70));
    c.Fill(Checker(3), Rgb(0, 0, 0, 0));
    c.Fill([](float x,
              float y) { return x > 3.5f && x < 11.5f && y > 3.5f && y < 11.5f && (int(x / 2) + int(y / 2)) % 2; },
           Rgb(200, 120, 40));
    Arrow(c, 11, 11, 17, 17, Rgb(40, 100, 200));
    return c;
}

// The projection brush: a projector's cone onto a picture.
Canvas Projection()
{
    Canvas c = Icon();
    c.Fill(Triangle(3, 10, 16, 3, 16, 17), Rgb(250, 230, 120));
    c.Fill(Rect(15, 3, 18, 17), Rgb(40, 140, 200));
    c.Fill(Rect(1, 7.5f, 5, 12.5f), Rgb(60, 60, 70));
    return c;
}

// The paint setup wizard: a wand with a star.
Canvas PaintWizard()
{
    Canvas c = Icon();
    c.Fill(Segment(3, 17, 12, 8, 1.2f), Rgb(60, 60, 70));
    c.Fill(Triangle(15, 1, 13, 9, 19, 6), Rgb(240, 190, 20));
    c.Fill(Triangle(11, 4, 19, 4, 15, 10), Rgb(240, 190, 20));
    return c;
}

// More tools: a wrench.
Canvas MoreTools()
{
    Canvas c = Icon();
    const Colour ink = Rgb(110, 115, 125);
    c.Fill(Segment(5, 15, 12, 8, 1.8f), ink);
    c.Fill(Circle(13.5f, 6.5f, 4.2f), ink);
    c.Fill(Rect(13, 1, 16.5f, 6.5f), Rgb(236, 238, 242, 0));
    c.Fill(Circle(13.5f, 6.5f, 1.6f), Rgb(236, 238, 242));
    return c;
}

// The link button: the product's small figure.
Canvas QornMark()
{
    Canvas c = Icon();
    const Colour skin = Rgb(200, 120, 60);
    c.Fill(Circle(10, 3.5f, 2.2f), skin);
    c.Fill(Segment(10, 6, 10, 12, 2.0f), skin);
    c.Fill(Segment(8, 7, 4, 11, 0.9f), skin);
    c.Fill(Segment(12, 7, 16, 11, 0.9f), skin);
    c.Fill(Segment(9, 12, 7, 18, 1.0f), skin);
    c.Fill(Segment(11, 12, 13, 18, 1.0f), skin);
    return c;
}

// Refresh the views: two green arrows round a circle.
Canvas Refresh()
{
    Canvas c = Icon();
    const Colour ink = Rgb(30, 150, 60);
    c.Fill(Arc(10, 10, 5.0f, 7.0f, 20, 160), ink);
    c.Fill(Arc(10, 10, 5.0f, 7.0f, 200, 340), ink);
    c.Fill(Triangle(2, 8, 9, 8, 5.5f, 13), ink);
    c.Fill(Triangle(18, 12, 11, 12, 14.5f, 7), ink);
    return c;
}

// Frame the current view: one frame around a figure's dot.
Canvas ResetButtonCurrent()
{
    Canvas c = Icon();
    c.Fill(Frame(2, 2, 18, 18, 1.5f), Rgb(60, 60, 70));
    c.Fill(Circle(10, 10, 3.5f), Rgb(214, 110, 20));
    return c;
}

// Frame all views: four small frames, each with its dot.
Canvas ResetButtonAll()
{
    Canvas c = Icon();
    for (const float x : {1.5f, 10.5f})
        for (const float y : {1.5f, 10.5f}) {
            c.Fill(Frame(x, y, x + 8, y + 8, 1.0f), Rgb(60, 60, 70));
            c.Fill(Circle(x + 4, y + 4, 1.6f), Rgb(214, 110, 20));
        }
    return c;
}

// The brush image button without an image: a grey checker crossed out (32 x 32).
Canvas NoTexture()
{
    Canvas c(32, 32, Rgb(236, 236, 240));
    c.Fill(Checker(4), Rgb(196, 196, 204));
    c.Fill(Segment(5, 5, 27, 27, 2.0f), Rgb(200, 30, 30));
    c.Fill(Frame(0, 0, 32, 32, 1), Rgb(90, 90, 96));
    return c;
}

// Swap the two colours (12 x 12): two bent arrows.
Canvas SwapColors()
{
    Canvas c(12, 12, Rgb(236, 238, 242, 0));
    const Colour ink = Rgb(40, 40, 48);
    c.Fill(Arc(2, 10, 6.0f, 7.5f, 0, 90), ink);
    c.Fill(Triangle(0.5f, 1, 4, 0, 4, 5), ink);
    c.Fill(Triangle(11, 11.5f, 7, 8, 12, 8), ink);
    return c;
}

// Back to black and white (12 x 12): a black square over a white one.
Canvas ResetBrushColors()
{
    Canvas c(12, 12, Rgb(236, 238, 242, 0));
    c.Fill(Rect(4, 4, 12, 12), Rgb(255, 255, 255));
    c.Fill(Frame(4, 4, 12, 12, 1), Rgb(40, 40, 48));
    c.Fill(Rect(0, 0, 8, 8), Rgb(0, 0, 0));
    return c;
}

// The Morph tab: a bulging sphere.
Canvas MorphTab()
{
    Canvas c = Icon();
    c.Fill(
        [](float x, float y) {
        const float dx = x - 10, dy = y - 10, a = std::atan2(dy, dx);
        return std::hypot(dx, dy) < 6.0f + 2.0f * std::cos(3.0f * a);
        },
        Rgb(90, 160, 210));
    c.Fill(Circle(8, 8, 2.0f), Rgb(220, 240, 250));
    return c;
}

// ==== scene tree and brush library pictures ====

// A folder (16 x 16): a tab on the back, the body below; open shows the front flap tilted.
Canvas SmallFolder(bool open)
{
    Canvas c(16, 16, Rgb(236, 238, 242, 0));
    const Colour edge = Rgb(150, 110, 30), back = Rgb(230, 190, 80), front = Rgb(250, 215, 110);
    c.Fill(Rect(1, 3, 7, 5), back);
    c.Fill(Rect(1, 4, 15, 14), back);
    if (open)
        c.Fill([](float x,
                  float y) { return y >= 7 && y <= 14 && x >= 3 - (y - 7) * 0.3f + 0 && x <= 16 - (y - 7) * 0.3f; },
               front);
    else c.Fill(Rect(1, 6, 15, 14), front);
    c.Fill(Frame(1, 4, 15, 14, 1), edge);
    return c;
}

Canvas SmallFileFolderOpen()
{
    return SmallFolder(true);
}

Canvas SmallFileFolderClose()
{
    return SmallFolder(false);
}

// The library's "load a file" entry (32 x 32): a large folder.
Canvas FileFolder()
{
    Canvas c(32, 32, Rgb(236, 236, 240));
    c.Fill(Rect(3, 7, 14, 11), Rgb(230, 190, 80));
    c.Fill(Rect(3, 9, 29, 27), Rgb(230, 190, 80));
    c.Fill(Rect(3, 13, 29, 27), Rgb(250, 215, 110));
    c.Fill(Frame(3, 9, 29, 27, 1), Rgb(150, 110, 30));
    return c;
}

// Offset from the selection (16 x 16): three vertices on a vertical line.
Canvas SelectVerticesIcon()
{
    Canvas c(16, 16, Rgb(236, 238, 242, 0));
    c.Fill(Segment(8, 2, 8, 14, 0.8f), Rgb(90, 90, 96));
    for (float y : {3.0f, 8.0f, 13.0f}) c.Fill(Circle(8, y, 2.0f), Rgb(220, 60, 40));
    return c;
}

// Brush images a fresh build's library shows (64 x 64, opaque, strong colours).
Canvas RedBlueStripes()
{
    Canvas c(64, 64, Rgb(220, 30, 30));
    c.Fill([](float x, float) { return int(x) / 8 % 2 == 1; }, Rgb(30, 60, 220));
    return c;
}

Canvas GreenChecks()
{
    Canvas c(64, 64, Rgb(30, 180, 60));
    c.Fill(Checker(8), Rgb(250, 240, 60));
    return c;
}

Canvas OrangeDots()
{
    Canvas c(64, 64, Rgb(240, 140, 20));
    for (int y = 8; y < 64; y += 16)
        for (int x = 8; x < 64; x += 16) c.Fill(Circle(float(x), float(y), 5.0f), Rgb(120, 20, 140));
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
    {"Vis", VisibleIcon},
    {"noVis", HiddenIcon},
    {"Attention_Icon", AttentionIcon},
    {"Manager", Manager},
    {"TextureMaps", TextureMaps},
    {"Qorn", Qorn},
    {"CheckMark", CheckMark},
    {"CheckMarkDisabled", CheckMarkDisabled},
    {"CloseWindowButton", CloseWindowButton},
    {"SplashScreen-VelvoraPrism", SplashScreen},
    {"CR2Wizard_SimpleMorphs", WizardSimpleMorphs},
    {"CR2Wizard_BodyMorphs", WizardBodyMorphs},
    {"CR2Wizard_NewCharacter", WizardNewCharacter},
    {"Simple-0001", SoftDisc},
    // The tool strip, the tool icons and the work-mode tabs.
    {"Transform-Move", TransformMove},
    {"Transform-Rotate", TransformRotate},
    {"Transform-Scale", TransformScale},
    {"PanButton", PanButton},
    {"Rotate_XY_Button", RotateXYButton},
    {"ZoomButton", ZoomButton},
    {"Paint", Paint},
    {"Clone", Clone},
    {"Retouch", Retouch},
    {"Retouch_ColorCorrect", RetouchColorCorrect},
    {"Retouch_LightAdjust", RetouchLightAdjust},
    {"Retouch_Etc", RetouchEtc},
    {"BleedBrush", BleedBrush},
    {"PaintGeometry", PaintGeometry},
    {"PaintLine", PaintLine},
    {"PaintFloodFill", PaintFloodFill},
    {"PaintFloodFill2", PaintFloodFillCursor},
    {"Eraser", Eraser},
    {"EyeDropper", EyeDropper},
    {"GrabTexture", GrabTexture},
    {"Projection", Projection},
    {"PaintWizard", PaintWizard},
    {"MoreTools", MoreTools},
    {"qornMark", QornMark},
    {"Refresh", Refresh},
    {"ResetButton_Current", ResetButtonCurrent},
    {"ResetButton_All", ResetButtonAll},
    {"NoTexture", NoTexture},
    {"SwapColors", SwapColors},
    {"ResetBrushColors", ResetBrushColors},
    {"Morph-Tab", MorphTab},
    // The scene tree and the brush libraries.
    {"SmallFileFolderOpen", SmallFileFolderOpen},
    {"SmallFileFolderClose", SmallFileFolderClose},
    {"FileFolder", FileFolder},
    {"SelectVerticesIcon", SelectVerticesIcon},
    {"Stripes", RedBlueStripes},
    {"Checks", GreenChecks},
    {"Dots", OrangeDots},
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
