#pragma once
// Puts a scripted host into the global message centre for one test and puts back what
// the test changed (host, hooks, error hook, quit function).
#include "foundation/ErrorReporting.h"
#include "foundation/TWEMSystem.h"
#include "tests/support/TWEMScriptedHost.h"

namespace foundation_test {

class ScriptedSystem {
public:
    ScriptedSystem()
    {
        TWEMSystem& system = WEMSystem();
        system.SetGuiThread();
        system.SetHost(&Host);
    }
    ~ScriptedSystem()
    {
        TWEMSystem& system = WEMSystem();
        system.SetHost(nullptr);
        system.BeforeDialogHook = nullptr;
        system.AfterDialogHook = nullptr;
        system.SetQuitFunction(nullptr);
        SetErrorHook(nullptr);
        SetFatalExitFunction(nullptr);
    }
    ScriptedSystem(const ScriptedSystem&) = delete;
    ScriptedSystem& operator=(const ScriptedSystem&) = delete;

    TWEMSystem& System() { return WEMSystem(); }

    TWEMScriptedHost Host;
};

} // namespace foundation_test
