#pragma once
// Text widgets: a static one-line label, the single-line entry for text, a float or an
// integer (cursor, selection, clipboard keys, bindings), the entry a gauge carries, and a
// label followed by an entry.
#include "tgui/TGui_Node.h"

#include <string>

class TGui_Gauge;

class TGui_Text : public TGui_Node {
public:
    explicit TGui_Text(TGui_Node* parent = nullptr);
    void UpdateLayout() override;
};

enum TGui_EditMode { TGuiEditText = 0, TGuiEditFloat = 1, TGuiEditInt = 2 };

class TGui_EditField : public TGui_Node {
public:
    // What a paste reads of the clipboard at most.
    static constexpr size_t ClipboardLimit = 10000;

    explicit TGui_EditField(TGui_Node* parent = nullptr);

    bool OnClick(int x, int y) override;
    bool OnDoubleClick(int x, int y) override;
    void OnMouseDrag(int x, int y) override;
    void OnMouseButton(int button, int state, int x, int y) override;
    bool OnKey(int character) override;
    bool OnSpecialKey(int code) override;
    void OnLoseFocus() override;
    void OnGainFocus() override;
    void UpdateLayout() override;
    void Draw() override;

    float GetValue() const { return Value; }
    const char* GetText() const { return HasText ? Text.c_str() : ""; }
    // Null leaves the content absent.
    void SetText(const char* text);
    // The node's SetText sets the label, which a field never shows.
    using TGui_Node::SetText;
    void SetValueAndText(float value, const char* text, bool notify);
    void SetIntValueAndText(int value, const char* text, bool notify);
    void FormatValue();
    void SelectAll();
    int CharIndexAt(int x);
    bool HasSelection() const { return SelectionStart >= 0 && SelectionEnd >= 0; }
    int Length() const { return int(Text.size()); }

    std::string Text;
    bool HasText = false;
    int FirstVisible = 0;
    float Value = 0.0f;
    int IntValue = 0;
    bool Password = false;
    int Decimals = 4;
    bool ReadOnly = false;
    int Mode = TGuiEditText;
    bool HasMinimum = true, HasMaximum = true;
    int IntMinimum = -2147483647 - 1;
    int IntMaximum = 2147483647;
    float Minimum = -1e30f;
    float Maximum = 1e30f;
    int Cursor = 0;
    int MinTextWidth = 50;
    int SelectionStart = -1, SelectionEnd = -1;
    bool Edited = false;

protected:
    int CharWidth(size_t index) const;
    // What the last FormatValue wrote, so that an unchanged value is not printed again.
    std::string FormattedText;
    float FormattedValue = 0.0f;
    int FormattedDecimals = -1;
    // Stores a finished edit by mode (the text is kept as typed).
    void StoreEdit(const std::string& result);
};

class TGui_GaugeEditField : public TGui_EditField {
public:
    TGui_GaugeEditField(TGui_Gauge* gauge);
    void OnLoseFocus() override;

    TGui_Gauge* Gauge = nullptr;
};

class TGui_EditText : public TGui_Node {
public:
    explicit TGui_EditText(TGui_Node* parent = nullptr);
    void UpdateLayout() override;

    int LabelWidth = 60;
    TGui_Text* Label = nullptr;
    TGui_EditField* Field = nullptr;
};

// A decimal integer as typed: leading blanks and one sign, digits up to the first other
// character (none gives 0). False when it does not fit an int.
bool TGui_ParseInt(const std::string& text, int& out);
