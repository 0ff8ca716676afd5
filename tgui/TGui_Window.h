#pragma once
// Top-level containers and helper nodes: the movable window with its title bar, close
// button, minimum size and optional resize handle; the master's hint box; and the hotkey
// node, an invisible node that gives a key combination a click event.
#include "tgui/TGui_Button.h"

#include <string>

class TGui_Text;
class TGui_TitleBar;

// The engine window lives inside the windowing shell: windows never go on the modal stack.
// On from the start; tests of the modal behaviour switch it off.
extern bool EmbeddedInShell;

class TGui_Window : public TGui_Node {
public:
    explicit TGui_Window(TGui_Node* parent = nullptr);
    ~TGui_Window() override;

    void UpdateLayout() override;
    void Show() override;
    // Closes the window (off the stack, no longer active).
    void Hide() override;

    // Lays out, focuses the first focusable node, centres, brings to front, pushes; inside the
    // shell (EmbeddedInShell) it focuses nothing and is neither pushed nor shown.
    void Open();
    void PushOnStack();
    void Close() { Hide(); }
    void CenterInMaster();
    void SetSize(int width, int height);
    void RemoveResizeHandle();
    // Adds a handle in the bottom-right corner that resizes the window. Kept without a
    // caller: the toolkit's windows may be resizable (SetSize and PlaceResizeHandle serve the
    // handle), though every window of the program keeps its size.
    void AddResizeHandle();
    void PlaceResizeHandle();
    int TitleBarHeight() const;

    bool Modal = false;
    int MinimumWidth = 100;
    int MinimumHeight = 50;
    bool ClampsSize = true;
    bool ClampsPosition = true;
    bool ClosedByCloseButton = false;
    bool DimsOthers = true;
    TGui_TitleBar* TitleBar = nullptr;
    TGui_Node* ResizeHandle = nullptr;
};

class TGui_CloseButton : public TGui_Button {
public:
    explicit TGui_CloseButton(TGui_Node* parent = nullptr);
    bool OnClick(int x, int y) override;
};

class TGui_TitleBar : public TGui_Node {
public:
    explicit TGui_TitleBar(TGui_Window* window);

    void OnMouseButton(int button, int state, int x, int y) override;
    void UpdatePlacement() override;
    // Hides (closes) the window instead of the bar.
    void Hide() override;
    void Draw() override;

    TGui_Window* Window = nullptr;
    TGui_CloseButton* CloseButton = nullptr;
};

class TGui_HintNode : public TGui_Node {
public:
    // Lines and words of a hint keep at most this many characters.
    static constexpr size_t MaxLineLength = 4999;

    explicit TGui_HintNode(TGui_Node* parent = nullptr);

    void UpdatePlacement() override;
    void Draw() override;

    // Fills and shows the box for the node, or hides it for an empty text.
    void SetHintText(TGui_Node* node, const char* text);
    void AddLine(const char* text);

    bool Popup = true;
    TGui_Node* PictureNode = nullptr;
    TGui_Node* BodyNode = nullptr;
};

class TGui_HotKeyNode : public TGui_Node {
public:
    TGui_HotKeyNode(TGui_Node* parent, char character, int specialKey, std::unique_ptr<WEMEvent> click,
                    int modifiers, bool ignoreShift);
    void Draw() override {}
};

// The n-th word of the text (words split at blanks and line feeds) into out: 0 when the
// text has fewer than n separators, 2 when the word follows a line feed, else 1.
int TGui_GetWord(const char* text, std::string& out, int n);
