/*
 * Holds a float and converts it to and from a fraction of a track; pointer, keys and drawing work
 * mostly with the fraction. The drop-down bar and the button keep no value of their own and write
 * through the gauge's SetFraction, which also notifies. Gauge and bar find each other by ID,
 * because the bar is a child of the master. The slider reuses the value handling but computes its
 * thumb in Update, before its mouse handlers and Draw read it.
 */
#pragma once
// Value widgets: the gauge (a float between limits, set by click, drag, keys, typing into
// its edit field or dragging across its drop-down bar), the slider with a track, thumb and
// arrows, the scroll bar a node attaches to itself, and a label with a gauge.
#include "tgui/TGui_Button.h"

class TGui_GaugeEditField;
class TGui_GaugeHideEditButton;
class TGui_Text;

class TGui_Gauge : public TGui_Node {
public:
    explicit TGui_Gauge(TGui_Node* parent = nullptr);
    ~TGui_Gauge() override;

    void Update() override;
    bool OnRightClick(int x, int y) override;
    void OnMouseDrag(int x, int y) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    bool OnSpecialKey(int code) override;
    void UpdateLayout() override;
    void Draw() override;

    float GetValue();
    void SetValue(float value, bool notify);
    float GetFraction() const;
    void SetFraction(float fraction, bool round);
    class TGui_GaugeDropDown* GetDropDown();
    // The fraction of a pointer position (0 for a size below 1).
    float FractionAt(int x, int y) const;
    void PostTemplate(const WEMEvent* templ);

    float Value = 0.0f;
    TGui_GaugeEditField* EditField = nullptr;
    TGui_GaugeHideEditButton* HideEditButton = nullptr;
    // 0 when the gauge has no bar; GetDropDown resets it when the lookup fails.
    uint32_t DropDownID = 0;
    // 1 is vertical; other values are treated as horizontal.
    int Orientation = 0;
    // 1 squares the fraction to get the value, giving finer control near Minimum; otherwise the
    // relation is linear.
    int Mapping = 0;
    int EditFieldInset = 0;
    // Without a limit the value may pass that end, but Minimum and Maximum still define the scale
    // of the fraction.
    bool HasMinimum = true, HasMaximum = true;
    float Minimum = 0.0f, Maximum = 1.0f;
    bool ShowValue = false;
    int Decimals = 2;
    float MinColour[3];
    float MaxColour[3];
    // Owned templates, either of which may be null; PostTemplate sends copies.
    std::unique_ptr<WEMEvent> DragStartEvent;
    std::unique_ptr<WEMEvent> CommitEvent;
};

class TGui_Slider : public TGui_Gauge {
public:
    explicit TGui_Slider(TGui_Node* parent = nullptr);

    void Update() override;
    void OnMouseDrag(int x, int y) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    void Draw() override;

    bool Dragging = false;
    bool EndArrowDown = false;
    bool StartArrowDown = false;
    int ThumbX = 0, ThumbY = 0;
    int GrabOffset = 0;
    // Track length left for the thumb to move in; dragging needs it above 0.
    int FreeTrackX = 0, FreeTrackY = 0;
    int ThumbWidth = 0, ThumbHeight = 0;
    int ArrowSize = 16;
    // Thumb length as a share of the track between the arrows.
    float ThumbFraction = 0.1f;
    float ArrowStep = 0.01f;
    float PageStep = 0.05f;

private:
    void DrawArrowBox(int x, int y, bool down, int direction);
};

class TGui_ScrollBar : public TGui_Slider {
public:
    explicit TGui_ScrollBar(TGui_Node* parent = nullptr) : TGui_Slider(parent) {}
};

class TGui_GaugeDropDown : public TGui_Node {
public:
    explicit TGui_GaugeDropDown(TGui_Node* parent, TGui_Gauge* gauge);

    void Update() override;
    void OnMouseDrag(int x, int y) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    void Draw() override;
    TGui_Gauge* GetGauge();

    uint32_t GaugeID = 0;
};

class TGui_GaugeHideEditButton : public TGui_Button {
public:
    explicit TGui_GaugeHideEditButton(TGui_Gauge* gauge);

    void OnMouseDrag(int x, int y) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    void Draw() override;

    bool MouseDown = false;
    bool DraggingValue = false;
    int PressX = 0;
};

class TGui_TextAndGauge : public TGui_Node {
public:
    explicit TGui_TextAndGauge(TGui_Node* parent = nullptr);
    void UpdateLayout() override;

    TGui_Gauge* Gauge = nullptr;
    TGui_Text* Label = nullptr;
    int LabelWidth = 50;
    bool Stacked = false;
};
