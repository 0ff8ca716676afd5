#pragma once
// The toolkit's few OpenGL primitives. Widgets describe what to draw with these (and the
// node's drawing routines); only TGui_Paint.cpp and the font talk to OpenGL. GUI thread,
// canvas context current. Coordinates are in the current node frame, y downwards.
#include <cstdint>

class KVX_GL_Texture;

namespace TGuiPaint {

enum class Blend { Off, Alpha, Multiply, InvertAdd };

// The GL viewport (vx, vy, vw, vh in canvas pixels from the top left) with a projection of
// one unit per pixel, y downwards, whose origin is at canvas (originX, originY).
void SetView(int vx, int vy, int vw, int vh, int canvasHeight, int originX, int originY, float zNear = -1.0f,
             float zFar = 1.0f);

void Colour(float r, float g, float b, float a = 1.0f);
void SetBlend(Blend mode);
void Smooth(bool on);
void Texturing(bool on);
void LineWidth(float width);
void Stipple(bool on, int factor = 1, uint16_t pattern = 0x5555);
// The stipples the viewport overlays start from, neither switched on: a one-pixel
// checkerboard for polygons, every other pixel for lines. False without a current context.
bool SetOverlayStipples();
void ColourMaterial();

// A corner's position, colour and texture coordinate.
struct Vertex {
    float X, Y;
    float R = 1, G = 1, B = 1, A = 1;
    float S = 0, T = 0;
};
// Flat quad in the current colour.
void Quad(float x0, float y0, float x1, float y1);
// Four corners (top-left, top-right, bottom-right, bottom-left) with their own colours;
// withTexture also passes their texture coordinates.
void Quad(const Vertex corners[4], bool withColours, bool withTexture);
void Triangle(float x0, float y0, float x1, float y1, float x2, float y2);
void Line(float x0, float y0, float x1, float y1);
void LineLoop(const float* xy, int points);
void Points(const float* xy, int points);
// Binds a texture by its GL name and turns texturing on: modulated by the colour, repeated,
// nearest texels (a thumbnail shows its pixels). 0 turns texturing off.
void BindNearestTexture(uint32_t name);
// Texture level-0 size of the bound texture (0 when none is bound).
void BoundTextureSize(int& width, int& height);
// The current colour (r, g, b, a).
void CurrentColour(float out[4]);
// Draw into the back buffer.
void DrawIntoBackBuffer();
void Flush();
void Clear(float r, float g, float b);
// The back buffer's whole canvas into a texture (made when 0, sized anew when the size
// changed), and that texture back onto the whole canvas.
void CopyCanvas(uint32_t& texture, int width, int height, bool resized);
void DrawCanvas(uint32_t texture, int width, int height);
void DeleteCanvasTexture(uint32_t& texture);

} // namespace TGuiPaint
