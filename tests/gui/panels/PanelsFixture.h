#pragma once
// The base of the menu frame's tests: the toolkit started once for the program with the
// shell's hosts and frames, a headless engine per test (its scripted host answers the
// boxes and dialogs), the main frame shown, and a page frame holding a fresh panel in which
// a test builds controls with the factory.
#include "DisplayHelpers.h"
#include "InProcessShell.h"
#include "gui/BaseWindowUtilitiesPanel.h"
#include "gui/ControlLocator.h"
#include "gui/WindowProperties.h"
#include "tests/support/TestEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <string>

class KVX_Object;
class KVX_Thingy;
class KVX_WorkerManager;
class KVX_ToolManager;
class TWEMMaterial;
class wxFrame;

namespace KVX::GUI {
class EventDispatch;
class MainWindow;
class MenuFrame;
} // namespace KVX::GUI

namespace panels_test {

using namespace std::chrono_literals;

class PanelsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The toolkit's queued events (the float spins' value events among them), handled.
    static void RunPending();
    // A page of that unscaled size in the shown page frame, replacing the last one.
    KVX::GUI::BaseWindowUtilitiesPanel* MakePanel(int width, int height);
    // The discarded windows destroyed, as the main loop's next tick does.
    void ReleaseDiscarded();

    // The page built in a fresh column of that width as the menu frame builds it (its three
    // page operations); its controls as the locator lists them.
    template <class Page>
    std::vector<KVX::GUI::LocatedControl> Build(int width = 300)
    {
        MakePanel(width, 700);
        Page* page = new Page(Panel);
        page->AddItemControls(nullptr, 0);
        page->AddActionControls();
        page->AddMoreActionControls();
        Built = page;
        return Located();
    }
    std::vector<KVX::GUI::LocatedControl> Located() { return KVX::GUI::LocatePageControls(Built); }
    static const KVX::GUI::LocatedControl* Find(const std::vector<KVX::GUI::LocatedControl>& controls,
                                                const std::string& label, const std::string& kind = "");
    // The built page's control of that class whose label holds the text.
    template <class T>
    T* Control(const std::string& label)
    {
        for (wxWindow* child : Built->GetChildren())
            if (auto* t = dynamic_cast<T*>(child);
                t && KVX::GUI::WxToCString(child->GetLabel()).find(label) != std::string::npos)
                return t;
        return nullptr;
    }
    // A command event of that type from the control, as a click gives it.
    static void Click(wxWindow* control, int type, int checked = 0);
    static void Press(wxWindow* window);

    // Imports a small object of two quads with the materials "skin" and "scalp" (written to
    // the engine's folder), true on success.
    bool ImportTwoMaterialObject();
    // The first material of that name in the material tree, folders included.
    TWEMMaterial* FindMaterial(const char* name);

    KVX_WorkerManager& Managers();
    KVX_ToolManager& Tools();
    KVX::GUI::MenuFrame* Menu();

    // ==== the action panel's pages ====
    // The menu frame shown, so that its columns are built (not waited for on the screen).
    void ShowMenuFrame();
    // Highlights the items as the manager tree does: those highlighted before are no longer
    // selected, these are, and their ids are the utility manager's highlighted ones in order.
    void Highlight(std::initializer_list<KVX_Thingy*> items);
    // The page the shown menu frame builds for that mode (null for none), kept as Built.
    wxWindow* ShowActionPage(int mode);
    // "kind label state value" of each control, as the locator lists them.
    static std::vector<std::string> ControlRows(const std::vector<KVX::GUI::LocatedControl>& controls);
    // A new current object of that name with an empty mesh.
    KVX_Object* NewObject(const char* name);

    TestShellApp* App = nullptr;
    std::unique_ptr<TestEngine> Engine;
    KVX::GUI::MainWindow* Frame = nullptr;
    KVX::GUI::EventDispatch* Dispatch = nullptr;
    wxFrame* PageFrame = nullptr;
    KVX::GUI::BaseWindowUtilitiesPanel* Panel = nullptr;
    wxWindow* Built = nullptr;
};

} // namespace panels_test
