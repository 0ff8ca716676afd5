#pragma once
// A shell host for tests: records every call in order ("SetActionPanelMode 11") and knows
// the command names it is given. Installed for its lifetime; the null host comes back
// afterwards.
#include "host/KVX_ShellHost.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

class ScriptedShellHost : public KVX_ShellHost {
public:
    ScriptedShellHost() { SetShellHost(this); }
    ~ScriptedShellHost() override { SetShellHost(nullptr); }
    ScriptedShellHost(const ScriptedShellHost&) = delete;
    ScriptedShellHost& operator=(const ScriptedShellHost&) = delete;

    void RestoreLayout() override { Record("RestoreLayout"); }
    void CreateMenuFrame() override { Record("CreateMenuFrame"); }
    void LayoutViewports() override { Record("LayoutViewports"); }
    void HighlightMessages() override { Record("HighlightMessages"); }
    void RefreshAll() override { Record("RefreshAll"); }
    void RefreshActionPanel() override { Record("RefreshActionPanel"); }
    void SetActionPanelMode(int mode) override { Record("SetActionPanelMode " + std::to_string(mode)); }
    void ShowMenuFrame() override { Record("ShowMenuFrame"); }
    void ToggleMenuFrame() override { Record("ToggleMenuFrame"); }
    void ShowCurrentToolMenu() override { Record("ShowCurrentToolMenu"); }
    void SelectSecondaryMenu(int menu) override { Record("SelectSecondaryMenu " + std::to_string(menu)); }
    bool ExecuteCommand(const std::string& name, int value) override
    {
        Record("ExecuteCommand " + name + " " + std::to_string(value));
        return KnownCommands.count(name) != 0;
    }
    void NewProject() override { Record("NewProject"); }

    std::vector<std::string> Calls;
    std::set<std::string> KnownCommands;
    // Runs after each call was recorded (e.g. to look at the engine while the shell acts).
    std::function<void(const std::string&)> OnCall;

private:
    void Record(const std::string& call)
    {
        Calls.push_back(call);
        if (OnCall) OnCall(call);
    }
};
