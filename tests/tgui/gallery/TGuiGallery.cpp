// A widget gallery for the end-to-end tests: the shell's own main frame and canvas (the
// program's, without the engine start), with a blank widget master on it holding one
// widget of each kind the tests drive. Input takes the program's path up to the host
// callback table (the canvas and the application's event filter call it); the gallery's
// callbacks route it to the master and run the posted events.
//
//     tgui_gallery LOG_FILE [DATA_ROOT]
//
// Handlers write what reached them to LOG_FILE, one line each. Commands come on standard
// input, one a line, and are answered on standard output:
//     where NAME   -> "at NAME x y w h": the node's rectangle in root-window pixels
//     origin       -> "origin x y": the canvas' top-left corner in root-window pixels
//     snap PATH    -> "snapped PATH": the canvas drawn and read back into a PNG
//     value NAME   -> "value NAME v": a widget's value (gauge, field, selection)
//     quit         -> "bye", and the program ends
// The first line out is "ready" once the frame is on the screen.
//
// Map of this file:
//   the master and its callbacks
//   what the handlers record
//   the gallery
#include "core/EventPump.h"
#include "core/GuiImageArchive.h"
#include "foundation/EventQueue.h"
#include "foundation/ImageFiles.h"
#include "foundation/KVX_GL_Texture.h"
#include "foundation/TWEMSystem.h"
#include "gui/KVX_WX_App.h"
#include "gui/KVX_WX_GL_Canvas.h"
#include "gui/MainWindow.h"
#include "host/KVX_WindowHost.h"
#include "tgui/TGui.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Master.h"
#include "tgui/TGui_Menu.h"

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

// ==== the master and its callbacks ====

TGui_BlankApp* g_master = nullptr;

int Modifiers()
{
    const TWEMSystem& system = WEMSystem();
    return (system.IsShiftDown() ? TGuiShiftBit : 0) | (system.IsControlDown() ? TGuiControlBit : 0) |
           (system.IsAltDown() ? TGuiAltBit : 0);
}

void RunPosted()
{
    if (!PeekEvent()) return;
    RequestRedraw();
    KVX_ProcessEvents();
}

// The widget tree under the host's callbacks, with nothing of the engine window around it.
class GalleryMaster : public TGui_BlankApp {
public:
    GalleryMaster() : TGui_BlankApp(nullptr) { g_master = this; }
    ~GalleryMaster() override { g_master = nullptr; }

    void InstallCallbacks() override
    {
        KVX_HostCallbacks c;
        // The shell's redraw tick can fire once more after the master is gone.
        c.Display = [] {
            if (g_master) g_master->Refresh(true);
        };
        c.Reshape = [](int w, int h) {
            if (g_master) g_master->Reshape(w, h);
        };
        c.Mouse = [](int b, int s, int x, int y) {
            g_master->ProcessMouseButton(b, s, x, y, Modifiers());
            RunPosted();
        };
        c.DoubleClick = [](int, int x, int y) {
            g_master->ProcessDoubleClick(x, y, Modifiers());
            RunPosted();
        };
        c.Motion = [](int x, int y) {
            g_master->ProcessMouseMotion(x, y);
            RunPosted();
        };
        c.PassiveMotion = [](int x, int y) { g_master->ProcessPassiveMouseMotion(x, y); };
        c.Wheel = [](int d, int x, int y) {
            g_master->ProcessPassiveMouseMotion(x, y);
            g_master->ProcessMouseWheel(d);
            ::RequestRedraw();
            RunPosted();
        };
        c.Keyboard = [](int k, int x, int y) {
            g_master->ProcessKey(k, x, y, Modifiers());
            RunPosted();
        };
        c.Special = [](int k, int x, int y) {
            g_master->ProcessSpecialKey(k, x, y, Modifiers());
            RunPosted();
        };
        c.Idle = [] {
            if (g_master) g_master->Idle();
        };
        c.Close = [] { return true; };
        GetWindowHost().InstallCallbacks(c);
    }
};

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

// Reads the commands and answers them; the shell's frame does the rest.
class GalleryDriver : public wxEvtHandler {
public:
    explicit GalleryDriver(KVX::GUI::MainWindow* frame) : Frame(frame), Canvas(frame->GetGLCanvas())
    {
        Commands.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
        Commands.Start(20);
    }

    void Start()
    {
        // The master takes the canvas' size now; its first paint reshapes it with the GL
        // context current.
        Master = std::make_unique<GalleryMaster>();
        Master->InstallCallbacks();
        Build(*Master, Parts);
        Canvas->SetFocus();
        RequestRedraw();
    }

    void Stop()
    {
        Commands.Stop();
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
        RequestRedraw();
        ReadCommands();
    }

    void ReadCommands()
    {
        pollfd in = {0, POLLIN, 0};
        while (poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP))) {
            char buffer[512];
            const ssize_t got = read(0, buffer, sizeof buffer);
            if (got <= 0) {
                Quit();
                return;
            }
            Pending.append(buffer, size_t(got));
            size_t end;
            while ((end = Pending.find('\n')) != std::string::npos) {
                const std::string line = Pending.substr(0, end);
                Pending.erase(0, end + 1);
                Run(line);
                if (!Master) return;
            }
        }
    }

    void Quit()
    {
        Stop();
        Frame->Destroy();
    }

    void Run(const std::string& line)
    {
        const size_t space = line.find(' ');
        const std::string verb = line.substr(0, space);
        const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
        const wxPoint origin = Canvas->GetScreenPosition();
        if (verb == "where") {
            auto it = Parts.ByName.find(argument);
            Master->PrepareFrame();
            if (it == Parts.ByName.end() || !it->second) {
                std::printf("unknown %s\n", argument.c_str());
            } else {
                const TGui_Node* node = it->second;
                std::printf("at %s %d %d %d %d\n", argument.c_str(), origin.x + node->ScreenX, origin.y + node->ScreenY,
                            node->Width, node->Height);
            }
        } else if (verb == "origin") {
            std::printf("origin %d %d\n", origin.x, origin.y);
        } else if (verb == "snap") {
            UpdateBars();
            Canvas->MakeCurrent();
            Master->Refresh(false);
            const wxSize size = Canvas->GetClientSize();
            std::vector<unsigned char> pixels(size_t(size.x) * size_t(size.y) * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
            const bool saved = SaveImageFile(argument, pixels.data(), size.x, size.y, true);
            Master->Refresh(true);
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
            Quit();
            return;
        } else {
            std::printf("unknown command %s\n", verb.c_str());
        }
        std::fflush(stdout);
    }

    KVX::GUI::MainWindow* Frame;
    KVX::GUI::KVX_WX_GL_Canvas* Canvas;
    std::unique_ptr<GalleryMaster> Master;
    Widgets Parts;
    wxTimer Commands;
    std::string Pending;
    bool Ready = false;
};

} // namespace

// Outside the file's namespace: wxGetApp, which the macro defines, is then not file-local.
class GalleryApp : public KVX::GUI::KVX_WX_App {
public:
    bool OnInit() override
    {
        if (argc < 2) {
            std::fprintf(stderr, "usage: tgui_gallery LOG_FILE [DATA_ROOT]\n");
            return false;
        }
        Log = std::fopen(argv[1].utf8_string().c_str(), "w");
        if (!Log) return false;
        InstallHosts();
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
        CreateFrames();
        KVX::GUI::MainWindow* frame = GetMainWindow();
        // No engine to wait for: the widgets draw at once.
        frame->ReadyToDraw = [] { return true; };
        frame->Move(0, 0);
        frame->Show();
        Driver = std::make_unique<GalleryDriver>(frame);
        Driver->Start();
        return true;
    }
    int OnExit() override
    {
        if (Driver) Driver->Stop();
        Driver.reset();
        DestroyTextureRegistry();
        TGui_Shutdown();
        if (Log) std::fclose(Log);
        return KVX::GUI::KVX_WX_App::OnExit();
    }

private:
    std::unique_ptr<GalleryDriver> Driver;
};

wxIMPLEMENT_APP_NO_MAIN(GalleryApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
