// The drawing routines nodes share: viewports, backgrounds, gradients, frames, bevels,
// arrows, shadows, the hover glow, the flash, the focus outline and the label.
#include "foundation/KVX_GL_Texture.h"
#include "tgui/TGui.h"
#include "tgui/TGui_FrameKey.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Paint.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

using namespace TGuiPaint;

namespace {

// Returns 0 when the node hangs under no master.
int CanvasWidthOf(TGui_Node* node)
{
    TGui_Master* master = node->GetMaster();
    return master ? master->Width : 0;
}

// Like the width, 0 without a master. DrawTextAt takes that 0 to mean that there is no lower edge
// to test against.
int CanvasHeightOf(TGui_Node* node)
{
    TGui_Master* master = node->GetMaster();
    return master ? master->Height : 0;
}

// Linear blend where t = 0 gives a and t = 1 gives b. With a = 0.2, b = 0.6 and t = 0.25 the
// result is 0.3. t is not clamped, so a value outside 0 to 1 extrapolates.
void Mix(float out[3], const float a[3], const float b[3], float t)
{
    for (int i = 0; i < 3; ++i) out[i] = a[i] * (1.0f - t) + b[i] * t;
}

} // namespace

// The walk starts at the node itself, so its own Clipped flag counts too. One unclipped node
// anywhere up to the root makes the answer false.
bool TGui_Node::IsAncestorChainClipped() const
{
    for (const TGui_Node* node = this; node; node = node->Parent)
        if (!node->Clipped) return false;
    return true;
}

// Every colour set here first passes through the virtual AdjustColour, so a class that overrides
// it changes what the shared routines below draw. Code that calls Colour directly bypasses that
// adjustment.
void TGui_Node::SetColour(const float rgb[3], bool highlight)
{
    float out[3];
    AdjustColour(out, rgb, highlight);
    Colour(out[0], out[1], out[2], 1.0f);
}

void TGui_Node::SetColour4f(float r, float g, float b, float a, bool highlight)
{
    const float rgba[4] = {r, g, b, a};
    SetColourAlpha(rgba, highlight);
}

// AdjustColour works on the three colour components only; the alpha goes through unchanged.
void TGui_Node::SetColourAlpha(const float rgba[4], bool highlight)
{
    float out[3];
    AdjustColour(out, rgba, highlight);
    Colour(out[0], out[1], out[2], rgba[3]);
}

void TGui_Node::SetupViewport(bool clipped)
{
    SetupViewportClippedBy(this, clipped);
}

// Intersects the clip rectangle with the ancestors' rectangles in screen coordinates. The origin
// stays at this node's screen position whatever the clip, so drawing code can keep using local
// coordinates.
void TGui_Node::SetupViewportClippedBy(TGui_Node* clipNode, bool clipped)
{
    const int canvasWidth = CanvasWidthOf(this), canvasHeight = CanvasHeightOf(this);
    // Without clipping the view is the whole canvas, and only the origin depends on the node.
    if (!clipped || !clipNode) {
        SetView(0, 0, canvasWidth, canvasHeight, canvasHeight, ScreenX, ScreenY);
        return;
    }
    int x0 = clipNode->ScreenX, y0 = clipNode->ScreenY;
    int x1 = x0 + clipNode->Width, y1 = y0 + clipNode->Height;
    if (clipNode == this) {
        int level = 0;
        for (TGui_Node* node = Parent; node; node = node->Parent, ++level) {
            // The nearest UnclippedAncestorLevels ancestors do not limit the node. With 1 the
            // parent is skipped and clipping starts at the grandparent; with 0 every ancestor
            // clips.
            if (level < UnclippedAncestorLevels) continue;
            x0 = std::max(x0, node->ScreenX);
            y0 = std::max(y0, node->ScreenY);
            x1 = std::min(x1, node->ScreenX + node->Width);
            y1 = std::min(y1, node->ScreenY + node->Height);
        }
    } else {
        // The clip the node itself would have, widened to the clipping node.
        int level = 0;
        for (TGui_Node* node = clipNode->Parent; node; node = node->Parent, ++level) {
            // Here clipNode takes the place of level 0, so its parent counts as level 1. With
            // UnclippedAncestorLevels = 2 the parent of clipNode is skipped and its grandparent is
            // the first to clip; with 0 or 1 they all clip.
            if (level + 1 < UnclippedAncestorLevels) continue;
            x0 = std::max(x0, node->ScreenX);
            y0 = std::max(y0, node->ScreenY);
            x1 = std::min(x1, node->ScreenX + node->Width);
            y1 = std::min(y1, node->ScreenY + node->Height);
        }
    }
    // A node scrolled wholly out of its ancestors gives an inverted rectangle, for example x0 =
    // 120 and x1 = 100. Raising x1 to x0 makes the width 0 instead of -20.
    if (x1 < x0) x1 = x0;
    if (y1 < y0) y1 = y0;
    SetView(x0, y0, x1 - x0, y1 - y0, canvasHeight, ScreenX, ScreenY);
}

// Tells only whether a bevel appears; whether it looks raised or sunken is settled in DrawBevel.
bool TGui_Node::BevelShown(bool pressed) const
{
    if (Border <= 0) return false;
    if (!BorderOnlyOnHover) return true;
    return Hovered || pressed;
}

// A node with an icon that resolves draws the icon in place of its background. Otherwise the
// background, or the bare bevel, comes from the node's fields. In both cases the label goes last
// so that it lies on top.
void TGui_Node::Draw()
{
    if (KVX_GL_Texture* icon = GetIcon()) {
        Smooth(false);
        // An icon with alpha lets what is beneath show through, so the face colour has to be laid
        // down first.
        if (icon->HasAlpha && DrawsBackground) {
            SetColour(FaceColour, false);
            Quad(0, 0, float(Width), float(Height));
        }
        icon->Bind();
        // White leaves the texture's own colours unscaled, apart from what AdjustColour does for a
        // highlight.
        SetColour3f(1.0f, 1.0f, 1.0f, true);
        if (icon->HasAlpha) SetBlend(Blend::Alpha);
        FillQuad(0, 0, Width, Height, false, icon);
        // The bevel and the label must not be drawn with the icon still bound or with its blending
        // still on.
        icon->Unbind();
        SetBlend(Blend::Off);
        DrawBevel(0, 0, Width, Height, false, Border);
        DrawLabel();
        return;
    }
    KVX_GL_Texture* texture = GetBackgroundTexture();
    if (DrawsBackground)
        DrawBackground(0, 0, Width, Height, false, FaceColour, texture);
    else
        DrawBevel(0, 0, Width, Height, Sunken, Border);
    DrawLabel();
}

void TGui_Node::DrawBackground(int x, int y, int width, int height, bool pressed, const float* colour,
                               KVX_GL_Texture* texture)
{
    // A press held by the master is enough to make a hover-only bevel appear, but the pressed look
    // drawn below follows the argument alone.
    const bool bevel = BevelShown(pressed || IsPressedNode());
    if (texture) {
        texture->Bind();
        Colour(1.0f, 1.0f, 1.0f);
    } else {
        SetColour(colour ? colour : FaceColour, false);
    }
    if (GradientFill) {
        // The gradient is drawn from vertex colours alone, so the texture bound above has to be
        // released first.
        if (texture) texture->Unbind();
        DrawGradient(x, y, width, height, bevel, pressed, GradientSmooth, GradientDirection, GradientFollowsMaster,
                     FaceColour, SecondFaceColour);
        return;
    }
    FillQuad(x, y, width, height, TextureMapping == 1, texture);
    if (texture) texture->Unbind();
    if (bevel) DrawBevel(x, y, width, height, pressed, Border);
}

// Draws with the current colour, and with the texture already bound when one is passed. Callers
// therefore set the colour and bind before the call, and must set the colour again afterwards
// because it ends as white.
void TGui_Node::FillQuad(int x, int y, int width, int height, bool screenMapping, KVX_GL_Texture* texture)
{
    ColourMaterial();
    Vertex corners[4];
    const float x0 = float(x), y0 = float(y), x1 = float(x + width), y1 = float(y + height);
    corners[0].X = x0, corners[0].Y = y0;
    corners[1].X = x1, corners[1].Y = y0;
    corners[2].X = x1, corners[2].Y = y1;
    corners[3].X = x0, corners[3].Y = y1;
    if (texture) {
        int textureWidth = 0, textureHeight = 0;
        // Reads the size of whatever is bound now, not of the texture argument, so the two must be
        // the same texture.
        BoundTextureSize(textureWidth, textureHeight);
        for (Vertex& v : corners) {
            if (screenMapping) {
                // Coordinates taken from the screen position make the pattern run on across
                // neighbouring nodes instead of restarting in each one.
                v.S = (v.X + float(ScreenX)) / 255.0f;
                v.T = (v.Y + float(ScreenY)) / 255.0f;
            } else if (textureWidth > 0 && textureHeight > 0) {
                // One texel per pixel from the bottom-left corner (rows are stored bottom first).
                v.S = (v.X - x0) / float(textureWidth);
                // T grows upwards from the bottom edge. A 64 by 64 texture on a quad 128 wide and
                // 32 high gets S from 0 to 2 and T from 0 to 0.5: two repeats across if the
                // texture wraps, and only its lower half in height.
                v.T = (y1 - v.Y) / float(textureHeight);
            } else {
                // With no known size the texture is stretched once over the quad. The exact
                // comparison works because the corners were assigned from these same values.
                v.S = v.X == x0 ? 0.0f : 1.0f;
                v.T = v.Y == y1 ? 0.0f : 1.0f;
            }
        }
    }
    TGui_Master* master = GetMaster();
    const bool vignette = master && master->Vignette && master->Width > 0 && master->Height > 0;
    if (vignette) {
        float current[4] = {1, 1, 1, 1};
        // The shade scales the colour the caller has set, so it has to be read back before the
        // corners get colours of their own.
        CurrentColour(current);
        Smooth(true);
        for (Vertex& v : corners) {
            const float sx = (v.X + float(ScreenX)) / float(master->Width);
            const float sy = (v.Y + float(ScreenY)) / float(master->Height);
            // The shade depends on the place on the canvas: 0.75 at the bottom left, 1.0 at the
            // top left and bottom right, and about 1.10 at the top right. It is computed at the
            // corners only and interpolated between them.
            const float shade = 0.75f + 0.25f * std::sqrt((1.0f - sy) * (1.0f - sy) + sx * sx);
            v.R = current[0] * shade;
            v.G = current[1] * shade;
            v.B = current[2] * shade;
            v.A = 1.0f;
        }
    }
    Quad(corners, vignette, texture != nullptr);
    Colour(1.0f, 1.0f, 1.0f, 1.0f);
}

// Fills the rectangle less one pixel on each side, which leaves room for the rounded frame. For
// direction 1 the colours run from left to right, otherwise from top to bottom.
void TGui_Node::DrawGradient(int x, int y, int width, int height, bool frame, bool pressed, bool smooth,
                             int direction, bool followsMaster, const float first[3], const float second[3])
{
    float top[3], bottom[3];
    TGui_Master* master = GetMaster();
    if (followsMaster && master && master->Height > 0) {
        // The node shows its own slice of one gradient spanning the master's height. At ScreenY
        // 300 on a master 600 high, a node 61 high runs from t = 0.5 to t = 0.6.
        Mix(top, first, second, float(ScreenY) / float(master->Height));
        Mix(bottom, first, second, float(ScreenY + height - 1) / float(master->Height));
    } else {
        std::copy(first, first + 3, top);
        std::copy(second, second + 3, bottom);
    }
    if (pressed) std::swap(top, bottom);
    // This comes after the swap and overwrites both ends with the node's own FaceColour, so a flat
    // fill looks the same pressed or not and ignores the colours passed in.
    if (!smooth) {
        std::copy(FaceColour, FaceColour + 3, top);
        std::copy(FaceColour, FaceColour + 3, bottom);
    }
    float a[3], b[3];
    AdjustColour(a, top, false);
    AdjustColour(b, bottom, false);
    Smooth(true);
    Vertex corners[4];
    const float x0 = float(x + 1), y0 = float(y + 1), x1 = float(x + width - 1), y1 = float(y + height - 1);
    corners[0] = {x0, y0, a[0], a[1], a[2], 1};
    if (direction == 1) {
        corners[1] = {x1, y0, b[0], b[1], b[2], 1};
        corners[2] = {x1, y1, b[0], b[1], b[2], 1};
        corners[3] = {x0, y1, a[0], a[1], a[2], 1};
    } else {
        corners[1] = {x1, y0, a[0], a[1], a[2], 1};
        corners[2] = {x1, y1, b[0], b[1], b[2], 1};
        corners[3] = {x0, y1, b[0], b[1], b[2], 1};
    }
    Quad(corners, true, false);
    Smooth(false);
    if (frame) DrawRoundedFrame(x, y, width, height, pressed);
}

// The edges stop two pixels short of each corner and one dot set diagonally inwards joins them. At
// width 10 the top line covers columns 2 to 7 of row 0, and the dots sit in columns 1 and 8 of row
// 1. The half-pixel offsets put lines and points on pixel centres.
void TGui_Node::DrawRoundedFrame(int x, int y, int width, int height, bool pressed)
{
    const float grey[3] = {0.5f, 0.5f, 0.5f}, black[3] = {0.0f, 0.0f, 0.0f};
    const float* first = pressed ? black : grey;
    const float* second = pressed ? grey : black;
    const float l = float(x) + 0.5f, t = float(y) + 0.5f;
    const float r = float(x + width - 1) + 0.5f, b = float(y + height - 1) + 0.5f;
    SetColour(first, false);
    Line(float(x + 2), t, float(x + width - 2), t);
    Line(l, float(y + 2), l, float(y + height - 2));
    const float firstDots[4] = {float(x + 1) + 0.5f, float(y + 1) + 0.5f, float(x + width - 2) + 0.5f,
                                float(y + 1) + 0.5f};
    Points(firstDots, 2);
    SetColour(second, false);
    Line(float(x + 2), b, float(x + width - 2), b);
    Line(r, float(y + 2), r, float(y + height - 2));
    const float secondDots[4] = {float(x + 1) + 0.5f, float(y + height - 2) + 0.5f, float(x + width - 2) + 0.5f,
                                 float(y + height - 2) + 0.5f};
    Points(secondDots, 2);
}

// Drawing order decides the corners: the second colour is laid over the ends of the first, so the
// top right and bottom left corners take the colour of the right and bottom edges.
void TGui_Node::DrawBevel(int x, int y, int width, int height, bool pressed, int b)
{
    if (b < 1) return;
    // The two flags are not cancelled against each other: a Sunken node that is pressed still
    // looks sunken.
    const bool swap = pressed || Sunken;
    SetColour(swap ? TGuiBevelDark : TGuiBevelLight, false);
    Quad(float(x), float(y), float(x + b), float(y + height));
    Quad(float(x), float(y), float(x + width), float(y + b));
    SetColour(swap ? TGuiBevelLight : TGuiBevelDark, false);
    Quad(float(x + width - b), float(y), float(x + width), float(y + height));
    Quad(float(x), float(y + height - b), float(x + width - b), float(y + height));
}

void TGui_Node::DrawArrowVertical(int x, int y, int width, int height, bool up, int margin)
{
    SetColour(IsEnabled() ? TextColour : DisabledTextColour, false);
    Smooth(false);
    const int half = width / 2;
    const float centreY = float(y + height / 2);
    // Half the arrow's height; its sign picks the direction. With width 16 and margin 2, half is 8
    // and g is 2: the tip is at x + 8, two pixels above the centre, and the base runs from x + 4
    // to x + 12 two pixels below it.
    float g = float(half - 2 * margin) / 2.0f;
    if (!up) g = -g;
    Triangle(float(x + half), centreY - g, float(x + 2 * half - 2 * margin), centreY + g, float(x + 2 * margin),
             centreY + g);
}

void TGui_Node::DrawArrowHorizontal(int x, int y, int width, int height, bool left, int margin)
{
    SetColour(IsEnabled() ? TextColour : DisabledTextColour, false);
    Smooth(false);
    const float centreX = float(x + width / 2);
    const int d = height / 2;
    const float f = float(d - 2 * margin);
    float h = f / 2.0f;
    if (!left) h = -h;
    // Flipping this sign together with h keeps the corners turning the same way for both
    // directions. With height 16 and margin 2, f is 4 and h is 2, so the arrow is 4 pixels long
    // and 8 high.
    const float fs = left ? f : -f;
    const float tipY = float(y + d - 1);
    Triangle(centreX - h, tipY, centreX + h, tipY - fs, centreX + h, tipY + fs);
}

// Builds the shadow from strips right of and below the node, fading from 0 beside it to 1 at the
// outer edge. Under the multiplying blend 1 leaves the canvas as it was. The strips lie almost
// wholly outside the node, so a view clipped to its rectangle would cut them off.
void TGui_Node::DrawShadow()
{
    if (!DropShadow) return;
    const float s = float(ShadowSize), o = float(ShadowOffset);
    const float w = float(Width), h = float(Height);
    Smooth(true);
    SetBlend(Blend::Multiply);
    Vertex right[4] = {{w - 1, o + s, 0, 0, 0}, {w - 1 + s, o + s, 1, 1, 1}, {w - 1 + s, h + o, 1, 1, 1},
                       {w - 1, h + o, 0, 0, 0}};
    Quad(right, true, false);
    // The tapered top end of the right strip.
    Vertex rightTop[4] = {{w - 1, o, 1, 1, 1}, {w - 1 + s, o, 1, 1, 1}, {w - 1 + s, o + s, 1, 1, 1},
                          {w - 1, o + s, 0, 0, 0}};
    Quad(rightTop, true, false);
    Vertex bottom[4] = {{s, h, 0, 0, 0}, {w - 1, h, 0, 0, 0}, {w - 1, h + o, 1, 1, 1}, {s, h + o, 1, 1, 1}};
    Quad(bottom, true, false);
    Vertex bottomLeft[4] = {{0, h, 1, 1, 1}, {s, h, 0, 0, 0}, {s, h + o, 1, 1, 1}, {0, h + o, 1, 1, 1}};
    Quad(bottomLeft, true, false);
    // The corner darkens only at the vertex shared with the right and bottom strips, so both fade
    // out into it.
    Vertex corner[4] = {{w - 1, h, 0, 0, 0}, {w - 1 + s, h, 1, 1, 1}, {w - 1 + s, h + o, 1, 1, 1},
                        {w - 1, h + o, 1, 1, 1}};
    Quad(corner, true, false);
    SetBlend(Blend::Off);
    Smooth(false);
    Colour(1, 1, 1);
}

// Surrounds an inner rectangle of even brightness with four bands that fade to black at the node's
// edge. The inset is a fifth of each side: a node 100 by 50 has its inner rectangle from 20 to 80
// and from 10 to 40.
void TGui_Node::DrawHoverGlow()
{
    const float w = float(Width), h = float(Height);
    const float ix = w * 0.2f, iy = h * 0.2f;
    SetBlend(Blend::InvertAdd);
    Smooth(true);
    const float g = 0.5f;
    const Vertex outer[4] = {{0, 0, 0, 0, 0}, {w, 0, 0, 0, 0}, {w, h, 0, 0, 0}, {0, h, 0, 0, 0}};
    const Vertex inner[4] = {{ix, iy, g, g, g}, {w - ix, iy, g, g, g}, {w - ix, h - iy, g, g, g},
                             {ix, h - iy, g, g, g}};
    for (int i = 0; i < 4; ++i) {
        // Wraps round so that the fourth band joins the last corner to the first.
        const int j = (i + 1) % 4;
        const Vertex band[4] = {outer[i], outer[j], inner[j], inner[i]};
        Quad(band, true, false);
    }
    Quad(inner, true, false);
    Smooth(false);
    SetBlend(Blend::Off);
    Colour(1, 1, 1);
}

void TGui_Node::DrawFlash()
{
    Colour(1.0f, 1.0f, 0.0f, 0.8f);
    if (FlashAsOutline) {
        LineWidth(4.0f);
        const float loop[8] = {0, 0, float(Width), 0, float(Width), float(Height), 0, float(Height)};
        LineLoop(loop, 4);
        LineWidth(1.0f);
    } else {
        SetBlend(Blend::Alpha);
        Quad(0, 0, float(Width), float(Height));
    }
    // FlashShowing stays true until this is set, so a flash whose duration ends before the next
    // frame is still drawn once.
    FlashDrawn = true;
    Colour(1, 1, 1);
    SetBlend(Blend::Off);
}

// A node without a parent gets no outline. The loop lies outside the node, so the view must reach
// at least one pixel past its rectangle.
void TGui_Node::DrawFocusOutline()
{
    if (!Parent) return;
    Colour(0.0f, 0.0f, 0.0f);
    Stipple(true, 1, 0x5555);
    // One pixel outside the node's own rectangle, on pixel centres.
    const float x0 = -0.5f, y0 = -0.5f, x1 = float(Width) + 0.5f, y1 = float(Height) + 0.5f;
    const float loop[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    LineLoop(loop, 4);
    Stipple(false);
    Colour(1, 1, 1);
}

void TGui_Node::DrawLabel()
{
    if (!ShowsText) return;
    DrawLabelText(IsEnabled() ? TextColour : DisabledTextColour);
}

// The label's text is the node's name, so renaming a node changes what it shows.
void TGui_Node::DrawLabelText(const float colour[3])
{
    DrawText(GetName(), colour);
}

void TGui_Node::DrawTextAt(int x, int y, const char* text)
{
    const int canvasHeight = CanvasHeightOf(this);
    // Skips text that would start below the canvas. Text that starts above the lower edge but runs
    // past it is still drawn.
    if (canvasHeight > 0 && y + ScreenY > canvasHeight) return;
    TGui_DrawText(text ? text : "", float(x), float(y - TextTop), 0.0f);
}

// Centres the text vertically first; the two top alignments then replace y. With the default
// fields and a text 40 wide, y is 45 and x is 30 centred, 5 at the left and 55 at the right. A
// text wider than the node gives a negative x when centred.
void TGui_Node::AlignText(int textWidth, int& x, int& y) const
{
    y = (Height - TextHeight) / 2;
    switch (TextAlignment) {
    case TGuiAlignLeft:
        x = Border + HorizontalPadding;
        break;
    case TGuiAlignRight:
        x = Width - HorizontalPadding - Border - textWidth;
        break;
    case TGuiAlignTopLeft:
        x = Border + HorizontalPadding;
        y = Border + VerticalSpacing;
        break;
    case TGuiAlignTopLeftIndented:
        x = Border + HorizontalPadding + 10;
        y = Border + VerticalSpacing;
        break;
    default:
        x = (Width - textWidth) / 2;
        break;
    }
}

void TGui_Node::DrawHorizontalShade(float x0, float y0, float x1, float y1, const float left[3], const float right[3])
{
    float l[3], r[3];
    AdjustColour(l, left, false);
    AdjustColour(r, right, false);
    Smooth(true);
    const Vertex corners[4] = {{x0, y0, l[0], l[1], l[2]}, {x1, y0, r[0], r[1], r[2]}, {x1, y1, r[0], r[1], r[2]},
                               {x0, y1, l[0], l[1], l[2]}};
    Quad(corners, true, false);
    Smooth(false);
}

// Draws the layers from back to front: shadow, emboss, then the text itself, which has to come
// last to stay readable. ShowsText is tested again because this can be called without going
// through DrawLabel.
void TGui_Node::DrawText(const char* text, const float colour[3])
{
    if (!ShowsText || !text) return;
    int d = 0, c = 0;
    AlignText(TGui_TextWidth(text), d, c);
    d += TextOffsetX;
    c += TextOffsetY;
    if (TextShadow) {
        // The soft shadow is 41 faint copies: 25 at offsets 0 to 4 right and down, and 16 at
        // offsets 1 to 4 left and up. A label with a shadow thus costs many times the drawing of a
        // plain one.
        Colour(0.0f, 0.0f, 0.0f, 1.0f / 16.0f);
        for (int i = 0; i <= 4; ++i)
            for (int j = 0; j <= 4; ++j) DrawTextAt(d + j, c + i, text);
        for (int i = 1; i <= 4; ++i)
            for (int j = 1; j <= 4; ++j) DrawTextAt(d - j, c - i, text);
    }
    if (TextEmboss) {
        SetColour3f(1.0f, 1.0f, 1.0f, false);
        DrawTextAt(d + 1, c + 1, text);
    }
    SetColour(colour, false);
    DrawTextAt(d, c, text);
}

// ==== frame keys ====

bool TGui_Node::AddDrawKey(TGui_FrameKey& key)
{
    // A widget class may draw from fields of its own.
    if (typeid(*this) != typeid(TGui_Node)) return false;
    return AddNodeKey(key);
}

// Gathers what decides the node's picture, so that equal keys can stand for equal pictures.
// Returning false means the key cannot answer for this node, and the frame is drawn whole.
bool TGui_Node::AddNodeKey(TGui_FrameKey& key)
{
    TGui_Master* master = GetMaster();
    // A flash depends on the time as well as on fields, so no key can describe it.
    if (!master || FlashShowing(master->Now())) return false;
    // A texture's pixels may change under its id.
    if (IconID || BackgroundTextureID) return false;
    // The draw pass tells the node of a new geometry first.
    if (X != LastDrawnX || Y != LastDrawnY || Width != LastDrawnWidth || Height != LastDrawnHeight) return false;
    key.Add(GetWindow());
    key.Add(IsPressedNode());
    key.Add(IsEnabled());
    key.AddText(GetName());
    key.Add(TextColour);
    key.Add(DisabledTextColour);
    key.Add(FaceColour);
    key.Add(SecondFaceColour);
    // A field that the shared drawing routines newly read has to be added to these lists too;
    // otherwise changing it would leave the key equal and the old picture in place.
    for (const int value : {Border, TextAlignment, TextHeight, TextTop, TextWidth, HorizontalPadding, VerticalSpacing,
                            TextOffsetX, TextOffsetY, GradientDirection, TextureMapping, ShadowSize, ShadowOffset})
        key.Add(value);
    for (const bool flag :
         {ShowsText, DrawsBackground, BorderOnlyOnHover, Sunken, GradientFill, GradientSmooth, GradientFollowsMaster,
          TextShadow, TextEmboss, DropShadow, Hovered, HoverGlow, FlashAsOutline})
        key.Add(flag);
    return true;
}
