#pragma once
// The engine start and the process-wide hooks it installs. The engine has no loop of its
// own: the windowing start-up calls StartEngine once, after that it lives on the GUI thread
// through the engine window's callbacks until KVX_Application::RequestExit ends the process.
// The application's reset, idle and quit operations are in core/KVX_ApplicationRun.cpp.
class KVX_Application;

// The whole engine start; false only when the screen is too small (nothing is made then).
bool StartEngine(const char* productName);
// Creates the registry and the GUI under the start guard; an exception ends the process
// with exit code -1 after one box.
void RunEngine(KVX_Application* app);
// Creates and activates the engine GUI and prepares the start project path.
void CreateGuiAndStart(KVX_Application* app);

// "<product>_RUNNING" is held for the rest of the process; when another instance holds it
// the user is told and the process ends with exit code 0.
void ClaimSingleInstanceMutex(const char* productName);
// At least 800 x 600 pixels; sets EngineWindowWidth and EngineWindowHeight.
bool CheckScreenSize();
// Installed around every box: the engine window's idle work pauses while a box is up.
void OnBeforeModalBox();
void OnAfterModalBox();
// The error hook of ThrowError: OK (true) skips past the error, Cancel ends the program.
bool InternalErrorPrompt(const char* text);

// Tests only: frees what the start made (registry, GUI, application, texture registry,
// paging store, overlay painter, tables, hooks, the instance lock). The real quit leaves
// the registry and the GUI to the process end.
void ShutdownEngineForTests();
