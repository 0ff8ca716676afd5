/*
 * Records drawing calls as commands and carries none of them out. Each recording method appends
 * one command through Add and fills in the fields its operation uses, so the list keeps the exact
 * order of the calls. A scope object points the shared target at a list while it lives, and
 * drawing code fetches that list through Target. Pairs such as Begin and End are recorded as they
 * come, so callers must balance them.
 */
#include "tools/KVX_ToolDrawList.h"

#include <algorithm>
#include <cstring>

namespace {

// Not owned and not locked: the list must outlive the scope that put it here, and scopes and
// drawing must stay on one thread.
KVX_ToolDrawList* CurrentDrawTarget = nullptr;

} // namespace

// Sizes below 1 are raised, so 0 x -5 becomes 1 x 1 and the half extents the replay multiplies by
// stay positive.
KVX_ToolDrawList::KVX_ToolDrawList(int32_t width, int32_t height)
    : Width(std::max(width, 1)), Height(std::max(height, 1))
{
}

KVX_ToolDrawList* KVX_ToolDrawList::Target()
{
    return CurrentDrawTarget;
}

// The reference points into the vector and the next Add may move its elements, so fill it in at
// once and don't keep it.
KVX_DrawCommand& KVX_ToolDrawList::Add(KVX_DrawOp op)
{
    Commands.emplace_back();
    Commands.back().Op = op;
    return Commands.back();
}

void KVX_ToolDrawList::Begin(KVX_DrawPrimitive primitive)
{
    Add(KVX_DrawOp::Begin).Primitive = primitive;
}

void KVX_ToolDrawList::End()
{
    Add(KVX_DrawOp::End);
}

void KVX_ToolDrawList::Vertex(float x, float y, float z)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::Vertex);
    c.V[0] = x, c.V[1] = y, c.V[2] = z;
}

void KVX_ToolDrawList::Colour(float r, float g, float b, float a)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::Colour);
    c.V[0] = r, c.V[1] = g, c.V[2] = b, c.V[3] = a;
}

void KVX_ToolDrawList::LineWidth(float width)
{
    Add(KVX_DrawOp::LineWidth).V[0] = width;
}

void KVX_ToolDrawList::PointSize(float size)
{
    Add(KVX_DrawOp::PointSize).V[0] = size;
}

void KVX_ToolDrawList::Blend(bool on)
{
    Add(KVX_DrawOp::Blend).On = on;
}

void KVX_ToolDrawList::LineStipple(bool on, int32_t factor, uint16_t pattern)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::LineStipple);
    c.On = on;
    c.Factor = factor;
    c.Pattern = pattern;
}

void KVX_ToolDrawList::RasterPos(float x, float y)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::RasterPos);
    c.V[0] = x, c.V[1] = y;
}

// Keeps the pointer, not the pixels; the row range is stored unchecked and clamped at replay.
void KVX_ToolDrawList::DrawPixels(TWEMImageMap* image, int32_t firstRow, int32_t rowCount)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::DrawPixels);
    c.Image = image;
    c.FirstRow = firstRow;
    c.RowCount = rowCount;
}

void KVX_ToolDrawList::TexturedQuad(TWEMImageMap* image, float x0, float y0, float x1, float y1)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::TexturedQuad);
    c.Image = image;
    c.V[0] = x0, c.V[1] = y0, c.V[2] = x1, c.V[3] = y1;
}

void KVX_ToolDrawList::MatrixMode(KVX_DrawMatrix matrix)
{
    Add(KVX_DrawOp::MatrixMode).Matrix = matrix;
}

void KVX_ToolDrawList::LoadIdentity()
{
    Add(KVX_DrawOp::LoadIdentity);
}

void KVX_ToolDrawList::Ortho(float left, float right, float bottom, float top, float nearPlane, float farPlane)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::Ortho);
    c.V[0] = left, c.V[1] = right, c.V[2] = bottom, c.V[3] = top, c.V[4] = nearPlane, c.V[5] = farPlane;
}

void KVX_ToolDrawList::Translate(float x, float y, float z)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::Translate);
    c.V[0] = x, c.V[1] = y, c.V[2] = z;
}

void KVX_ToolDrawList::Scale(float x, float y, float z)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::Scale);
    c.V[0] = x, c.V[1] = y, c.V[2] = z;
}

// The sixteen floats are copied, so m16 may go away after the call.
void KVX_ToolDrawList::MultMatrix(const float* m16)
{
    std::memcpy(Add(KVX_DrawOp::MultMatrix).V, m16, sizeof(float) * 16);
}

void KVX_ToolDrawList::PushMatrix()
{
    Add(KVX_DrawOp::PushMatrix);
}

void KVX_ToolDrawList::PopMatrix()
{
    Add(KVX_DrawOp::PopMatrix);
}

// The old target is saved before the body replaces it, so scopes nest: closing B inside A brings A
// back. They must end in reverse order of creation.
KVX_ToolDrawScope::KVX_ToolDrawScope(KVX_ToolDrawList& list) : Previous(CurrentDrawTarget)
{
    CurrentDrawTarget = &list;
}

KVX_ToolDrawScope::~KVX_ToolDrawScope()
{
    CurrentDrawTarget = Previous;
}

void KVX_ToolDrawList::ClearDepth()
{
    Add(KVX_DrawOp::ClearDepth);
}

void KVX_ToolDrawList::FlatState()
{
    Add(KVX_DrawOp::FlatState);
}

void KVX_ToolDrawList::Texture(TWEMImageMap* image)
{
    Add(KVX_DrawOp::Texture).Image = image;
}

void KVX_ToolDrawList::TexCoord(float u, float v)
{
    KVX_DrawCommand& c = Add(KVX_DrawOp::TexCoord);
    c.V[0] = u, c.V[1] = v;
}

void KVX_ToolDrawList::DepthTest(bool on)
{
    Add(KVX_DrawOp::DepthTest).On = on;
}
