#include "platform/Process.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <mutex>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

bool ProcessIsRunning(pid_t pid)
{
    if (pid <= 0) return false;
    return kill(pid, 0) == 0 || errno == EPERM;
}

namespace {

std::mutex g_browserMutex;
std::vector<std::string> g_browserCommand{"xdg-open"};

bool WaitForChild(pid_t pid, int* status)
{
    for (;;) {
        if (waitpid(pid, status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

int ExitCodeOf(int status)
{
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool HasNul(const std::string& s)
{
    return s.find('\0') != std::string::npos;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Where the exec would find the program, as posix_spawnp searches. Some environments
// (user-mode emulators among them) run the spawn as a plain fork, and a failed exec in the
// child is then never reported back: a missing program is caught here first.
bool ProgramExists(const std::string& name)
{
    if (name.find('/') != std::string::npos) return IsExecutableFile(name);
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (IsExecutableFile((dir.empty() ? std::string(".") : dir) + "/" + name)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

// Spawns argv with default signal handling; false when it could not be started.
bool SpawnProgram(const std::vector<std::string>& argv, pid_t& pid)
{
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) {
        if (HasNul(a)) return false; // would be cut short silently
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    if (!ProgramExists(argv[0])) return false;

    // The child starts with no blocked signals and default handlers, whatever
    // this process has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // glibc's posix_spawnp reports a failed exec (a missing program) as its result.
    pid = -1;
    const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}

} // namespace

bool StartProgram(const std::vector<std::string>& argv, bool wait, int* exitCode)
{
    pid_t pid = -1;
    if (!SpawnProgram(argv, pid)) return false;

    if (wait) {
        int status = 0;
        // It did start; with SIGCHLD ignored the status is gone and reads -1.
        bool reaped = WaitForChild(pid, &status);
        if (exitCode) *exitCode = reaped ? ExitCodeOf(status) : -1;
        return true;
    }
    try {
        std::thread([pid] {
            int status = 0;
            WaitForChild(pid, &status);
        }).detach();
    } catch (...) {
        // No reaper thread: the child stays a zombie until this process ends, nothing worse.
    }
    return true;
}

ProgramRun RunProgramWithin(const std::vector<std::string>& argv, int timeoutMs, int* exitCode)
{
    if (exitCode) *exitCode = -1;
    pid_t pid = -1;
    if (!SpawnProgram(argv, pid)) return ProgramRun::NotStarted;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            if (exitCode) *exitCode = ExitCodeOf(status);
            return ProgramRun::Ended;
        }
        if (done < 0 && errno != EINTR) return ProgramRun::Ended; // reaped elsewhere: status unknown
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    WaitForChild(pid, &status);
    return ProgramRun::TimedOut;
}

bool OpenURL(const std::string& url)
{
    if (url.empty() || url[0] == '-' || HasNul(url)) return false;
    std::vector<std::string> argv;
    {
        std::lock_guard<std::mutex> lock(g_browserMutex);
        argv = g_browserCommand;
    }
    argv.push_back(url);
    return StartProgram(argv);
}

void SetBrowserCommand(std::vector<std::string> cmd)
{
    std::lock_guard<std::mutex> lock(g_browserMutex);
    g_browserCommand = cmd.empty() ? std::vector<std::string>{"xdg-open"} : std::move(cmd);
}

} // namespace platform
