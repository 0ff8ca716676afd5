#pragma once
// A window host for tests: a screen of the size the test chooses, and everything the null
// host records (placement, callbacks and idle slot, cursor and redraw requests). Installed
// for its lifetime; the built-in null host comes back afterwards.
//
// It also stands in for the engine window's viewport panels, gauges and edit fields: a
// test adds them, each gets an id of its own, and every request the engine makes of them
// is recorded in order.
//
// Map of this file:
//   viewport panels
//   gauges and edit fields
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "host/KVX_WindowHost.h"
#include "scene/KVX_Viewport.h"
#include "scene/KVX_ViewportManager.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

class ScriptedWindowHost : public KVX_NullWindowHost {
public:
    ScriptedWindowHost(int screenWidth, int screenHeight)
    {
        ScreenWidth = screenWidth;
        ScreenHeight = screenHeight;
        SetWindowHost(this);
    }
    ~ScriptedWindowHost() override { SetWindowHost(nullptr); }
    ScriptedWindowHost(const ScriptedWindowHost&) = delete;
    ScriptedWindowHost& operator=(const ScriptedWindowHost&) = delete;

    void PlaceWindow(int x, int y, int width, int height, const char* title) override
    {
        KVX_NullWindowHost::PlaceWindow(x, y, width, height, title);
        if (OnPlaceWindow) OnPlaceWindow();
    }

    // Runs after the window was placed (e.g. to throw as a failing window system would).
    std::function<void()> OnPlaceWindow;

    // ==== viewport panels ====
    struct Panel {
        uint32_t ID = 0;
        uint32_t ViewportID = 0;
        int32_t Width = 200;
        int32_t Height = 100;
    };
    // One panel per viewport of the viewport manager, in index order; their ids.
    std::vector<uint32_t> AddViewportPanels()
    {
        std::vector<uint32_t> ids;
        KVX_WorkerManager* managers = GetManagers();
        for (int i = 0; managers && managers->ViewportManager && i < KVX_ViewportManager::ViewportCount; ++i)
            if (KVX_Viewport* viewport = managers->ViewportManager->GetViewport(i))
                ids.push_back(AddViewportPanel(viewport->GetID()));
        return ids;
    }
    uint32_t AddViewportPanel(uint32_t viewportID)
    {
        Panels.push_back({NextWidgetID++, viewportID});
        return Panels.back().ID;
    }
    uint32_t GetViewportPanelViewport(uint32_t panelID) override
    {
        const Panel* panel = FindPanel(panelID);
        return panel ? panel->ViewportID : 0;
    }
    // The panel that shows the viewport manager's current viewport.
    uint32_t GetCurrentViewportPanel() override
    {
        KVX_WorkerManager* managers = GetManagers();
        KVX_Viewport* current =
            managers && managers->ViewportManager ? managers->ViewportManager->GetCurrentViewport() : nullptr;
        return current ? FindViewportPanel(current->GetID()) : 0;
    }
    uint32_t FindViewportPanel(uint32_t viewportID) override
    {
        for (const Panel& panel : Panels)
            if (viewportID && panel.ViewportID == viewportID) return panel.ID;
        return 0;
    }
    void FlashViewportPanel(uint32_t panelID) override { Record(PanelFlashes, panelID); }
    void FlashViewportPanelFrames(uint32_t panelID) override { Record(FrameFlashes, panelID); }
    void BringViewportPanelToFront(uint32_t panelID) override { Record(BroughtToFront, panelID); }
    void SendViewportPanelToBack(uint32_t panelID) override { Record(SentToBack, panelID); }
    uint32_t GetMaximizedPanel() override { return MaximizedPanel; }
    void SetMaximizedPanel(uint32_t panelID) override { MaximizedPanel = FindPanel(panelID) ? panelID : 0; }
    void ForgetMaximizedPanel() override
    {
        KVX_NullWindowHost::ForgetMaximizedPanel();
        MaximizedPanel = 0;
    }
    void CloseViewportPanelMenu(uint32_t panelID) override { Record(MenuCloses, panelID); }
    void RelayoutEngineWindow() override { ++Relayouts; }
    bool ViewportPanelPointToViewport(uint32_t panelID, int32_t x, int32_t y, float out[2]) override
    {
        const Panel* panel = FindPanel(panelID);
        if (!panel) return false;
        out[0] = static_cast<float>(x) * 2.0f / static_cast<float>(panel->Width) - 1.0f;
        out[1] = 1.0f - static_cast<float>(y) * 2.0f / static_cast<float>(panel->Height);
        return true;
    }
    Panel* FindPanel(uint32_t panelID)
    {
        for (Panel& panel : Panels)
            if (panel.ID == panelID) return &panel;
        return nullptr;
    }

    std::vector<Panel> Panels;
    uint32_t MaximizedPanel = 0;
    // Requests on known panels, in order.
    std::vector<uint32_t> PanelFlashes, FrameFlashes, BroughtToFront, SentToBack, MenuCloses;
    int Relayouts = 0;

    // ==== gauges and edit fields ====
    struct Gauge {
        KVX_GaugeInfo Info;
        std::string Text;
    };
    struct EditField {
        double Value = 0.0;
        std::string Text;
        float Colour[3] = {1.0f, 0.0f, 0.0f};
        double Min = -1e30, Max = 1e30;
    };
    uint32_t AddGauge(float min, float max, int32_t width)
    {
        Gauges[NextWidgetID] = {{min, max, width}, {}};
        return NextWidgetID++;
    }
    uint32_t AddEditField(double value, double min = -1e30, double max = 1e30)
    {
        EditField field;
        field.Value = value;
        field.Min = min;
        field.Max = max;
        EditFields[NextWidgetID] = field;
        return NextWidgetID++;
    }
    bool GetGauge(uint32_t gaugeID, KVX_GaugeInfo& out) override
    {
        auto it = Gauges.find(gaugeID);
        if (it == Gauges.end()) return false;
        out = it->second.Info;
        return true;
    }
    void SetGaugeRange(uint32_t gaugeID, float min, float max) override
    {
        if (auto it = Gauges.find(gaugeID); it != Gauges.end()) {
            it->second.Info.Min = min;
            it->second.Info.Max = max;
        }
    }
    void SetGaugeText(uint32_t gaugeID, const std::string& text) override
    {
        if (auto it = Gauges.find(gaugeID); it != Gauges.end()) it->second.Text = text;
    }
    bool GetEditFieldValue(uint32_t fieldID, double& value) override
    {
        auto it = EditFields.find(fieldID);
        if (it == EditFields.end()) return false;
        value = it->second.Value;
        return true;
    }
    void SetEditFieldValueAndText(uint32_t fieldID, double value, const std::string& text) override
    {
        auto it = EditFields.find(fieldID);
        if (it == EditFields.end()) return;
        EditField& field = it->second;
        field.Value = std::clamp(value, field.Min, field.Max);
        field.Text = field.Value == value ? text : std::to_string(field.Value);
    }
    void SetEditFieldTextColour(uint32_t fieldID, float r, float g, float b) override
    {
        if (auto it = EditFields.find(fieldID); it != EditFields.end()) {
            it->second.Colour[0] = r;
            it->second.Colour[1] = g;
            it->second.Colour[2] = b;
        }
    }
    uint32_t GetPressedWidget() override { return PressedWidget; }

    std::map<uint32_t, Gauge> Gauges;
    std::map<uint32_t, EditField> EditFields;
    uint32_t PressedWidget = 0; // a test holds a button on a widget by naming it here

private:
    void Record(std::vector<uint32_t>& requests, uint32_t panelID)
    {
        if (FindPanel(panelID)) requests.push_back(panelID);
    }

    // Far above the ids the engine's registry gives its objects.
    uint32_t NextWidgetID = 0x40000001u;
};
