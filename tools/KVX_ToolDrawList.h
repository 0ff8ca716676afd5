#pragma once
// What a tool draws, as a list of immediate-mode drawing commands. Tools never call OpenGL:
// they describe their cursors, markers and outlines into the current draw list, the one
// GL file (KVX_ToolDrawListGL.cpp) replays a list into the viewport being drawn, and tests
// read the commands without a display. Coordinates are what OpenGL would receive.
#include <cstdint>
#include <vector>

class TWEMImageMap;

enum class KVX_DrawOp : uint8_t {
    Begin, // Primitive
    End,
    Vertex,       // V[0..2]
    Colour,       // V[0..3], 0..1
    LineWidth,    // V[0]
    PointSize,    // V[0]
    Blend,        // On: source alpha, one minus source alpha
    LineStipple,  // On, Factor, Pattern
    RasterPos,    // V[0..1]
    DrawPixels,   // Image at the raster position: RGBA (4 bytes) or RGB (3), as it is
    TexturedQuad, // Image (1 byte per pixel, grey) over V[0..3] = x0, y0, x1, y1, modulated
    MatrixMode,   // Matrix
    LoadIdentity,
    Ortho,      // V[0..5] = left, right, bottom, top, near, far
    Translate,  // V[0..2]
    Scale,      // V[0..2]
    MultMatrix, // V[0..15], in OpenGL's memory order
    PushMatrix,
    PopMatrix,
    ClearDepth, // the depth buffer cleared
    FlatState,  // lighting, depth test and face culling off
    Texture,    // Image (RGBA, RGB or grey) textures what follows, modulated; null: none
    TexCoord,   // V[0..1], for the vertices that follow
    DepthTest,  // On: less-or-equal
};

enum class KVX_DrawPrimitive : uint8_t { Points, Lines, LineLoop, LineStrip, Quads, Triangles };
enum class KVX_DrawMatrix : uint8_t { Projection, ModelView };

struct KVX_DrawCommand {
    KVX_DrawOp Op = KVX_DrawOp::End;
    KVX_DrawPrimitive Primitive = KVX_DrawPrimitive::Points;
    KVX_DrawMatrix Matrix = KVX_DrawMatrix::ModelView;
    bool On = false;
    uint16_t Pattern = 0;
    int32_t Factor = 0;
    float V[16] = {};
    TWEMImageMap* Image = nullptr; // not owned; lives at least until the replay
    // DrawPixels: the image's rows [FirstRow, FirstRow + RowCount); all when RowCount < 0.
    int32_t FirstRow = 0, RowCount = -1;
};

class KVX_ToolDrawList {
public:
    // The viewport the list is drawn into, in pixels (at least 1 x 1).
    KVX_ToolDrawList(int32_t width = 1, int32_t height = 1);

    // The list that tool drawing goes to, set by a KVX_ToolDrawScope; null without one.
    static KVX_ToolDrawList* Target();

    void Begin(KVX_DrawPrimitive primitive);
    void End();
    void Vertex(float x, float y, float z = 0.0f);
    void Colour(float r, float g, float b, float a = 1.0f);
    void LineWidth(float width);
    void PointSize(float size);
    void Blend(bool on);
    void LineStipple(bool on, int32_t factor = 1, uint16_t pattern = 0xFFFF);
    void RasterPos(float x, float y);
    // Rows [firstRow, firstRow + rowCount) of the image (all when rowCount < 0), their first
    // at the raster position.
    void DrawPixels(TWEMImageMap* image, int32_t firstRow = 0, int32_t rowCount = -1);
    void TexturedQuad(TWEMImageMap* image, float x0, float y0, float x1, float y1);
    void MatrixMode(KVX_DrawMatrix matrix);
    void LoadIdentity();
    void Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    void Translate(float x, float y, float z);
    void Scale(float x, float y, float z);
    void MultMatrix(const float* m16);
    void PushMatrix();
    void PopMatrix();
    void ClearDepth();
    void FlatState();
    void Texture(TWEMImageMap* image);
    void TexCoord(float u, float v);
    void DepthTest(bool on);

    void Clear() { Commands.clear(); }
    const std::vector<KVX_DrawCommand>& GetCommands() const { return Commands; }
    int32_t GetWidth() const { return Width; }
    int32_t GetHeight() const { return Height; }

private:
    KVX_DrawCommand& Add(KVX_DrawOp op);

    int32_t Width;
    int32_t Height;
    std::vector<KVX_DrawCommand> Commands;
};

// Makes list the drawing target while it lives, then restores the one before. GUI thread.
class KVX_ToolDrawScope {
public:
    explicit KVX_ToolDrawScope(KVX_ToolDrawList& list);
    ~KVX_ToolDrawScope();
    KVX_ToolDrawScope(const KVX_ToolDrawScope&) = delete;
    KVX_ToolDrawScope& operator=(const KVX_ToolDrawScope&) = delete;

private:
    KVX_ToolDrawList* Previous;
};

// Plays the list into the current OpenGL context (KVX_ToolDrawListGL.cpp); the blend,
// stipple, texture, line width, point size and matrix state it changes are put back.
void ReplayToolDrawList(const KVX_ToolDrawList& list);
