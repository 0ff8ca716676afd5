// A panel of 200 widgets (buttons, check boxes, gauges, edit fields, a list of 200 items,
// a drop-down box and labels), as a tool window holds them:
//   - the frame's layout, placement, screen-position and update passes, against a plain
//     loop computing the same rectangles from an array (goal: within 3x, under 0.2 ms);
//   - TGui_TextWidth over the panel's labels, against a plain loop over the advance table
//     (goal: within 1.5x);
//   - the hit test of a pointer sweep, against a plain scan of the same rectangles (3x);
//   - Refresh of the panel with Mesa under the X display, against the same quads and glyph
//     quads in one immediate-mode loop in the same context (goal: within 2x).
//
// Map of this file:
//   the panel
//   the plain baselines
//   drawing, with a GL context on the display
#include "host/KVX_WindowHost.h"
#include "foundation/GLHelpers.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"

#include <benchmark/benchmark.h>

#include "bench/foundation/GLBenchWindow.h"

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The host canvas, the master, the pointer sweep and the GL window share this size, so one widget
// unit is one pixel in all of them.
constexpr int PanelWidth = 1024;
constexpr int PanelHeight = 768;

// ==== the panel ====

struct Panel {
    // The master is built after this host is registered and destroyed before it is unregistered.
    // As a member, the host outlives the destructor's body, so the registered pointer stays valid
    // throughout.
    KVX_NullWindowHost Host;
    std::unique_ptr<TGui_Master> Master;
    std::vector<std::string> Labels;

    Panel()
    {
        Host.CanvasWidth = PanelWidth;
        Host.CanvasHeight = PanelHeight;
        SetWindowHost(&Host);
        Master = std::make_unique<TGui_Master>();
        Master->Width = PanelWidth;
        Master->Height = PanelHeight;
        TGui_Node* tools = TGui_CreateNode(Master.get(), nullptr, 1000, 740);
        tools->ShowsText = false;
        int widgets = 0;
        // Cells are 160 wide and 22 high from an origin of 10: column 5, row 15 lands at (810,
        // 340). The count kept here decides how many labels the filling loop below adds.
        auto place = [&](TGui_Node* node, int column, int row) {
            node->SetPosition(10 + column * 160, 10 + row * 22);
            ++widgets;
        };
        const char* words[] = {"Strength", "Size", "[b]Opacity[/b]", "Mirror X", "Spacing", "Edge & Falloff",
                               "Hardness", "Use Pen Pressure", "Colour Ramp", "Tile the Brush"};
        for (int i = 0; i < 50; ++i) {
            TGui_Button* button = TGui_CreateButton(tools, words[i % 10], 0, 0, "A button");
            place(button, 0, i % 32);
            // Rows wrap after 32, and the wrapped buttons move right. The shift has to follow
            // place, which sets the position: button 32 goes to row 0 at x = 10, then to 330.
            if (i >= 32) button->X += 320;
        }
        for (int i = 0; i < 50; ++i) {
            TGui_CheckBox* box = TGui_CreateCheckBox(tools, words[(i + 3) % 10], 0, 0, nullptr);
            place(box, 1, i % 32);
            // Box 32 wraps to row 0 and moves from x = 170 to 490.
            if (i >= 32) box->X += 320;
        }
        for (int i = 0; i < 40; ++i) {
            TGui_Gauge* gauge = TGui_CreateGauge(tools, nullptr, nullptr, 100);
            gauge->Width = 150;
            gauge->Value = float(i * 2.5);
            place(gauge, 2, i % 32);
            if (i >= 32) gauge->Y += 22 * 0;
            if (i >= 32) gauge->X += 480;
        }
        for (int i = 0; i < 40; ++i) {
            auto* field = new TGui_EditField(tools);
            field->Mode = TGuiEditFloat;
            // Values run from 0 to 48.75 in steps of 1.25, so the fields hold texts of different
            // lengths.
            field->SetValueAndText(float(i) * 1.25f, nullptr, false);
            place(field, 4, i % 32);
            if (i >= 32) field->X += 160;
        }
        auto* list = new TGui_ListBox(tools);
        list->Width = 150;
        list->Height = 300;
        // The list counts as one widget, whatever number of items it holds.
        place(list, 5, 0);
        for (int i = 0; i < 200; ++i) list->AddItem(("Morph target " + std::to_string(i)).c_str(), i % 3);
        auto* box = new TGui_DropDownBox(tools);
        box->SetText("Blend", true);
        box->Width = 150;
        for (const char* mode : {"Normal", "Multiply", "Screen", "Overlay", "Darken"})
            box->AddItem(mode, nullptr, nullptr);
        place(box, 5, 15);
        // 182 widgets exist by now (50 + 50 + 40 + 40 + 2), so 18 labels bring the total to 200.
        // Their rows cycle through 16 to 29, which keeps the lowest at y = 648, inside the
        // 740-high container.
        while (widgets < 200) {
            TGui_Text* text = TGui_CreateText(tools, words[widgets % 10], 0, 0, nullptr);
            place(text, 5, 16 + (widgets % 14));
        }
        // Twenty copies of the ten words give 200 strings for the text width benchmarks, separate
        // from the widgets' own texts.
        for (int i = 0; i < 20; ++i)
            for (const char* w : words) Labels.emplace_back(w);
        // Benchmarks can be filtered or run alone, so one frame is prepared here before any of
        // them reads or copies the tree.
        Master->PrepareFrame();
    }
    ~Panel()
    {
        Master.reset();
        SetWindowHost(nullptr);
    }
};

Panel& ThePanel()
{
    // Built by the first caller, ahead of its timed loop, and never deleted, so the destructor
    // does not run at exit for this instance.
    static Panel* panel = new Panel;
    return *panel;
}

// ==== the plain baselines ====

// Every node's rectangle and its parent, in tree order (parents first).
struct FlatNode {
    // Index of the parent in the same vector, -1 for the root. An index stays valid when the
    // vector grows, where a pointer would not.
    int Parent;
    int X, Y, W, H;
    int ScrollX, ScrollY;
    // Copied from the node, so the baseline measures no text itself.
    int TextWidth;
    bool AutoSize, Visible;
    // Zero until PlainRectangles fills them in.
    int ScreenX, ScreenY;
};

// Appends a sibling chain depth first. Each node is pushed before its children, so a parent's
// index is always lower than its child's, which PlainRectangles needs for its single forward pass.
// Floating children follow the ordinary ones, and a null node ends the recursion.
void Flatten(TGui_Node* node, int parent, std::vector<FlatNode>& out)
{
    for (; node; node = node->NextSibling) {
        const int index = int(out.size());
        out.push_back({parent, node->X, node->Y, node->Width, node->Height, node->ScrollX, node->ScrollY,
                       node->TextWidth, node->AutoSize, node->Visible, 0, 0});
        Flatten(node->FirstChild, index, out);
        Flatten(node->FirstFloatingChild, index, out);
    }
}

// The rectangles the passes compute: auto-sized nodes fit their text, screen positions
// follow their parents' positions and scroll offsets.
void PlainRectangles(std::vector<FlatNode>& nodes)
{
    for (FlatNode& n : nodes) {
        // The size comes from the text width and not from the old size, so repeated runs give the
        // same result: a text 52 wide gives 62 x 19.
        if (n.AutoSize) {
            n.W = n.TextWidth + 10;
            n.H = 19;
        }
        if (n.Parent < 0) {
            n.ScreenX = n.X;
            n.ScreenY = n.Y;
        } else {
            // The parent is already final because it comes earlier in the vector. A parent at
            // screen x 100 scrolled by -20 puts a child with X = 10 at 90.
            const FlatNode& p = nodes[size_t(n.Parent)];
            n.ScreenX = p.ScreenX + p.ScrollX + n.X;
            n.ScreenY = p.ScreenY + p.ScrollY + n.Y;
        }
    }
}

void BM_FramePasses(benchmark::State& state)
{
    Panel& panel = ThePanel();
    for (auto _ : state) {
        // Nothing alters the tree between iterations, so this is the cost of a frame in which no
        // widget changes.
        panel.Master->LayoutPass(panel.Master.get(), 0);
        panel.Master->PlaceTree(panel.Master.get());
        panel.Master->ComputeScreenPositions();
        panel.Master->UpdateTree();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FramePasses)->Unit(benchmark::kMicrosecond);

void BM_FramePassesPlainLoop(benchmark::State& state)
{
    Panel& panel = ThePanel();
    std::vector<FlatNode> nodes;
    // Copied once outside the timing, so the loop pays for array arithmetic and not for walking
    // the tree.
    Flatten(panel.Master.get(), -1, nodes);
    // Counts the master and the container too, along with any child nodes the widgets have.
    state.counters["nodes"] = double(nodes.size());
    for (auto _ : state) {
        PlainRectangles(nodes);
        // Exposing the array's address and then clobbering memory makes the compiler keep the
        // stores, which nothing else reads.
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FramePassesPlainLoop)->Unit(benchmark::kMicrosecond);

void BM_TextWidth(benchmark::State& state)
{
    Panel& panel = ThePanel();
    int64_t characters = 0;
    // Counts bytes, markup included: "[b]Opacity[/b]" adds 14. The baseline counts the same way,
    // so the two rates compare directly.
    for (const std::string& label : panel.Labels) characters += int64_t(label.size());
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& label : panel.Labels) sum += TGui_TextWidth(label);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_TextWidth);

void BM_TextWidthPlainAdvances(benchmark::State& state)
{
    Panel& panel = ThePanel();
    int advances[256];
    // All 256 entries are filled before timing. With the cast to unsigned char in the loop, a byte
    // above 127 cannot become a negative index where char is signed.
    for (int c = 0; c < 256; ++c) advances[c] = TGui_CharAdvance(static_cast<unsigned char>(c));
    int64_t characters = 0;
    for (const std::string& label : panel.Labels) characters += int64_t(label.size());
    for (auto _ : state) {
        int sum = 0;
        for (const std::string& label : panel.Labels)
            for (const char c : label) sum += advances[static_cast<unsigned char>(c)];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_TextWidthPlainAdvances);

// Pointer positions across the panel, every 7 pixels.
std::vector<std::pair<int, int>> Sweep()
{
    // x runs from 3 to 1018 and y from 3 to 766, giving 146 x 110 = 16060 points.
    std::vector<std::pair<int, int>> points;
    for (int y = 3; y < PanelHeight; y += 7)
        for (int x = 3; x < PanelWidth; x += 7) points.emplace_back(x, y);
    return points;
}

void BM_HitTestSweep(benchmark::State& state)
{
    Panel& panel = ThePanel();
    const auto points = Sweep();
    for (auto _ : state) {
        for (const auto& [x, y] : points) benchmark::DoNotOptimize(panel.Master->HitTest(panel.Master.get(), x, y));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_HitTestSweep)->Unit(benchmark::kMicrosecond);

void BM_HitTestPlainScan(benchmark::State& state)
{
    Panel& panel = ThePanel();
    std::vector<FlatNode> nodes;
    Flatten(panel.Master.get(), -1, nodes);
    // Flatten leaves the screen positions at zero, so they must be computed before the scan.
    PlainRectangles(nodes);
    const auto points = Sweep();
    for (auto _ : state) {
        for (const auto& [x, y] : points) {
            // There is no early exit: the last match wins, so a child beats its parent and a later
            // sibling an earlier one. -1 means no hit.
            int hit = -1;
            for (size_t i = 0; i < nodes.size(); ++i) {
                const FlatNode& n = nodes[i];
                // Right and bottom edges are exclusive: a node at 10 with width 150 takes x from
                // 10 to 159. Only the node's own Visible flag is tested, not its ancestors'.
                if (n.Visible && x >= n.ScreenX && x < n.ScreenX + n.W && y >= n.ScreenY && y < n.ScreenY + n.H)
                    hit = int(i);
            }
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(points.size()));
}
BENCHMARK(BM_HitTestPlainScan)->Unit(benchmark::kMicrosecond);

// ==== drawing, with a GL context on the display ====

GLBenchWindow* Context()
{
    // Created once and kept for both drawing benchmarks. A failed attempt is not repeated; each
    // later call returns null again.
    static GLBenchWindow* context = new GLBenchWindow(PanelWidth, PanelHeight);
    return context->Ready ? context : nullptr;
}

void BM_Refresh(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    Panel& panel = ThePanel();
    panel.Master->Reshape(PanelWidth, PanelHeight);
    for (auto _ : state) {
        panel.Master->Refresh(false);
        // Both drawing benchmarks end each iteration with this call, so its cost is in both times.
        FinishGL();
    }
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// The same picture's quads: each drawn node's face and four bevel strips, and one glyph
// quad per character of its label, all in one loop.
struct PlainQuad {
    float X0, Y0, X1, Y1;
    // Texture coordinates, left at zero for untextured quads.
    float S0, T0, S1, T1;
    float R, G, B;
    bool Glyph;
};

// Emits a node's quads before its children's, so drawing in vector order paints children over
// parents. It reads the screen positions, so a frame must have been prepared first.
void CollectQuads(TGui_Node* node, std::vector<PlainQuad>& out)
{
    const TGui_Glyph* glyphs = TGui_GetGlyphs();
    for (; node; node = node->NextSibling) {
        // Skips the whole subtree, floating children included, whereas DrawsNothing below drops
        // only the node's own quads.
        if (!node->Visible) continue;
        const float x = float(node->ScreenX), y = float(node->ScreenY);
        const float w = float(node->Width), h = float(node->Height);
        const float* face = node->FaceColour;
        if (!node->DrawsNothing) {
            // The face goes first because the four strips, each one pixel thick, lie inside the
            // same rectangle and must cover its edges.
            out.push_back({x, y, x + w, y + h, 0, 0, 0, 0, face[0], face[1], face[2], false});
            out.push_back({x, y, x + 1, y + h, 0, 0, 0, 0, 0.6f, 0.6f, 0.7f, false});
            out.push_back({x, y, x + w, y + 1, 0, 0, 0, 0, 0.6f, 0.6f, 0.7f, false});
            out.push_back({x + w - 1, y, x + w, y + h, 0, 0, 0, 0, 0.4f, 0.4f, 0.5f, false});
            out.push_back({x, y + h - 1, x + w, y + h, 0, 0, 0, 0, 0.4f, 0.4f, 0.5f, false});
            if (node->ShowsText) {
                float pen = x + 4;
                for (const char c : std::string(node->GetName())) {
                    // The mask keeps the index within 0 to 127: byte 200 takes glyph 72.
                    const TGui_Glyph& g = glyphs[static_cast<unsigned char>(c) & 127];
                    // The quad is 13 pixels high, as is its atlas cell, and one advance wide in
                    // both, so texels map one to one. An AtlasX of 64 becomes 0.5.
                    out.push_back({pen, y + 2, pen + float(g.Advance), y + 15, g.AtlasX / 128.0f, g.AtlasY / 128.0f,
                                   (g.AtlasX + g.Advance) / 128.0f, (g.AtlasY + 13) / 128.0f, 0, 0, 0, true});
                    pen += float(g.Advance);
                }
            }
        }
        // Hidden children drop out here, but floating ones are collected regardless of
        // ChildrenVisible.
        if (node->ChildrenVisible()) CollectQuads(node->FirstChild, out);
        CollectQuads(node->FirstFloatingChild, out);
    }
}

void BM_RefreshPlainQuads(benchmark::State& state)
{
    if (!Context()) {
        state.SkipWithError("no GL context (is DISPLAY set?)");
        return;
    }
    Panel& panel = ThePanel();
    panel.Master->Reshape(PanelWidth, PanelHeight);
    panel.Master->PrepareFrame();
    std::vector<PlainQuad> quads;
    CollectQuads(panel.Master.get(), quads);
    // The font texture the toolkit made, bound once.
    panel.Master->Refresh(false);
    // Reads whichever texture Refresh left bound, so no other bind may come between the two.
    GLint font = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &font);
    state.counters["quads"] = double(quads.size());
    for (auto _ : state) {
        ResetGLState();
        glViewport(0, 0, PanelWidth, PanelHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Bottom and top are swapped to make y grow downwards from the top edge, as in the
        // widgets' coordinates.
        glOrtho(0, PanelWidth, PanelHeight, 0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT);
        glBindTexture(GL_TEXTURE_2D, GLuint(font));
        // Only fragments with alpha exactly 1 pass, so the rest of a glyph's quad leaves the face
        // visible. It applies only while the alpha test is enabled.
        glAlphaFunc(GL_EQUAL, 1.0f);
        // Has to agree with the state ResetGLState leaves, since texturing is switched only when
        // this value changes.
        bool textured = false;
        glBegin(GL_QUADS);
        for (const PlainQuad& q : quads) {
            // GL forbids enabling or disabling state between glBegin and glEnd, so the batch is
            // closed and reopened around a switch. Quads stay in paint order and are not grouped
            // by kind, so a labelled node costs one switch to glyphs and the next face one back.
            if (q.Glyph != textured) {
                glEnd();
                textured = q.Glyph;
                if (textured) {
                    glEnable(GL_TEXTURE_2D);
                    glEnable(GL_ALPHA_TEST);
                } else {
                    glDisable(GL_TEXTURE_2D);
                    glDisable(GL_ALPHA_TEST);
                }
                glBegin(GL_QUADS);
            }
            glColor3f(q.R, q.G, q.B);
            glTexCoord2f(q.S0, q.T0);
            glVertex2f(q.X0, q.Y0);
            glTexCoord2f(q.S1, q.T0);
            glVertex2f(q.X1, q.Y0);
            glTexCoord2f(q.S1, q.T1);
            glVertex2f(q.X1, q.Y1);
            glTexCoord2f(q.S0, q.T1);
            glVertex2f(q.X0, q.Y1);
        }
        glEnd();
        glFlush();
        FinishGL();
    }
}
BENCHMARK(BM_RefreshPlainQuads)->Unit(benchmark::kMillisecond);

} // namespace
