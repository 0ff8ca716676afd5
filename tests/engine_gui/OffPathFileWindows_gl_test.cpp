// End to end, in this process: the engine's import, export and options windows with the
// engine window laid out as it is without the shell's pages, driven with real X input, on one
// window for the whole walk. The sample OBJ is imported scaled and as a morph target, the
// figure exported with its groups, the general options change the interface's brightness and
// the undo limit, and the quick-render options drop the colour maps from the quick render.
#include "OffPathWindow.h"

#include "Renderer/Renderer4/KVX_RenderManager.h"
#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "core/KVX_WorkerManager.h"
#include "engine_gui/KVX_MainWindow.h"
#include "engine_gui/dialogs/KVX_ExportWindow.h"
#include "engine_gui/dialogs/KVX_ImportWindow.h"
#include "engine_gui/dialogs/KVX_OptionsWindow.h"
#include "engine_gui/dialogs/KVX_RenderOptionsWindow.h"
#include "foundation/KeyedText.h"
#include "io/KVX_IOManager.h"
#include "scene/KVX_Mesh.h"
#include "scene/KVX_Object.h"
#include "scene/KVX_ObjectManager.h"
#include "scene/KVX_ViewportManager.h"
#include "tgui/TGui_EditField.h"
#include "tgui/TGui_Gauge.h"
#include "tgui/TGui_ListBox.h"
#include "tgui/TGui_Menu.h"

#include <cstdio>
#include <deque>
#include <fstream>

namespace {

using namespace std::chrono_literals;

const std::string SampleOBJ = std::string(VP_SOURCE_DIR) + "/tests/data/golden/scene.obj";

class OffPathFileWindows : public OffPathWindowTest {
protected:
    static TGui_Node* Entry(TGui_Node* parent, const std::string& text)
    {
        for (TGui_Node* child = parent ? parent->FirstChild : nullptr; child; child = child->NextSibling)
            if (text == child->GetName()) return child;
        return nullptr;
    }
    // A menu of the bar by its hotkey, then its entry.
    void FromMenu(const std::string& keys, TGui_Menu* menu, const std::string& entry)
    {
        Keys(keys);
        ASSERT_TRUE(PumpUntil(5s, [&] { return menu->Visible && menu->FirstChild; })) << keys << " opened nothing";
        Settle();
        TGui_Node* item = Entry(menu, entry);
        ASSERT_NE(item, nullptr) << "no entry " << entry;
        ClickNode(*item);
    }
    // The field's text replaced by typing.
    void TypeInto(TGui_EditField& field, const std::string& text)
    {
        Settle();
        ClickNode(field);
        Settle();
        Keys("End");
        for (size_t i = 0; i < 12; ++i) Keys("BackSpace");
        Type(text);
    }
    void ClickAndSettle(TGui_Node& node)
    {
        Settle();
        ClickNode(node);
        Settle();
    }
    KVX_ObjectManager& Objects() { return *Managers().ObjectManager; }
    size_t MorphCount()
    {
        std::deque<KVX_Morph*> morphs;
        Objects().GetCurrentMesh()->CollectMorphs(morphs);
        return morphs.size();
    }
    // The tool strip's mean brightness, off every window.
    double StripBrightness()
    {
        const e2e::Screenshot shot = Grab();
        const TGui_Node& strip = *Window().ToolStrip;
        double sum = 0;
        int n = 0;
        for (int y = 4; y < strip.Height - 4; y += 7)
            for (int x = 2; x < strip.Width - 2; x += 3) {
                const e2e::Colour c = At(shot, OnNode(strip, x, y));
                sum += c[0] + c[1] + c[2];
                ++n;
            }
        return n ? sum / n : 0.0;
    }
    // The main viewport's mean colour over its middle.
    std::array<double, 3> ViewportColour()
    {
        const e2e::Screenshot shot = Grab();
        std::array<double, 3> sum{};
        int n = 0;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                const e2e::Colour c = At(shot, OnPanel(0, 0.4f + 0.04f * x, 0.4f + 0.04f * y));
                for (int i = 0; i < 3; ++i) sum[i] += c[i];
                ++n;
            }
        for (double& s : sum) s /= n;
        return sum;
    }
};

TEST_F(OffPathFileWindows, ImportExportAndOptionsThroughTheirWindows)
{
    // The brightness is the process's: the tests after this one draw at the usual one.
    struct BrightnessKept {
        float Value = InterfaceBrightness;
        ~BrightnessKept() { InterfaceBrightness = Value; }
    } keep;
    KVX_MainWindow& w = Window();
    KVX_IOManager& files = *Managers().IOManager;
    KVX_ImportWindow& import = *w.ImportWindow;

    // 1. Viewports > Quick Render Options...: "Use color maps" off, OK: the hint line; R
    // then renders the figure in its material colour where the map showed.
    KVX_RenderOptionsWindow& render = *w.RenderOptionsWindow;
    // R has no default: the user binds it to the quick-render view, as the hint says.
    Managers().HotkeyManager->GetHotkey('R', 0, true)->EventCommand = "SetViewportQuickRender";
    Keys("r");
    ASSERT_TRUE(PumpUntil(5s, [&] { return Views().GetSpecialViewMode() == 3; })) << "R shows no quick render";
    std::array<double, 3> withMaps{};
    ASSERT_TRUE(PumpUntil(
        10s,
        [&] {
        withMaps = ViewportColour();
        return std::abs(withMaps[0] - MapGrey) < 30 && std::abs(withMaps[2] - MapGrey) < 30;
        }))
        << "the quick render shows no grey map: " << withMaps[0] << " " << withMaps[1] << " " << withMaps[2];
    Keys("r");
    ASSERT_TRUE(PumpUntil(5s, [&] { return Views().GetSpecialViewMode() != 3; }));
    FromMenu("alt+v", w.ViewportsMenu, "Quick Render Options...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return render.IsOpen(); })) << "the render options did not open";
    ASSERT_TRUE(render.Checks[2]->Down);
    ClickAndSettle(*render.Checks[2]);
    ClickAndSettle(*render.OkButton);
    EXPECT_FALSE(Managers().RenderManager->RenderColorMaps);
    EXPECT_TRUE(Logged("Press the [b]R[/b] hotkey to toggle the [b]Quick Render[/b] mode.") ||
                Logged("Press the R hotkey to toggle the Quick Render mode."));
    Keys("r");
    ASSERT_TRUE(PumpUntil(5s, [&] { return Views().GetSpecialViewMode() == 3; }));
    std::array<double, 3> without{};
    const bool changed = PumpUntil(5s, [&] {
        without = ViewportColour();
        return std::abs(without[0] - withMaps[0]) + std::abs(without[1] - withMaps[1]) +
                   std::abs(without[2] - withMaps[2]) >
               20.0;
    });
    EXPECT_TRUE(changed) << "the quick render kept the map's colour " << withMaps[0] << " " << withMaps[1] << " "
                         << withMaps[2] << ", now " << without[0] << " " << without[1] << " " << without[2];
    Keys("r");
    ASSERT_TRUE(PumpUntil(5s, [&] { return Views().GetSpecialViewMode() != 3; }));
    Settle();

    // 2. File > Import..., the sample OBJ: the window in its OBJ state; Scale 200 and
    // Center Object off give the object twice the file's coordinates, uncentred.
    files.CenterOnImport = true;
    files.ScaleOnImport = false;
    Engine->Host.QueueFileDialogAnswer(SampleOBJ);
    FromMenu("alt+f", w.FileMenu, "Import...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return import.IsOpen(); })) << "the import window did not open";
    EXPECT_EQ(std::string(import.GetName()), "Import OBJ File");
    EXPECT_TRUE(import.AsMorphTargetCheck->Visible);
    EXPECT_FALSE(import.MergeSetCheck->Visible);
    ClickAndSettle(*import.ScaleObjectCheck);
    TypeInto(*import.ScaleField->Field, "200");
    ClickAndSettle(*import.CenterCheck);
    ASSERT_FALSE(import.CenterCheck->Down);
    const size_t objects = Objects().GetObjectCount();
    ClickAndSettle(*import.OkButton);
    ASSERT_TRUE(PumpUntil(10s, [&] { return Objects().GetObjectCount() == objects + 1; })) << "nothing imported";
    EXPECT_FALSE(import.IsOpen());
    {
        const float* p = Objects().GetCurrentMesh()->GetWorkingPositions().GetData();
        EXPECT_FLOAT_EQ(p[0], -2.5f); // the file's first vertex (-1.25, 0, -0.25) doubled
        EXPECT_FLOAT_EQ(p[2], -0.5f);
    }

    // Opened again it keeps the options.
    Engine->Host.QueueFileDialogAnswer(SampleOBJ);
    FromMenu("alt+f", w.FileMenu, "Import...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return import.IsOpen(); }));
    EXPECT_EQ(std::string(import.ScaleField->Field->GetText()), "200");
    EXPECT_FALSE(import.CenterCheck->Down);

    // 3. "As Morph Target" greys the other options at once; OK adds a morph, no object.
    ClickAndSettle(*import.AsMorphTargetCheck);
    ASSERT_TRUE(PumpUntil(5s, [&] { return !import.ScaleField->IsEnabled(); })) << "the options stayed enabled";
    EXPECT_FALSE(import.CenterCheck->IsEnabled());
    EXPECT_TRUE(import.InternalNameCheck->IsEnabled());
    const size_t morphs = MorphCount();
    ClickAndSettle(*import.OkButton);
    ASSERT_TRUE(PumpUntil(10s, [&] { return MorphCount() == morphs + 1; })) << "no morph added";
    EXPECT_EQ(Objects().GetObjectCount(), objects + 1);

    // The saved project, opened again, holds both: the scaled object with the new morph.
    {
        const std::string project = Engine->Root + "files.velvoraPrism";
        ASSERT_TRUE(files.SaveProjectFile(project, false));
        ASSERT_TRUE(files.LoadProjectFile(project));
        Settle();
        std::deque<KVX_Object*> all;
        KVX_Object* sample = nullptr;
        for (KVX_Object* object : Objects().GetObjects(all, 0))
            if (object->Mesh && object->Mesh->GetVCount() == 30) sample = object;
        ASSERT_NE(sample, nullptr) << "the saved project lost the imported object";
        EXPECT_EQ(Objects().GetObjectCount(), objects + 1);
        Objects().SetCurrentObject(sample);
        EXPECT_EQ(MorphCount(), morphs + 1);
        // The base shape; the morph holds the file's own shape as offsets from it.
        const float* p = sample->Mesh->GetBasePositions().GetData();
        EXPECT_FLOAT_EQ(p[0], -2.5f);
        EXPECT_FLOAT_EQ(p[2], -0.5f);
        Settle();
    }

    // 4. File > Export..., "OBJ File" with "Export groups": a "g" line for each group.
    KVX_ExportWindow& exportWindow = *w.ExportWindow;
    FromMenu("alt+f", w.FileMenu, "Export...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return exportWindow.IsOpen(); })) << "the export window did not open";
    Settle();
    TGui_Node* objItem = Entry(exportWindow.FormatList, "OBJ File");
    ASSERT_NE(objItem, nullptr);
    ClickAndSettle(*objItem);
    ASSERT_TRUE(PumpUntil(5s, [&] { return exportWindow.ExportGroupsCheck->Visible; }));
    if (!exportWindow.ExportGroupsCheck->Down) ClickAndSettle(*exportWindow.ExportGroupsCheck);
    const std::string written = Engine->Root + "exported.OBJ";
    Engine->Host.QueueFileDialogAnswer(written);
    ClickAndSettle(*exportWindow.OkButton);
    ASSERT_TRUE(PumpUntil(10s, [&] { return std::ifstream(written).good() && !exportWindow.IsOpen(); }))
        << "nothing written";
    Settle();
    {
        std::ifstream in(written);
        std::string line;
        std::vector<std::string> groups;
        while (std::getline(in, line))
            if (line.rfind("g ", 0) == 0) groups.push_back(line);
        EXPECT_EQ(groups, (std::vector<std::string>{"g body", "g head"}));
    }
    FromMenu("alt+f", w.FileMenu, "Export...");
    ASSERT_TRUE(PumpUntil(5s, [&] { return exportWindow.IsOpen(); }));
    EXPECT_EQ(
        std::string(exportWindow.FormatList->FirstChild ? Entry(exportWindow.FormatList, "OBJ File")->GetName() : ""),
        "OBJ File");
    EXPECT_EQ(exportWindow.FormatList->SelectedIndex, 1);
    Keys("Escape");
    ASSERT_TRUE(PumpUntil(5s, [&] { return !exportWindow.IsOpen(); }));

    // 5. File > General Options: the brightness gauge dragged darkens the interface at once
    // and Cancel keeps it; Undo Limit 100 and OK; the settings written hold both.
    KVX_OptionsWindow& options = *w.OptionsWindow;
    Settle();
    const double stripBefore = StripBrightness();
    FromMenu("alt+f", w.FileMenu, "General Options");
    ASSERT_TRUE(PumpUntil(5s, [&] { return options.IsOpen(); })) << "the options window did not open";
    Settle();
    TGui_Gauge& brightness = *options.BrightnessGauge->Gauge;
    Drag(OnNode(brightness, brightness.Width * 9 / 10, brightness.Height / 2),
         OnNode(brightness, brightness.Width * 3 / 10, brightness.Height / 2), 8);
    ASSERT_TRUE(PumpUntil(5s, [&] { return InterfaceBrightness < 0.6f; })) << InterfaceBrightness;
    const float dragged = InterfaceBrightness;
    Settle();
    EXPECT_LT(StripBrightness(), stripBefore * 0.9) << "the tool strip kept its colours";
    ClickAndSettle(*options.CancelButton);
    EXPECT_FALSE(options.IsOpen());
    EXPECT_FLOAT_EQ(InterfaceBrightness, dragged);
    FromMenu("alt+f", w.FileMenu, "General Options");
    ASSERT_TRUE(PumpUntil(5s, [&] { return options.IsOpen(); }));
    TypeInto(*options.UndoGauge->Gauge->EditField, "100");
    Keys("Return");
    ClickAndSettle(*options.OkButton);
    EXPECT_FALSE(options.IsOpen());
    EXPECT_EQ(Engine->App->UndoLimit, 100u);
    Engine->App->WriteSettings();
    {
        std::ifstream in(Engine->App->GetSettingsFilePath());
        std::string line, undo, shade;
        while (std::getline(in, line)) {
            if (line.find("UndoLimit") != std::string::npos) undo = line;
            if (line.find("InterfaceBrightness") != std::string::npos) shade = line;
        }
        char expected[32];
        std::snprintf(expected, sizeof expected, "%.2f", double(dragged));
        EXPECT_NE(undo.find("100"), std::string::npos) << undo;
        EXPECT_NE(shade.find(expected), std::string::npos) << shade << " for " << expected;
    }
}

} // namespace
