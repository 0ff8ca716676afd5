#pragma once
// Starting other programs, always with an argument vector: no shell ever sees
// the arguments, so text in them cannot change what runs.
#include <string>
#include <vector>

#include <sys/types.h>

namespace platform {

// True while a process of that id exists (ours or anyone's).
bool ProcessIsRunning(pid_t pid);

// Starts argv[0] (searched in PATH when it has no '/') with the arguments
// argv[1..]. False when the program could not be started. With wait, waits
// for it and stores its exit status in *exitCode (128 + signal when killed,
// -1 when unknown); without, the child is reaped in the background.
bool StartProgram(const std::vector<std::string>& argv, bool wait = false, int* exitCode = nullptr);

// Starts argv as StartProgram does and waits at most timeoutMs for it to end. A child
// still running then is killed (by its id) and reaped: a hung program never hangs us.
enum class ProgramRun { NotStarted, Ended, TimedOut };
ProgramRun RunProgramWithin(const std::vector<std::string>& argv, int timeoutMs, int* exitCode);

// Opens the URL with the browser command, the URL passed as one argument.
// Refuses an empty URL and one starting with '-' (it would read as an option).
bool OpenURL(const std::string& url);
// Replaces the browser command (default {"xdg-open"}); empty restores the default.
void SetBrowserCommand(std::vector<std::string> cmd);

} // namespace platform
