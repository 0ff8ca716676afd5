#pragma once
// The scene of the preset and hotkey tests: the headless engine with its command handlers
// and a recording shell, and three tools of the test's own: a paint brush with an option of
// every kind a preset keeps, a plain tool and a disabled one.
// Status lines ("> ") and warnings ("! ") are collected.
#include "brushes/KVX_PaintBrush_BaseV3.h"
#include "core/EventPump.h"
#include "core/KVX_Application.h"
#include "core/KVX_WorkerManager.h"
#include "foundation/EventQueue.h"
#include "foundation/TWEMSystem.h"
#include "foundation/WEMEvent.h"
#include "tests/support/ScriptedShellHost.h"
#include "tests/support/TestEngine.h"
#include "tools/KVX_Parameter.h"
#include "tools/KVX_Tool.h"
#include "tools/KVX_ToolManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Options: the brush's Size, Strength and Hardness, then "Softness" (slider 0.2-0.9), "Wet"
// (check box), "Axes" (three check boxes "Horizontal", "Vertical", "Depth"), "Pattern"
// (three choices), a heading and a button.
class PresetTestBrush : public KVX_PaintBrush_BaseV3 {
public:
    static constexpr int PatternCount = 3;

    explicit PresetTestBrush(const char* name)
    {
        SetName("%s", name);
        BehaviourFlags |= UsesCullingSettings;
    }

    void CreateParameters() override
    {
        KVX_PaintBrush_BaseV3::CreateParameters();
        AddSliderParameter("Softness", "", &Softness, 0.2f, 0.9f);
        AddCheckBoxParameter("Wet", "", &Wet);
        const KVX_CheckBoxSpec boxes[3] = {{"Horizontal", "", &AxisX}, {"Vertical", "", &AxisY}, {"Depth", "", &AxisZ}};
        AddCheckBoxGroup("Axes", "", boxes);
        AddChoiceParameter("Pattern", "", &PatternCallback, false);
        AddHeading("Heading", "");
        AddButtonParameter("Button", "", nullptr, 0);
    }

    // Answers the choice list's requests for the brush that owns the option.
    static bool PatternCallback(WEMEvent* event)
    {
        const KVX_Parameter* option = GetThingyAs<KVX_Parameter>(event->TargetObjectID);
        auto* brush = option ? dynamic_cast<PresetTestBrush*>(option->Owner) : nullptr;
        if (!brush) return false;
        switch (event->ID) {
        case KVX_Parameter::RequestSelected: event->IntParameter = brush->Pattern; return true;
        case KVX_Parameter::RequestCount: event->IntParameters[0] = PatternCount; return true;
        case KVX_Parameter::RequestChoose: brush->Pattern = event->IntParameter; return true;
        default: return false;
        }
    }

    float Softness = 0.5f;
    unsigned char Wet = 0;
    unsigned char AxisX = 0, AxisY = 0, AxisZ = 0;
    int32_t Pattern = 0;
};

// A tool that is no paint brush and asks for neither the angle fade nor a culling method.
class PresetTestTool : public KVX_Tool {
public:
    explicit PresetTestTool(const char* name) { SetName("%s", name); }
    void CreateParameters() override { AddCheckBoxParameter("Snap", "", &Snap); }
    unsigned char Snap = 0;
};

class PresetTestScene : public ::testing::Test {
protected:
    PresetTestScene()
    {
        ClearEventQueues();
        RegisterCommandHandlers();
        Tools().AddTool(&Brush, Tools().PaintTools);
        Tools().AddTool(&Plain, Tools().UtilityTools);
        Disabled.Disable();
        Tools().AddTool(&Disabled, Tools().TransformationTools);
        Lines().clear();
        Engine.Host.ClearLog();
        WEMSystem().SetStatusCallback([](const char* text) { Lines().push_back(std::string("> ") + text); });
        WEMSystem().SetWarningCallback([](const char* text) { Lines().push_back(std::string("! ") + text); });
    }

    ~PresetTestScene() override
    {
        WEMSystem().SetStatusCallback(nullptr);
        WEMSystem().SetWarningCallback(nullptr);
        ClearEventQueues();
        // The tools of the test die before the manager.
        Tools().CurrentTool = Tools().PreviousTool = Tools().LastNonNavigatorTool = nullptr;
        Tools().ToolsByName.erase(Brush.GetName());
        Tools().ToolsByName.erase(Plain.GetName());
        Tools().ToolsByName.erase(Disabled.GetName());
        Tools().PaintTools->Remove(&Brush);
        Tools().UtilityTools->Remove(&Plain);
        Tools().TransformationTools->Remove(&Disabled);
        while (Tools().RecentTools.Remove(&Brush) || Tools().RecentTools.Remove(&Plain)) {
        }
    }

    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines())
            if (line.rfind("! ", 0) == 0) out.push_back(line.substr(2));
        return out;
    }
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> out;
        for (const TWEMBoxRequest& box : Engine.Host.GetLog().Boxes) out.push_back(box.Text);
        return out;
    }

    KVX_WorkerManager& M() { return *Engine.Managers; }
    KVX_ToolManager& Tools() { return *Engine.Managers->ToolManager; }
    void Use(KVX_Tool& tool) { Tools().SetCurrentTool(nullptr, &tool); }

    TestEngine Engine;
    ScriptedShellHost Shell;
    PresetTestBrush Brush{"Preset Test Brush"};
    PresetTestTool Plain{"Preset Test Tool"};
    PresetTestTool Disabled{"Disabled Test Tool"};
};
