#pragma once
// The baselines of the window benchmarks: the nodes of rows a window built, recorded (kind,
// parent, place, text) and made again as plain toolkit nodes.
#include "tgui/TGui_Button.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_Menu.h"
#include "tgui/TGui_Node.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace plain_rows {

// A node of a built row, for the baseline to make again: its kind, parent, place and text.
struct Shape {
    enum Kind { Node, Label, Button, Gauge, Choice } What = Node;
    int Parent = -1;
    int X = 0, Y = 0, Width = 0, Height = 0;
    std::string Text;
};

inline void Record(TGui_Node* parent, int parentIndex, std::vector<Shape>& out)
{
    for (TGui_Node* child = parent->FirstChild; child; child = child->NextSibling) {
        Shape s;
        if (dynamic_cast<TGui_Gauge*>(child)) s.What = Shape::Gauge;
        else if (dynamic_cast<TGui_DropDownBox*>(child)) s.What = Shape::Choice;
        else if (dynamic_cast<TGui_Button*>(child)) s.What = Shape::Button;
        else if (dynamic_cast<TGui_Text*>(child)) s.What = Shape::Label;
        s.Parent = parentIndex;
        s.X = child->X, s.Y = child->Y, s.Width = child->Width, s.Height = child->Height;
        s.Text = child->GetName();
        out.push_back(s);
        // Gauges and boxes make their own parts.
        if (s.What != Shape::Gauge && s.What != Shape::Choice) Record(child, int(out.size()) - 1, out);
    }
}

inline TGui_Node* Make(const Shape& s, TGui_Node* parent)
{
    TGui_Node* node = nullptr;
    switch (s.What) {
    case Shape::Gauge: node = new TGui_Gauge(parent); break;
    case Shape::Choice: node = new TGui_DropDownBox(parent); break;
    case Shape::Button: node = new TGui_Button(parent); break;
    case Shape::Label: node = new TGui_Text(parent); break;
    case Shape::Node: node = new TGui_Node(parent); break;
    }
    node->SetText(s.Text.c_str(), false);
    node->AutoSize = false;
    node->SetPosition(s.X, s.Y);
    node->Width = s.Width;
    node->Height = s.Height;
    return node;
}

// The baseline's loop: the recorded rows made anew under one plain column node with one
// layout pass, then the frame's layout (frame) each time.
template <class Frame>
void MakePlainRows(benchmark::State& state, TGui_Node* parent, const std::vector<Shape>& shapes, Frame frame)
{
    TGui_Node* plain = TGui_CreateNode(parent, nullptr, 230, 20000);
    plain->ColumnLayout = true;
    std::vector<TGui_Node*> made(shapes.size());
    for (auto _ : state) {
        plain->DeleteChildren();
        for (size_t i = 0; i < shapes.size(); ++i)
            made[i] = Make(shapes[i], shapes[i].Parent < 0 ? plain : made[size_t(shapes[i].Parent)]);
        plain->UpdateLayout();
        frame();
    }
}

} // namespace plain_rows
