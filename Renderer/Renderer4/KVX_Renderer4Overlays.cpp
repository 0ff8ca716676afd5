// The wireframe and vertex overlays drawn over a node: in OpenGL after the node's routine
// (and so into its display list), in software into the picture by the node workers.
//
// Map of this file:
//   capability guards
//   OpenGL overlays
//   software line
//   software overlays
#include "Renderer/Renderer4/KVX_Renderer4.h"

#include "Renderer/Renderer4/KVX_NodePolygons.h"
#include "Renderer/Renderer4/KVX_Renderer4Overlays.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "Renderer/Renderer4/KVX_RowLockArray.h"
#include "Renderer/Renderer4/SegmentClip.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "mesh/TWEMOctreeNode.h"
#include "platform/Sync.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_ViewportManager.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

// ==== capability guards ====

GLCapabilityGuard::GLCapabilityGuard(uint32_t capability, bool wanted)
    : Capability(capability), WasEnabled(glIsEnabled(capability) ? 1 : 0), Wanted(wanted ? 1 : 0)
{}

// It acts only where the recorded state and the wanted one differ, because only then did switching
// change anything. With lighting enabled before and wanted off, it enables lighting again; if both
// were on, it makes no call. After Release() it does nothing, so a capability is not restored
// twice.
GLCapabilityGuard::~GLCapabilityGuard()
{
    if (Released) return;
    if (WasEnabled && !Wanted) glEnable(Capability);
    if (!WasEnabled && Wanted) glDisable(Capability);
}

void GLCapabilityGuard::Release()
{
    Released = 1;
}

namespace {

// The result points at the viewport manager's own three floats, or at black while there are no
// managers or no viewport manager. The fallback is static so that the pointer stays valid after
// the return.
const float* WireframeColour()
{
    static const float black[3] = {0.0f, 0.0f, 0.0f};
    const KVX_WorkerManager* m = GetManagers();
    return m && m->ViewportManager ? m->ViewportManager->WireframeColor : black;
}

// The four capabilities the overlays change, read and switched in this order and put back
// in the reverse one; on a throw the guards put them back.
class OverlayState {
public:
    OverlayState()
        : Lighting(GL_LIGHTING, false),
          CullFace(GL_CULL_FACE, false),
          ColorMaterial(GL_COLOR_MATERIAL, true),
          DepthTest(GL_DEPTH_TEST, true)
    {
        // Switching starts only after the initialiser list has recorded all four states, so no
        // guard records a value that this object set.
        Switch(Lighting);
        Switch(CullFace);
        Switch(ColorMaterial);
        Switch(DepthTest);
    }
    OverlayState(const OverlayState&) = delete;
    OverlayState& operator=(const OverlayState&) = delete;
    void Restore()
    {
        Put(DepthTest);
        Put(ColorMaterial);
        Put(CullFace);
        Put(Lighting);
    }

private:
    static void Switch(const GLCapabilityGuard& g)
    {
        if (g.IsWanted()) glEnable(g.GetCapability());
        else glDisable(g.GetCapability());
    }
    static void Put(GLCapabilityGuard& g)
    {
        // The call is made even when the state did not change. The release must follow it, or the
        // guard's destructor would act on the same capability again.
        if (g.WasEnabledBefore()) glEnable(g.GetCapability());
        else glDisable(g.GetCapability());
        g.Release();
    }
    // Declaration order decides both the reading order and, reversed, the order of destruction.
    // Keep it in step with the constructor and Restore(), so that a throw puts the states back in
    // the same order as the normal path.
    GLCapabilityGuard Lighting, CullFace, ColorMaterial, DepthTest;
};

// The node's polygons; nothing is drawn for a mesh without a base mesh.
bool LoadOverlayNode(KVX_NodePolygons& n, TWEMOctreeNode<int>* node)
{
    return n.Load(node) && n.Mesh->GetBaseMesh();
}

// Polygons with five or more corners go out as one GL_POLYGON. Counts of one or two land there
// too, and OpenGL draws nothing for such an incomplete polygon.
GLenum PrimitiveFor(int32_t corners)
{
    return corners == 3 ? GL_TRIANGLES : corners == 4 ? GL_QUADS : GL_POLYGON;
}

void BeginOverlay(bool wireframe)
{
    glDisable(GL_TEXTURE_2D);
    // The overlay uses the same positions as the surface, so fragments of equal depth have to
    // pass. With GL_LESS the surface already drawn would reject them.
    glDepthFunc(GL_LEQUAL);
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
    glColor3fv(WireframeColour());
    // The overlay is tested against the depth buffer but leaves it unchanged, so later drawing is
    // not hidden by lines or points.
    glDepthMask(GL_FALSE);
}

// These are fixed values, not saved ones: white, depth writes on, filled polygons. It must get the
// same flag as BeginOverlay, or line mode would stay on.
void EndOverlay(bool wireframe)
{
    glColor3f(1.0f, 1.0f, 1.0f);
    glDepthMask(GL_TRUE);
    if (wireframe) glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

// ==== software line ====

// Clip coordinates of a world point through the view-projection matrix (row vectors).
void Project(const float* m, const float* p, float& x, float& y, float& z)
{
    // There is no fourth component and no division by it, so m[3], m[7], m[11] and m[15] have no
    // effect and no perspective is applied here.
    x = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
    y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
    z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
}

bool Finite3(const float* p)
{
    return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

unsigned char ColourByte(float channel)
{
    // The conversion cuts off the fraction, so 0.5 gives 127 and 1.0 gives 255. The clamp keeps
    // channels outside 0..1 from leaving the range of a byte.
    return static_cast<unsigned char>(std::clamp(channel, 0.0f, 1.0f) * 255.0f);
}

void WritePixel(unsigned char* pixel, const unsigned char* colour)
{
    pixel[0] = colour[0];
    pixel[1] = colour[1];
    pixel[2] = colour[2];
    pixel[3] = 255;
}

} // namespace

void DrawDepthTestedLine(const DepthTestedLine& line)
{
    // A side of 3 is the smallest that leaves a pixel inside the border: both limits are then 1.
    // Four bytes are needed because WritePixel stores colour and alpha.
    if (!line.Pixels || !line.Depth || line.Width < 3 || line.Height < 3 || line.BytesPerPixel < 4) return;
    // Clipping moves the ends, so it works on copies; the caller's arrays stay as they were.
    float a[3] = {line.From[0], line.From[1], line.From[2]};
    float b[3] = {line.To[0], line.To[1], line.To[2]};
    // Outside values from a broken mesh would walk without end or index outside.
    if (!Finite3(a) || !Finite3(b)) return;
    const unsigned char colour[3] = {ColourByte(line.Colour[0]), ColourByte(line.Colour[1]),
                                     ColourByte(line.Colour[2])};
    const float right = float(line.Width - 2), top = float(line.Height - 2);
    if (!ClipSegment(0, a, b, 1.0f, 1) || !ClipSegment(0, a, b, right, 0) || !ClipSegment(1, a, b, 1.0f, 1) ||
        !ClipSegment(1, a, b, top, 0))
        return;
    // Rounding in the clipping can leave an end slightly outside. The clamp brings it back, since
    // the walk below indexes the picture without another check.
    for (float* p : {a, b}) {
        p[0] = std::clamp(p[0], 1.0f, right);
        p[1] = std::clamp(p[1], 1.0f, top);
    }
    // Stepping along the longer axis moves the other coordinate by about one pixel at most, so the
    // line has no gaps. Equal lengths go by y.
    const int major = std::fabs(b[0] - a[0]) > std::fabs(b[1] - a[1]) ? 0 : 1;
    const int minor = 1 - major;
    const float* start = a[major] <= b[major] ? a : b;
    const float* end = start == a ? b : a;
    const int32_t q = static_cast<int32_t>(start[major]), r = static_cast<int32_t>(end[major]);
    // Ends that fall in the same pixel of the major axis draw nothing, which also keeps the
    // division below from being by zero.
    if (q >= r) return;
    platform::CriticalSection* locks =
        line.RowLocks && line.RowLocks->Count() >= line.Height ? line.RowLocks->Sections() : nullptr;
    // A major axis from 10.2 to 14.9 gives q = 10 and r = 14: four steps of a quarter, drawing
    // pixels 10 to 13. If the minor one goes from 5 to 7, it advances by 0.5 and visits 5, 5, 6,
    // 6.
    const float step = 1.0f / float(r - q);
    const float minorStep = (end[minor] - start[minor]) * step, depthStep = (end[2] - start[2]) * step;
    float position[3] = {start[0], start[1], start[2]};
    for (int32_t k = 0; k < r - q; ++k) {
        const float z = position[2];
        const int32_t x = static_cast<int32_t>(position[0]), y = static_cast<int32_t>(position[1]);
        const size_t index = size_t(x) + size_t(line.RowWidth) * size_t(y);
        if (z >= 0.0f && z <= 1.0f) {
            // One row at a time, under its lock: other workers write the same picture and
            // its depth values.
            if (locks) {
                platform::CriticalSectionLock rowLock(locks[y]);
                if (z >= line.Depth[index]) WritePixel(line.Pixels + index * size_t(line.BytesPerPixel), colour);
            } else if (z >= line.Depth[index]) {
                WritePixel(line.Pixels + index * size_t(line.BytesPerPixel), colour);
            }
        }
        position[major] += 1.0f;
        position[minor] += minorStep;
        position[2] += depthStep;
    }
}

// ==== OpenGL overlays ====

void KVX_Renderer4::DrawWireframeOverlayGL(TWEMOctreeNode<int>* node)
{
    KVX_NodePolygons n;
    // Leaving before OverlayState exists means that a node with nothing to draw touches no OpenGL
    // state.
    if (!LoadOverlayNode(n, node)) return;
    OverlayState state;
    BeginOverlay(true);
    for (int32_t i = n.Start; i < n.End; ++i) {
        const int32_t p = n.Visible[i];
        const int32_t corners = n.Mesh->GetPolygonCornerCount(p);
        if (corners <= 0) continue;
        // Each polygon gets its own primitive because the type depends on its corner count.
        glBegin(PrimitiveFor(corners));
        if (n.PolygonNormals) glNormal3fv(n.PolygonNormals + 3 * size_t(p));
        for (int32_t c = 0; c < corners; ++c) glVertex3fv(n.Positions + 3 * size_t(n.Mesh->GetPolygonVertex(p, c)));
        glEnd();
    }
    EndOverlay(true);
    state.Restore();
}

void KVX_Renderer4::DrawVertexOverlayGL(TWEMOctreeNode<int>* node)
{
    KVX_NodePolygons n;
    if (!LoadOverlayNode(n, node)) return;
    OverlayState state;
    BeginOverlay(false);
    // The point size must be set before glBegin, as OpenGL does not accept it inside a primitive.
    // One GL_POINTS primitive serves the whole node; a vertex shared by several polygons is sent
    // once for each.
    glPointSize(3.0f);
    glBegin(GL_POINTS);
    for (int32_t i = n.Start; i < n.End; ++i) {
        const int32_t p = n.Visible[i];
        const int32_t corners = n.Mesh->GetPolygonCornerCount(p);
        if (n.PolygonNormals) glNormal3fv(n.PolygonNormals + 3 * size_t(p));
        for (int32_t c = 0; c < corners; ++c) glVertex3fv(n.Positions + 3 * size_t(n.Mesh->GetPolygonVertex(p, c)));
    }
    glEnd();
    EndOverlay(false);
    state.Restore();
}

// ==== software overlays ====

void KVX_Renderer4::DrawWireframeOverlaySoftware(TWEMOctreeNode<int>* node)
{
    KVX_NodePolygons n;
    if (!LoadOverlayNode(n, node)) return;
    const SoftwareTarget& target = Target;
    if (!target.Pixels || !target.Depth) return;
    const float* m = State->Viewport.ModelViewProjection.m;
    const float w = float(target.Width), h = float(target.Height);
    DepthTestedLine line;
    line.Colour = WireframeColour();
    line.Width = line.RowWidth = target.Width;
    line.Height = target.Height;
    line.Pixels = target.Pixels;
    line.BytesPerPixel = 4;
    line.Depth = target.Depth;
    line.RowLocks = &RowLocks;
    auto toPicture = [&](int32_t v, float* out) {
        float x, y, z;
        Project(m, n.Positions + 3 * size_t(v), x, y, z);
        // Clip range -1..1 becomes pixels: x = 0 in a picture 640 wide gives 320. Depth is turned
        // round so that larger is nearer, and 0.001 lifts the line in front of its own surface: z
        // = 0 gives 0.501 against the surface's 0.5.
        out[0] = (x + 1.0f) * 0.5f * w;
        out[1] = (y + 1.0f) * 0.5f * h;
        out[2] = (1.0f - z) * 0.5f + 0.001f;
    };
    float from[3], to[3];
    // The record keeps pointers to these two arrays, so refilling them is enough to move the line
    // for each edge.
    line.From = from;
    line.To = to;
    for (int32_t i = n.Start; i < n.End; ++i) {
        const int32_t p = n.Visible[i];
        const int32_t corners = n.Mesh->GetPolygonCornerCount(p);
        for (int32_t c = 0; c < corners; ++c) {
            toPicture(n.Mesh->GetPolygonVertex(p, c), from);
            // The remainder closes the outline: with four corners the last edge runs from 3 to 0.
            // A count of zero never gets here, as the loop does not run.
            toPicture(n.Mesh->GetPolygonVertex(p, (c + 1) % corners), to);
            DrawDepthTestedLine(line);
        }
    }
}

void KVX_Renderer4::DrawVertexOverlaySoftware(TWEMOctreeNode<int>* node)
{
    KVX_NodePolygons n;
    if (!LoadOverlayNode(n, node)) return;
    const SoftwareTarget& target = Target;
    if (!target.Pixels || !target.Depth || State->RenderedPixels.GetBytesPerPixel() != 4) return;
    // Every access below takes a row lock without a check, so there must be one for each row. The
    // line routine, by contrast, can draw without locks.
    if (RowLocks.Count() < target.Height) return;
    if (node->GetVertexRangeCount() <= 0) return;
    const int32_t* vertices = n.Mesh->GetVisibleVertices();
    // The node's range indexes the mesh's visible vertex list and is cut to its length, so an
    // empty or outside range runs no iteration.
    const int32_t start = std::max(node->VertexStart, 0);
    const int32_t end = std::min(node->VertexEnd, n.Mesh->GetVisibleVertexCount());
    if (!vertices) return;
    const float* m = State->Viewport.ModelViewProjection.m;
    const int32_t w = target.Width, h = target.Height;
    const float* c = WireframeColour();
    const unsigned char colour[3] = {ColourByte(c[0]), ColourByte(c[1]), ColourByte(c[2])};
    for (int32_t i = start; i < end; ++i) {
        float x, y, z;
        Project(m, n.Positions + 3 * size_t(vertices[i]), x, y, z);
        const float fx = (x + 1.0f) * 0.5f * float(w), fy = (y + 1.0f) * 0.5f * float(h);
        // Also refuses NaN, and keeps the conversion below in range.
        if (!(fx >= 1.0f && fx < float(w - 1) && fy >= 1.0f && fy < float(h - 1))) continue;
        const int32_t X = static_cast<int32_t>(fx), Y = static_cast<int32_t>(fy);
        const float depth = (1.0f - z) * 0.5f;
        {
            // Only the centre pixel's depth decides for the whole square: a vertex at depth 0.4 is
            // skipped when the stored value is above 0.401. The inner scope frees this lock before
            // the loop takes row Y again, so one thread holds one row lock at a time.
            platform::CriticalSectionLock rowLock(RowLocks.Sections()[Y]);
            if (target.Depth[size_t(X) + size_t(w) * size_t(Y)] > depth + 0.001f) continue;
        }
        for (int32_t row = Y - 1; row <= Y + 1; ++row) {
            platform::CriticalSectionLock rowLock(RowLocks.Sections()[row]);
            unsigned char* pixel = target.Pixels + (size_t(X - 1) + size_t(w) * size_t(row)) * 4;
            for (int k = 0; k < 3; ++k, pixel += 4) WritePixel(pixel, colour);
        }
    }
}
