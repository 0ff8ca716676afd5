// OpenGL frames of the quick renderer at 1024 x 768 on the X display (Xvfb with Mesa's
// software renderer in CI, where this program is built, not run): a closed 100k-quad
// figure in display mode 4.
//   Replay: a frame of an unchanged view, every node a call of its display list.
//   Compile: the frame after the lists went stale, which records and plays every list.
//   Baseline: the same triangles, the ones the render sends, from one vertex array with the
//   same lighting and state.
// And the repaint of an idle, unchanged viewport (DrawViewport drawing its cached picture)
// against drawing the same pixels with glDrawPixels.
// Node draws: the render's nodes, each vertex with a texture coordinate, a colour, a normal
// and a position as a drag frame's tinted map routine sends them, drawn into a scissored
// rectangle (a kept picture's pass) or the whole frame, from one display list per node
// (the baseline) or from one buffer object (OpenGL 1.5) with one index range per node, its
// quads cut into the triangles Mesa's lists make of them (the pixels are checked equal), each
// corner its own vertex or the corners of a node with equal attributes one shared vertex;
// the lists drawn lit and unlit, for the share of lighting in the vertex work; and
// renewing a share of the nodes, by recording their lists again (the baseline) or by
// writing their buffer ranges. Quads drawn as GL_QUADS from arrays are cut the other way:
// their pixels differ from the lists'.
//
// Map of this file:
//   context and scene
//   mesh frames
//   cached viewport
//   node draws
#include "bench/scene/QuadGridMesh.h"

#include "Renderer/Renderer4/KVX_Renderer4.h"
#include "Renderer/Renderer4/KVX_Renderer4State.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/DisplayListCounter.h"
#include "foundation/GLHelpers.h"
#include "foundation/TWEMTiledImage.h"
#include "foundation/VirtualMemory.h"
#include "mesh/TWEMOctreeNode.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"
#include "tests/support/HeldScene.h"
#include "tests/support/TestEngine.h"

#include "bench/foundation/GLBenchWindow.h"
#include "bench/foundation/LitTriangles.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>


#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int32_t FrameWidth = 1024, FrameHeight = 768;
constexpr int32_t TorusAround = 500, TorusAcross = 200;
// A kept picture's pass: a square about the frame's centre, which falls in the figure's hole,
// so the pass is vertex work without pixels (its "covered" counter says so).
constexpr int32_t ScissorSide = 192;
constexpr int32_t ScissorX = (FrameWidth - ScissorSide) / 2, ScissorY = (FrameHeight - ScissorSide) / 2;

// ==== context and scene ====

GLBenchWindow* Context()
{
    static GLBenchWindow* context = [] {
        auto* window = new GLBenchWindow(FrameWidth, FrameHeight);
        if (window->Ready) {
            glDrawBuffer(GL_BACK);
            glReadBuffer(GL_BACK);
        }
        return window;
    }();
    return context->Ready ? context : nullptr;
}

int32_t FrameCanvasHeight()
{
    return FrameHeight;
}

// The polygons the render hands to the mode-4 routine, gathered once for the baseline.
std::vector<int32_t>* GatheredPolygons = nullptr;
void GatherPolygons(KVX_Renderer4*, TWEMOctreeNode<int>* node)
{
    const int32_t* visible = node->Mesh->GetVisiblePolygons();
    for (int32_t i = node->PolygonStart; i < node->PolygonEnd; ++i) GatheredPolygons->push_back(visible[i]);
}

struct FrameScene {
    FrameScene()
    {
        VirtualMemoryInit();
        SetCanvasHeightSource(&FrameCanvasHeight);
        Engine = std::make_unique<TestEngine>();
        KVX_Object* object = Engine->Managers->ObjectManager->NewObject();
        KVX_Mesh& mesh = object->CreateMesh();
        const float centre[3] = {0.0f, 0.0f, 0.0f};
        FillTorusMesh(mesh, TorusAround, TorusAcross, 0.6f, 0.25f, centre);
        std::vector<float> p(mesh.GetBasePositions().GetData(),
                             mesh.GetBasePositions().GetData() + 3 * size_t(mesh.GetVCount()));
        // Tilted about x, so the figure shows its inside and its outside.
        for (size_t v = 0; v < p.size(); v += 3) {
            const float py = p[v + 1], pz = p[v + 2];
            p[v + 1] = py * 0.8f - pz * 0.6f;
            p[v + 2] = py * 0.6f + pz * 0.8f;
        }
        mesh.SetBasePositions(p.data(), mesh.GetVCount());
        mesh.RebuildTopology();
        mesh.ResetWorkingVertices();
        mesh.RecomputeNormals(false);
        mesh.BuildOctree();
        Mesh = &mesh;
        View().SetViewportRect(0, 0, FrameWidth, FrameHeight);
        View().Shown = 1;
        GatherBaseline();
    }
    ~FrameScene()
    {
        State.reset();
        Engine.reset();
        SetCanvasHeightSource(nullptr);
        VirtualMemoryShutdown();
    }

    KVX_Viewport& View() { return *Engine->Managers->ViewportManager->GetCurrentViewport(); }

    void Prepare()
    {
        State->Reset(&View());
        State->RendererKind = KVX_Renderer4State::OpenGLKind;
        State->DisplayMode = 4;
        State->UseLighting = true;
        State->ViewportRender = true;
    }

    // The triangles of the polygons the render draws, with their vertex normals.
    void GatherBaseline()
    {
        KVX_Renderer4::DrawRoutineRow* row = KVX_Renderer4::FindDrawRoutineRow(KVX_Renderer4State::OpenGLKind, 4);
        const KVX_Renderer4::NodeRoutine saved = row->Routine;
        row->Routine = &GatherPolygons;
        std::vector<int32_t> polygons;
        GatheredPolygons = &polygons;
        Prepare();
        State->UseDisplayLists = false;
        KVX_Renderer4().RenderViewport(State.get());
        row->Routine = saved;
        GatheredPolygons = nullptr;
        const float* xyz = Mesh->GetWorkingPositions().GetData();
        const float* normals = Mesh->GetVertexNormals().GetData();
        for (int32_t p : polygons) {
            const int32_t corners = Mesh->GetPolygonCornerCount(p);
            for (int32_t c = 1; c + 1 < corners; ++c)
                for (int32_t k : {0, c, c + 1}) {
                    const int32_t v = Mesh->GetPolygonVertex(p, k);
                    Positions.insert(Positions.end(), xyz + 3 * v, xyz + 3 * v + 3);
                    Normals.insert(Normals.end(), normals + 3 * v, normals + 3 * v + 3);
                }
        }
        Triangles = int64_t(Positions.size() / 9);
    }

    std::unique_ptr<TestEngine> Engine;
    KVX_Mesh* Mesh = nullptr;
    std::unique_ptr<KVX_Renderer4State> State = std::make_unique<KVX_Renderer4State>();
    std::vector<float> Positions, Normals;
    int64_t Triangles = 0;
};

FrameScene& Scene()
{
    return held_scene::Held<FrameScene>([] { return std::make_shared<FrameScene>(); });
}

// ==== mesh frames ====

void RenderFrame(FrameScene& scene)
{
    scene.Prepare();
    KVX_Renderer4().RenderViewport(scene.State.get());
    FinishGL();
}

void BM_GLMode4Replay(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    RenderFrame(scene); // records the lists
    for (auto _ : state) RenderFrame(scene);
    state.SetItemsProcessed(state.iterations() * scene.Triangles);
}
BENCHMARK(BM_GLMode4Replay)->Unit(benchmark::kMillisecond);

void BM_GLMode4Compile(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    for (auto _ : state) {
        InvalidateDisplayLists();
        RenderFrame(scene);
    }
    state.SetItemsProcessed(state.iterations() * scene.Triangles);
}
BENCHMARK(BM_GLMode4Compile)->Unit(benchmark::kMillisecond);

// The baseline: the frame's state, then one glDrawArrays of the same triangles.
void BM_GLVertexArrayBaseline(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    // A render leaves the projection, the lighting and the mesh state as a frame has them.
    RenderFrame(scene);
    KVX_Viewport& v = scene.State->Viewport;
    for (auto _ : state) {
        DrawLitTriangles(0, 0, FrameWidth, FrameHeight, v.ProjectionMatrix.m, v.ModelViewMatrix.m, scene.Positions,
                         scene.Normals);
        FinishGL();
    }
    state.SetItemsProcessed(state.iterations() * scene.Triangles);
}
BENCHMARK(BM_GLVertexArrayBaseline)->Unit(benchmark::kMillisecond);

// ==== cached viewport ====

void BM_DrawViewportCached(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    FrameScene& scene = Scene();
    KVX_ViewportManager& views = *scene.Engine->Managers->ViewportManager;
    KVX_Viewport& v = scene.View();
    v.RequestRedraw(2);
    views.DrawViewport(&v); // renders and caches
    if (!v.HasCachedPicture()) {
        state.SkipWithError("the idle viewport was not cached");
        return;
    }
    for (auto _ : state) {
        views.DrawViewport(&v);
        FinishGL();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FrameWidth) * FrameHeight * 3);
}
BENCHMARK(BM_DrawViewportCached)->Unit(benchmark::kMillisecond);

// The baseline: the same pixels, read back once, drawn with glDrawPixels.
void BM_DrawPixelsBaseline(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    std::vector<unsigned char> pixels(size_t(FrameWidth) * FrameHeight * 3);
    ReadPixels(0, 0, FrameWidth, FrameHeight, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE, pixels.data());
    for (auto _ : state) {
        glViewport(0, 0, FrameWidth, FrameHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, FrameWidth, 0.0, FrameHeight, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetRasterPosOffset(0, 0);
        WEMglDrawPixels(FrameWidth, FrameHeight, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE, pixels.data());
        FinishGL();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(FrameWidth) * FrameHeight * 3);
}
BENCHMARK(BM_DrawPixelsBaseline)->Unit(benchmark::kMillisecond);

// ==== node draws ====

// The nodes the render draws, each as its corners' interleaved attributes in the order a
// routine sends them: u, v; r, g, b; normal; position. The texture coordinates are a grid
// map of the torus with one seam, where corners of the same vertex differ.
constexpr int32_t NodeFloats = 11;
std::vector<std::vector<int32_t>>* GatheredNodes = nullptr;
void GatherNode(KVX_Renderer4*, TWEMOctreeNode<int>* node)
{
    std::vector<int32_t> polygons;
    const int32_t* visible = node->Mesh->GetVisiblePolygons();
    for (int32_t i = node->PolygonStart; i < node->PolygonEnd; ++i) polygons.push_back(visible[i]);
    GatheredNodes->push_back(std::move(polygons));
}

struct NodeDraws {
    explicit NodeDraws(FrameScene& scene)
    {
        KVX_Renderer4::DrawRoutineRow* row = KVX_Renderer4::FindDrawRoutineRow(KVX_Renderer4State::OpenGLKind, 4);
        const KVX_Renderer4::NodeRoutine saved = row->Routine;
        row->Routine = &GatherNode;
        std::vector<std::vector<int32_t>> nodes;
        GatheredNodes = &nodes;
        scene.Prepare();
        scene.State->UseDisplayLists = false;
        KVX_Renderer4().RenderViewport(scene.State.get());
        row->Routine = saved;
        GatheredNodes = nullptr;
        KVX_Mesh& mesh = *scene.Mesh;
        const float* xyz = mesh.GetWorkingPositions().GetData();
        const float* normals = mesh.GetVertexNormals().GetData();
        for (const std::vector<int32_t>& polygons : nodes) {
            std::vector<float> data;
            for (int32_t p : polygons) {
                if (mesh.GetPolygonCornerCount(p) != 4) continue;
                // The torus's quad (i, j) has the corners (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1).
                const int32_t first = mesh.GetPolygonVertex(p, 0);
                const int32_t i = first / TorusAcross, j = first % TorusAcross;
                for (int32_t c = 0; c < 4; ++c) {
                    const int32_t v = mesh.GetPolygonVertex(p, c);
                    const float shade = 0.5f + 0.5f * float(v % 7) / 6.0f;
                    const float u = float(i + (c == 1 || c == 2)) / TorusAround;
                    const float w = float(j + (c >= 2)) / TorusAcross;
                    const float corner[NodeFloats] = {u, w, shade, shade, shade,
                                                      normals[3 * v], normals[3 * v + 1], normals[3 * v + 2],
                                                      xyz[3 * v], xyz[3 * v + 1], xyz[3 * v + 2]};
                    data.insert(data.end(), corner, corner + NodeFloats);
                }
            }
            First.push_back(GLint(Data.size() / NodeFloats));
            Counts.push_back(GLsizei(data.size() / NodeFloats));
            Data.insert(Data.end(), data.begin(), data.end());
        }
        for (size_t k = 0; k < Counts.size(); ++k) Lists.push_back(Record(k, 0));
        glGenBuffers(1, &Buffer);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Data.size() * sizeof(float)), Data.data(), GL_DYNAMIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        Quads = int64_t(Data.size() / NodeFloats / 4);
        // The same vertices again, one buffer object per node.
        NodeBuffers.resize(Counts.size());
        glGenBuffers(GLsizei(NodeBuffers.size()), NodeBuffers.data());
        for (size_t k = 0; k < Counts.size(); ++k) {
            glBindBuffer(GL_ARRAY_BUFFER, NodeBuffers[k]);
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Counts[k]) * NodeFloats * sizeof(float),
                         Data.data() + size_t(First[k]) * NodeFloats, GL_STATIC_DRAW);
        }
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        std::vector<uint32_t> indices;
        for (uint32_t q = 0; q < uint32_t(Quads); ++q)
            for (uint32_t c : {0u, 1u, 3u, 1u, 2u, 3u}) indices.push_back(4 * q + c);
        glGenBuffers(1, &Indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        ShareVertices();
    }
    // Each node's corners of equal attributes as one vertex in SharedBuffer, its quads as
    // index triangles (0, 1, 3) (1, 2, 3) of those vertices in SharedIndices.
    void ShareVertices()
    {
        std::vector<float> shared;
        std::vector<uint32_t> indices;
        for (size_t k = 0; k < Counts.size(); ++k) {
            std::map<std::array<uint32_t, NodeFloats>, uint32_t> vertexOf;
            std::vector<uint32_t> corners;
            const float* f = Data.data() + size_t(First[k]) * NodeFloats;
            for (GLsizei i = 0; i < Counts[k]; ++i, f += NodeFloats) {
                std::array<uint32_t, NodeFloats> bits;
                std::memcpy(bits.data(), f, sizeof(bits));
                const auto [at, added] = vertexOf.emplace(bits, uint32_t(shared.size() / NodeFloats));
                if (added) shared.insert(shared.end(), f, f + NodeFloats);
                corners.push_back(at->second);
            }
            SharedFirst.push_back(GLsizeiptr(indices.size()));
            for (size_t q = 0; q + 3 < corners.size(); q += 4)
                for (size_t c : {0u, 1u, 3u, 1u, 2u, 3u}) indices.push_back(corners[q + c]);
        }
        SharedVertices = int64_t(shared.size() / NodeFloats);
        glGenBuffers(1, &SharedBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, SharedBuffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(shared.size() * sizeof(float)), shared.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glGenBuffers(1, &SharedIndices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, SharedIndices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(uint32_t)), indices.data(),
                     GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ~NodeDraws()
    {
        for (GLuint list : Lists) glDeleteLists(list, 1);
        glDeleteBuffers(1, &Buffer);
        glDeleteBuffers(1, &Indices);
        glDeleteBuffers(1, &SharedBuffer);
        glDeleteBuffers(1, &SharedIndices);
        glDeleteBuffers(GLsizei(NodeBuffers.size()), NodeBuffers.data());
    }

    GLuint Record(size_t k, GLuint list)
    {
        if (!list) list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        glBegin(GL_QUADS);
        const float* f = Data.data() + size_t(First[k]) * NodeFloats;
        for (GLsizei i = 0; i < Counts[k]; ++i, f += NodeFloats) {
            glTexCoord2f(f[0], f[1]);
            glColor3f(f[2], f[3], f[4]);
            glNormal3f(f[5], f[6], f[7]);
            glVertex3fv(f + 8);
        }
        glEnd();
        glEndList();
        return list;
    }

    void Begin(FrameScene& scene, bool scissored)
    {
        KVX_Viewport& v = scene.State->Viewport;
        BeginLitTriangles(0, 0, FrameWidth, FrameHeight, v.ProjectionMatrix.m, v.ModelViewMatrix.m);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
        if (scissored) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(ScissorX, ScissorY, ScissorSide, ScissorSide);
        }
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void End()
    {
        glDisable(GL_SCISSOR_TEST);
        EndLitTriangles();
        FinishGL();
    }

    void DrawLists()
    {
        for (GLuint list : Lists) glCallList(list);
    }
    // How the buffer draws set up their arrays.
    enum Setup { OnceAFrame, EachNode, BufferEachNode };
    // One pointer set-up for the frame, then one draw per node; the arrays set up and taken
    // down again around each node's draw, as a node that draws itself would; or that with
    // each node's vertices in a buffer of its own (its indices counted from 0).
    void DrawBuffers(Setup setup)
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, Indices);
        if (setup == OnceAFrame) EnableArrays(Buffer);
        for (size_t k = 0; k < Counts.size(); ++k) {
            const bool own = setup == BufferEachNode;
            if (setup != OnceAFrame) EnableArrays(own ? NodeBuffers[k] : Buffer);
            const size_t first = own ? 0 : size_t(First[k]) / 4 * 6;
            glDrawElements(GL_TRIANGLES, Counts[k] / 4 * 6, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(first * sizeof(uint32_t)));
            if (setup != OnceAFrame) DisableArrays();
        }
        if (setup == OnceAFrame) DisableArrays();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    // The shared vertices, set up once a frame, one index range per node.
    void DrawShared()
    {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, SharedIndices);
        EnableArrays(SharedBuffer);
        for (size_t k = 0; k < Counts.size(); ++k)
            glDrawElements(GL_TRIANGLES, Counts[k] / 4 * 6, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(size_t(SharedFirst[k]) * sizeof(uint32_t)));
        DisableArrays();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    void EnableArrays(GLuint buffer)
    {
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        const GLsizei stride = NodeFloats * sizeof(float);
        auto at = [](int32_t f) { return reinterpret_cast<const void*>(size_t(f) * sizeof(float)); };
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glEnableClientState(GL_VERTEX_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, stride, at(0));
        glColorPointer(3, GL_FLOAT, stride, at(2));
        glNormalPointer(GL_FLOAT, stride, at(5));
        glVertexPointer(3, GL_FLOAT, stride, at(8));
    }
    void DisableArrays()
    {
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    // Every every-th node renewed: its list recorded again, or its range written.
    void RenewLists(size_t every)
    {
        for (size_t k = 0; k < Lists.size(); k += every) Record(k, Lists[k]);
    }
    void RenewBuffers(size_t every)
    {
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        for (size_t k = 0; k < Counts.size(); k += every)
            glBufferSubData(GL_ARRAY_BUFFER, GLintptr(First[k]) * NodeFloats * sizeof(float),
                            GLsizeiptr(Counts[k]) * NodeFloats * sizeof(float),
                            Data.data() + size_t(First[k]) * NodeFloats);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

    std::vector<float> Data;
    std::vector<GLint> First;
    std::vector<GLsizei> Counts;
    std::vector<GLuint> Lists;
    GLuint Buffer = 0;
    GLuint Indices = 0;
    std::vector<GLuint> NodeBuffers;
    GLuint SharedBuffer = 0;
    GLuint SharedIndices = 0;
    std::vector<GLsizeiptr> SharedFirst; // each node's first index in SharedIndices
    int64_t SharedVertices = 0;
    int64_t Quads = 0;
};

NodeDraws* Nodes()
{
    if (!Context()) return nullptr;
    static NodeDraws* nodes = new NodeDraws(Scene());
    return nodes;
}

std::vector<unsigned char> ReadFrame()
{
    std::vector<unsigned char> pixels(size_t(FrameWidth) * FrameHeight * 3);
    ReadPixels(0, 0, FrameWidth, FrameHeight, TWEM_GL_RGB, TWEM_GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The pixels of the pass's rectangle where the figure was drawn: those that differ from an
// empty pass's.
int64_t CoveredPixels(const std::vector<unsigned char>& frame, const std::vector<unsigned char>& empty,
                      bool scissored)
{
    const int32_t x0 = scissored ? ScissorX : 0, y0 = scissored ? ScissorY : 0;
    const int32_t x1 = scissored ? x0 + ScissorSide : FrameWidth, y1 = scissored ? y0 + ScissorSide : FrameHeight;
    int64_t covered = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const size_t at = (size_t(y) * FrameWidth + x) * 3;
            covered += std::memcmp(frame.data() + at, empty.data() + at, 3) != 0;
        }
    return covered;
}

// Arguments: scissored (1) or whole frame (0); list playback (0), or buffer draws with the
// arrays set up once a frame (1), for each node (2), or for each node from its own buffer (3),
// or shared vertices drawn by index with the arrays set up once a frame (4).
void BM_GLNodeDraws(benchmark::State& state)
{
    NodeDraws* nodes = Nodes();
    if (!nodes) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    const bool scissored = state.range(0) != 0;
    const int64_t way = state.range(1);
    const auto setup = NodeDraws::Setup(std::max<int64_t>(way - 1, 0));
    FrameScene& scene = Scene();
    RenderFrame(scene);
    constexpr int64_t Nothing = -1, Lists = 0, Shared = 4;
    auto frame = [&](int64_t drawn) {
        nodes->Begin(scene, scissored);
        if (drawn == Lists) nodes->DrawLists();
        else if (drawn == Shared) nodes->DrawShared();
        else if (drawn != Nothing) nodes->DrawBuffers(setup);
        nodes->End();
    };
    frame(Nothing);
    const std::vector<unsigned char> empty = ReadFrame();
    frame(Lists);
    const std::vector<unsigned char> fromLists = ReadFrame();
    frame(way);
    if (ReadFrame() != fromLists) {
        state.SkipWithError("the buffer draws' pixels differ from the lists'");
        return;
    }
    for (auto _ : state) frame(way);
    state.counters["nodes"] = double(nodes->Lists.size());
    state.counters["vertices"] = double(way == Shared ? nodes->SharedVertices : nodes->Quads * 4);
    state.counters["covered"] = double(CoveredPixels(fromLists, empty, scissored));
    state.SetItemsProcessed(state.iterations() * nodes->Quads);
}
BENCHMARK(BM_GLNodeDraws)->ArgsProduct({{1, 0}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);

// The lists' playback with lighting on (1) or off (0); scissored (1) or whole frame (0).
void BM_GLNodeListsLighting(benchmark::State& state)
{
    NodeDraws* nodes = Nodes();
    if (!nodes) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    const bool scissored = state.range(0) != 0, lit = state.range(1) != 0;
    FrameScene& scene = Scene();
    RenderFrame(scene);
    auto frame = [&](bool lighting, bool inScissor) {
        nodes->Begin(scene, inScissor);
        if (!lighting) glDisable(GL_LIGHTING);
        nodes->DrawLists();
        nodes->End();
    };
    // Checked on the whole frame: the scissored rectangle shows none of the figure.
    frame(true, false);
    const std::vector<unsigned char> litFrame = ReadFrame();
    frame(false, false);
    if (ReadFrame() == litFrame) {
        state.SkipWithError("the unlit frame's pixels equal the lit one's: lighting was not on");
        return;
    }
    for (auto _ : state) frame(lit, scissored);
    state.SetItemsProcessed(state.iterations() * nodes->Quads);
}
BENCHMARK(BM_GLNodeListsLighting)->ArgsProduct({{1, 0}, {1, 0}})->Unit(benchmark::kMillisecond);

// Arguments: every how many nodes one is renewed; lists recorded (0) or ranges written (1).
void BM_GLNodeRenewal(benchmark::State& state)
{
    NodeDraws* nodes = Nodes();
    if (!nodes) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    const size_t every = size_t(state.range(0));
    const bool buffers = state.range(1) != 0;
    for (auto _ : state) {
        if (buffers) nodes->RenewBuffers(every);
        else nodes->RenewLists(every);
        FinishGL();
    }
    state.counters["renewed"] = double((nodes->Lists.size() + every - 1) / every);
}
BENCHMARK(BM_GLNodeRenewal)->ArgsProduct({{40, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
