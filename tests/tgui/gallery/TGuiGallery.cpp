// A widget gallery for the end-to-end tests: a test-only frame with an OpenGL canvas that
// hosts a master and one widget of each kind the tests drive. Mouse, wheel and key input
// of the canvas go to the master's entries as the engine window hands them on, then the
// event pump runs, so posted events reach their handlers as in the program.
//
//     tgui_gallery LOG_FILE [DATA_ROOT]
//
// Handlers write what reached them to LOG_FILE, one line each. Commands come on standard
// input, one a line, and are answered on standard output:
//     where NAME   -> "at NAME x y w h": the node's rectangle in root-window pixels
//     snap PATH    -> "snapped PATH": the canvas drawn and read back into a PNG
//     value NAME   -> "value NAME v": a widget's value (gauge, field, selection)
//     quit         -> "bye", and the program ends
// The first line out is "ready" once the frame is on the screen.
//
// Map of this file:
//   what the handlers record
//   the host of the canvas
//   the gallery
#include "host/KVX_WindowHost.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"
#include "core/EventPump.h"
#include "core/GuiImageArchive.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"

#include <wx/glcanvas.h>
#include <wx/wx.h>

#include <GL/gl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ==== what the handlers record ====

FILE* Log = nullptr;
float BoundFloat = 0.0f;
float BoundGauge = 0.0f;
int BoundCheck = 0;

void Write(const char* format, const std::string& text)
{
    if (!Log) return;
    std::fprintf(Log, format, text.c_str());
    std::fputc('\n', Log);
    std::fflush(Log);
}

constexpr int32_t ButtonEvent = 17001;
constexpr int32_t EntryEvent = 17002;
constexpr int32_t DropEvent = 17003;

TGui_Node* Indicator = nullptr;   // turns green when the button's event arrives
TGui_Node* DropTarget = nullptr;  // turns green when a text is dropped on it
TGui_Node* FloatBar = nullptr;    // as wide as the bound float / 50 pixels
TGui_Node* GaugeBar = nullptr;    // as wide as the bound gauge value x 2 pixels

void Paint(TGui_Node* node, float r, float g, float b)
{
    node->FaceColour[0] = r;
    node->FaceColour[1] = g;
    node->FaceColour[2] = b;
}

bool OnButtonEvent(WEMEvent*)
{
    Write("%s", "clicked");
    Paint(Indicator, 0.1f, 0.8f, 0.1f);
    return true;
}

bool OnEntryEvent(WEMEvent* e)
{
    Write("chosen %s", std::to_string(e->IntParameter));
    return true;
}

bool OnDrop(WEMEvent* e)
{
    const char* text = e->GetStringParameter(0);
    Write("dropped %s", text ? text : "");
    Paint(DropTarget, 0.1f, 0.8f, 0.1f);
    return true;
}

bool BindFloat(WEMEvent* e)
{
    if (e->Mode == WEMEvent::ModeQuery) {
        e->FloatParameters[0] = BoundFloat;
    } else {
        BoundFloat = e->FloatParameters[0];
        Write("float %s", std::to_string(int(BoundFloat)));
    }
    return true;
}

bool BindGauge(WEMEvent* e)
{
    if (e->Mode == WEMEvent::ModeQuery) {
        e->FloatParameters[0] = BoundGauge;
    } else {
        BoundGauge = e->FloatParameters[0];
        Write("gauge %s", std::to_string(int(BoundGauge)));
    }
    return true;
}

bool BindCheck(WEMEvent* e)
{
    if (e->Mode == WEMEvent::ModeQuery) {
        e->IntParameters[0] = BoundCheck;
    } else {
        BoundCheck = e->IntParameters[0];
        Write("check %s", std::to_string(BoundCheck));
    }
    return true;
}

std::unique_ptr<WEMEvent> Handled(WEMEventHandler handler, int32_t id = -1)
{
    auto e = std::make_unique<WEMEvent>(id);
    e->Handler = handler;
    return e;
}

// ==== the host of the canvas ====

class GalleryCanvas;

class GalleryHost : public KVX_NullWindowHost {
public:
    int GetCanvasWidth() override;
    int GetCanvasHeight() override;
    void SwapCanvasBuffers() override;
    void RequestRedraw() override { RedrawWanted = true; }

    GalleryCanvas* Canvas = nullptr;
    bool RedrawWanted = true;
};

int Modifiers(const wxKeyboardState& state)
{
    return (state.ShiftDown() ? TGuiShiftBit : 0) | (state.ControlDown() ? TGuiControlBit : 0) |
           (state.AltDown() ? TGuiAltBit : 0);
}

class GalleryCanvas : public wxGLCanvas {
public:
    GalleryCanvas(wxWindow* parent, const int* attributes)
        : wxGLCanvas(parent, wxID_ANY, attributes, wxDefaultPosition, wxSize(640, 480), wxWANTS_CHARS),
          Context(new wxGLContext(this))
    {
        Bind(wxEVT_PAINT, &GalleryCanvas::OnPaint, this);
        Bind(wxEVT_SIZE, &GalleryCanvas::OnSize, this);
        Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { Button(0, 0, e); });
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { Button(0, 1, e); });
        Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { Button(0, 0, e); });
        Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& e) { Button(2, 0, e); });
        Bind(wxEVT_RIGHT_UP, [this](wxMouseEvent& e) { Button(2, 1, e); });
        Bind(wxEVT_MOTION, &GalleryCanvas::OnMotion, this);
        Bind(wxEVT_MOUSEWHEEL, &GalleryCanvas::OnWheel, this);
        Bind(wxEVT_CHAR, &GalleryCanvas::OnChar, this);
    }
    ~GalleryCanvas() override { delete Context; }

    void Render(bool swap)
    {
        if (!Master) return;
        SetCurrent(*Context);
        Master->Refresh(swap);
    }

    TGui_Master* Master = nullptr;
    wxGLContext* Context;

private:
    int LastMotionX = -1, LastMotionY = -1;
    void Pump()
    {
        KVX_ProcessEvents();
    }
    void Button(int button, int state, wxMouseEvent& e)
    {
        if (state == 0 && !HasCapture()) CaptureMouse();
        if (state == 1 && HasCapture()) ReleaseMouse();
        if (state == 0) SetFocus();
        // The toolkit folds motion events together; a release first catches the drag up
        // with the pointer, so that the released position is the last one dragged to.
        if (state == 1 && (e.GetX() != LastMotionX || e.GetY() != LastMotionY))
            Master->ProcessMouseMotion(e.GetX(), e.GetY());
        Master->ProcessMouseButton(button, state, e.GetX(), e.GetY(), Modifiers(e));
        Pump();
    }
    void OnMotion(wxMouseEvent& e)
    {
        LastMotionX = e.GetX();
        LastMotionY = e.GetY();
        if (e.Dragging())
            Master->ProcessMouseMotion(e.GetX(), e.GetY());
        else
            Master->ProcessPassiveMouseMotion(e.GetX(), e.GetY());
        Pump();
    }
    void OnWheel(wxMouseEvent& e)
    {
        Master->ProcessPassiveMouseMotion(e.GetX(), e.GetY());
        Master->ProcessMouseWheel(e.GetWheelRotation() > 0 ? 1 : -1);
        Pump();
    }
    void OnChar(wxKeyEvent& e)
    {
        const int code = e.GetKeyCode();
        if (code >= WXK_START || code > 255)
            Master->ProcessSpecialKey(code, 0, 0, Modifiers(e));
        else
            Master->ProcessKey(code, 0, 0, Modifiers(e));
        Pump();
    }
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        Render(true);
    }
    void OnSize(wxSizeEvent& e)
    {
        if (Master && IsShownOnScreen()) {
            SetCurrent(*Context);
            const wxSize size = GetClientSize();
            Master->Reshape(size.x, size.y);
        }
        e.Skip();
    }
};

int GalleryHost::GetCanvasWidth() { return Canvas ? Canvas->GetClientSize().x : 0; }
int GalleryHost::GetCanvasHeight() { return Canvas ? Canvas->GetClientSize().y : 0; }
void GalleryHost::SwapCanvasBuffers()
{
    if (Canvas) Canvas->SwapBuffers();
}

// ==== the gallery ====

struct Widgets {
    std::map<std::string, TGui_Node*> ByName;
    TGui_CheckBox* Check = nullptr;
    TGui_EditField* Field = nullptr;
    TGui_Gauge* Gauge = nullptr;
    TGui_DropDownBox* Box = nullptr;
    TGui_ListBox* List = nullptr;
};

void Build(TGui_Master& master, Widgets& w)
{
    TGui_Button* button = TGui_CreateButton(&master, "Record", 20, 20, "Posts an event");
    button->ClickTemplate = std::make_unique<WEMEvent>(ButtonEvent);
    w.ByName["button"] = button;
    Indicator = TGui_CreateNode(&master, nullptr, 19, 19);
    Indicator->SetPosition(120, 20);
    Indicator->ShowsText = false;
    Paint(Indicator, 0.8f, 0.1f, 0.1f);
    w.ByName["indicator"] = Indicator;

    w.Check = TGui_CreateCheckBox(&master, "Mirror", 20, 60, nullptr);
    w.Check->BoolBinding = Handled(BindCheck);
    w.ByName["check"] = w.Check;

    w.Field = new TGui_EditField(&master);
    w.Field->Mode = TGuiEditFloat;
    w.Field->SetPosition(20, 100);
    w.Field->FloatBinding = Handled(BindFloat);
    w.ByName["field"] = w.Field;
    FloatBar = TGui_CreateNode(&master, nullptr, 1, 10);
    FloatBar->SetPosition(20, 125);
    FloatBar->ShowsText = false;
    FloatBar->Border = 0;
    Paint(FloatBar, 0.1f, 0.2f, 0.9f);
    w.ByName["floatbar"] = FloatBar;

    w.Gauge = TGui_CreateGauge(&master, nullptr, "Strength", 100);
    w.Gauge->SetPosition(20, 160);
    w.Gauge->Width = 200;
    w.Gauge->FloatBinding = Handled(BindGauge);
    w.ByName["gauge"] = w.Gauge;
    w.ByName["gaugebutton"] = w.Gauge->HideEditButton;
    GaugeBar = TGui_CreateNode(&master, nullptr, 1, 10);
    GaugeBar->SetPosition(20, 200);
    GaugeBar->ShowsText = false;
    GaugeBar->Border = 0;
    Paint(GaugeBar, 0.1f, 0.2f, 0.9f);
    w.ByName["gaugebar"] = GaugeBar;

    w.Box = new TGui_DropDownBox(&master);
    w.Box->SetText("Mode", true);
    w.Box->SetPosition(20, 230);
    w.Box->Width = 200;
    w.Box->ValueWidth = 100;
    int index = 0;
    for (const char* name : {"Normal", "Multiply", "Screen"}) {
        auto click = std::make_unique<WEMEvent>(EntryEvent);
        click->IntParameter = index++;
        w.Box->AddItem(name, std::move(click), nullptr);
    }
    w.Box->ValueButton->SetText("Normal", false);
    w.ByName["dropdown"] = w.Box->ValueButton;
    w.ByName["menu"] = w.Box->GetMenu();

    w.List = new TGui_ListBox(&master);
    w.List->SetPosition(300, 20);
    w.List->Width = 160;
    w.List->Height = 200;
    w.List->ItemsDraggable = true;
    w.List->DragText = "Gallery";
    for (int i = 0; i < 40; ++i) w.List->AddItem(("Item " + std::to_string(i)).c_str(), 0);
    w.ByName["list"] = w.List;
    w.ByName["listbar"] = w.List->VerticalScrollBar;
    w.ByName["item3"] = w.List->FirstChild->NextSibling->NextSibling->NextSibling;

    DropTarget = TGui_CreateNode(&master, "Drop here", 140, 60);
    DropTarget->SetPosition(300, 260);
    DropTarget->DropTemplate = Handled(OnDrop, DropEvent);
    Paint(DropTarget, 0.8f, 0.8f, 0.8f);
    w.ByName["drop"] = DropTarget;
}

// The bars show the bound values, so that the pixels tell what the handlers got.
void UpdateBars()
{
    FloatBar->Width = std::max(1, std::min(600, int(BoundFloat / 50.0f)));
    GaugeBar->Width = std::max(1, std::min(600, int(BoundGauge * 2.0f)));
}

class GalleryFrame : public wxFrame {
public:
    GalleryFrame(GalleryHost& host) : wxFrame(nullptr, wxID_ANY, "TGui Gallery", wxPoint(0, 0), wxDefaultSize), Host(host)
    {
        const int attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};
        Canvas = new GalleryCanvas(this, attributes);
        Host.Canvas = Canvas;
        SetClientSize(640, 480);
        Repaint.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        Repaint.Start(16);
        IdleTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (Master) Master->Idle();
            KVX_ProcessEvents();
        });
        IdleTimer.Start(200);
        Commands.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ReadCommands(); });
        Commands.Start(20);
    }

    void Start()
    {
        Canvas->SetCurrent(*Canvas->Context);
        Master = std::make_unique<TGui_Master>();
        Canvas->Master = Master.get();
        const wxSize size = Canvas->GetClientSize();
        Master->Reshape(size.x, size.y);
        Build(*Master, Parts);
        Canvas->SetFocus();
        Canvas->Render(true);
    }

    ~GalleryFrame() override
    {
        Canvas->Master = nullptr;
        Master.reset();
    }

private:
    void Tick()
    {
        if (!Master) return;
        if (!Ready && Canvas->IsShownOnScreen()) {
            Ready = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
        UpdateBars();
        if (Host.RedrawWanted) {
            Host.RedrawWanted = false;
            Canvas->Render(true);
        }
    }

    void ReadCommands()
    {
        pollfd in = {0, POLLIN, 0};
        while (poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP))) {
            char buffer[512];
            const ssize_t got = read(0, buffer, sizeof buffer);
            if (got <= 0) {
                Close(true);
                return;
            }
            Pending.append(buffer, size_t(got));
            size_t end;
            while ((end = Pending.find('\n')) != std::string::npos) {
                const std::string line = Pending.substr(0, end);
                Pending.erase(0, end + 1);
                Run(line);
            }
        }
    }

    void Run(const std::string& line)
    {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        if (verb == "where") {
            auto it = Parts.ByName.find(argument);
            Master->PrepareFrame();
            if (it == Parts.ByName.end() || !it->second) {
                std::printf("unknown %s\n", argument.c_str());
            } else {
                const wxPoint origin = Canvas->GetScreenPosition();
                const TGui_Node* node = it->second;
                std::printf("at %s %d %d %d %d\n", argument.c_str(), origin.x + node->ScreenX, origin.y + node->ScreenY,
                            node->Width, node->Height);
            }
        } else if (verb == "snap") {
            UpdateBars();
            Canvas->Render(false);
            const wxSize size = Canvas->GetClientSize();
            std::vector<unsigned char> pixels(size_t(size.x) * size_t(size.y) * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
            const bool saved = SaveImageFile(argument, pixels.data(), size.x, size.y, true);
            Canvas->Render(true);
            std::printf(saved ? "snapped %s\n" : "cannot write %s\n", argument.c_str());
        } else if (verb == "value") {
            float value = 0.0f;
            if (argument == "gauge") value = Parts.Gauge->Value;
            if (argument == "field") value = Parts.Field->GetValue();
            if (argument == "check") value = Parts.Check->Down ? 1.0f : 0.0f;
            if (argument == "list") value = float(Parts.List->SelectedIndex);
            if (argument == "scroll") value = float(Parts.List->ScrollY);
            std::printf("value %s %g\n", argument.c_str(), double(value));
        } else if (verb == "quit") {
            std::printf("bye\n");
            std::fflush(stdout);
            Close(true);
            return;
        } else {
            std::printf("unknown command %s\n", verb.c_str());
        }
        std::fflush(stdout);
    }

    GalleryHost& Host;
    GalleryCanvas* Canvas = nullptr;
    std::unique_ptr<TGui_Master> Master;
    Widgets Parts;
    wxTimer Repaint, IdleTimer, Commands;
    std::string Pending;
    bool Ready = false;
};

} // namespace

// Outside the file's namespace: wxGetApp, which the macro defines, is then not file-local.
class GalleryApp : public wxApp {
public:
    bool OnInit() override
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: tgui_gallery LOG_FILE [DATA_ROOT]\n");
            return false;
        }
        Log = std::fopen(argv[1].utf8_string().c_str(), "w");
        if (!Log) return false;
        WEMSystem().SetGuiThread();
        SetWindowHost(&Host);
        RegisterEventHandler(ButtonEvent, OnButtonEvent);
        RegisterEventHandler(EntryEvent, OnEntryEvent);
        TGui_SetColourScheme();
        TGui_Init();
        if (argc >= 3) {
            // The check box's pictures from the archive the build packed.
            WEMSystem().DataRoot = argv[2].utf8_string();
            CreateTextureRegistry();
            LoadGuiImageArchive();
        }
        Frame = new GalleryFrame(Host);
        Frame->Show();
        Frame->Start();
        return true;
    }
    int OnExit() override
    {
        SetWindowHost(nullptr);
        DestroyTextureRegistry();
        TGui_Shutdown();
        if (Log) std::fclose(Log);
        return 0;
    }

private:
    GalleryHost Host;
    GalleryFrame* Frame = nullptr;
};

wxIMPLEMENT_APP_NO_MAIN(GalleryApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
