/*
 * Gives each test a private installation and environment, and stands in for the system around the
 * launcher. SetUp builds the folders and redirects the environment, a test then fills in the
 * installation and the server's replies, and NewApp joins an application to the scripted host.
 * What the launcher does through that host ends up in the host's lists, which the test reads
 * afterwards. TearDown puts the environment and the working folder back before it deletes
 * anything.
 */
#include "LauncherFixture.h"

#include "platform/TempFiles.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace launcher_test {

namespace {

const char* const Variables[] = {"HOME", "XDG_CONFIG_HOME", "TMPDIR", "XDG_RUNTIME_DIR"};

} // namespace

// ==== the scripted host ====

BoxAnswer ScriptedHost::ShowBox(const std::string& text, const std::string& caption, BoxButtons buttons, BoxIcon)
{
    // Recorded before it is answered, so a box beyond the script still shows up in the test's
    // list.
    Boxes.push_back({text, caption, buttons});
    if (!Answers.empty()) {
        const BoxAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    // A box the script does not cover is declined where its buttons allow it, which lets a loop
    // that asks until Cancel come to an end.
    switch (buttons) {
    case BoxButtons::Ok: return BoxAnswer::Ok;
    case BoxButtons::YesNo: return BoxAnswer::No;
    default: return BoxAnswer::Cancel;
    }
}

bool ScriptedHost::StartProgram(const std::vector<std::string>& argv)
{
    Starts.push_back(argv);
    return StartsSucceed;
}

bool ScriptedHost::OpenUpdateWindow(LauncherApp&)
{
    ++WindowsOpened;
    return true;
}

void ScriptedHost::SetProgress(int percent)
{
    Progress.push_back(percent);
    // The callback runs after the value is stored, so it already finds this percentage in
    // Progress.
    if (OnProgress) OnProgress(percent);
}

std::vector<std::string> ScriptedHost::Captions() const
{
    std::vector<std::string> captions;
    for (const BoxSeen& box : Boxes) captions.push_back(box.Caption);
    return captions;
}

bool ScriptedHost::SawText(const std::string& text) const
{
    for (const BoxSeen& box : Boxes)
        if (box.Text == text) return true;
    return false;
}

// ==== files ====

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text, unsigned mode)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // Set explicitly because the umask narrows the mode of a new file and an overwritten file
    // keeps its old one. The stream above is a temporary, already closed here.
    chmod(path.c_str(), mode);
}

// ==== the fixture ====

void LauncherTest::SetUp()
{
    ASSERT_GT(Server.Port(), 0) << "the test server did not start";
    // This must come before TMPDIR is changed below, since temp_directory_path reads it. mkdtemp
    // then replaces the X characters in place, hence the writable string.
    std::string pattern = (fs::temp_directory_path() / "vp-launcher-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Root = pattern + "/";
    Install = Root + "inst/";
    Config = Root + "home/.config/";
    Temp = Root + "tmp/";
    Outside = Root + "outside/";
    for (const std::string& folder : {Install, Config, Temp, Outside, Root + "run/"}) fs::create_directories(folder);
    // Replacing the permissions gives exactly 0700 whatever the umask was.
    fs::permissions(Root + "run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(Temp, fs::perms::owner_all, fs::perm_options::replace);
    // A variable that was not set gets no entry, which tells TearDown to unset it rather than
    // leave it empty.
    for (const char* name : Variables)
        if (const char* value = std::getenv(name)) SavedEnvironment[name] = value;
    setenv("HOME", (Root + "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    setenv("TMPDIR", Temp.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (Root + "run").c_str(), 1);
    Host.Executable = Install + "velvoraPrism-Launcher";
    // The launcher makes the installation its working folder.
    WorkingFolder = fs::current_path();
}

void LauncherTest::TearDown()
{
    // The application is destroyed while its folders and variables are still in place.
    App.reset();
    std::error_code error;
    // Left before the folders are removed: a process whose working folder is deleted can no longer
    // ask for its path, as the next SetUp does.
    fs::current_path(WorkingFolder, error);
    for (const char* name : Variables) {
        auto saved = SavedEnvironment.find(name);
        if (saved != SavedEnvironment.end()) setenv(name, saved->second.c_str(), 1);
        else unsetenv(name);
    }
    if (!HasFailure()) fs::remove_all(Root, error);
    else std::cerr << "the test's folders are kept in " << Root << "\n";
}

// The two parameters are independent, so the caller keeps them in step: an ini of "1.2.x.9" goes
// with the folder v1.2.0.0.
void LauncherTest::MakeInstallation(const std::string& currentIni, const std::string& version)
{
    WriteText(Install + "velvoraPrism-Launcher", "#!/bin/sh\n# the launcher\n", 0755);
    WriteText(Install + "Data/Graphics.dat", "old pictures");
    WriteText(Install + "Versions/current.ini", currentIni);
    WriteText(Install + "Versions/updateServer.ini", Server.Address() + "\n");
    for (const char* bits : {"64", "32"})
        WriteText(Install + "Versions/" + version + "/velvoraPrism-" + bits,
                  "#!/bin/sh\n# " + version + " " + bits + "\n", 0755);
}

LauncherApp& LauncherTest::NewApp(std::vector<std::string> arguments)
{
    // This destroys the application of the previous call, so a reference returned earlier must not
    // be used after it.
    App = std::make_unique<LauncherApp>();
    App->SetHost(&Host);
    // The program's own path takes index 0, as in argv, and the test's arguments begin at 1.
    arguments.insert(arguments.begin(), Host.Executable);
    App->Arguments = arguments;
    App->CheckTimeoutSeconds = 20;
    App->DownloadTimeoutSeconds = 20;
    return *App;
}

void LauncherTest::OfferedRecently()
{
    // One hour before the scripted clock, not the real one: 1700000000 gives 1699996400.
    WriteText(Config + "velvoraPrism/updateTime.ini", std::to_string(Host.Clock - 3600) + "\n");
}

std::vector<ZipItem> LauncherTest::NewVersionItems()
{
    return {{"Versions/v1.3.0.2/velvoraPrism-64", "#!/bin/sh\n# v1.3.0.2 64\n"},
            {"Versions/v1.3.0.2/velvoraPrism-32", "#!/bin/sh\n# v1.3.0.2 32\n"}};
}

void LauncherTest::ServeUpdate(const std::vector<ZipItem>& items, const std::string& extraReplyLines)
{
    Server.Serve("/SoftwareInterface/Version-Check-B.php",
                 {Reply::Kind::Normal, "VersionMajor=1\nVersionMinor=3\nVersionRelease=0\nVersionBuild=2\n"
                                       "VersionDownloadServer=127.0.0.1\nVersionDownloadURLWin=/update.zip\n" +
                                           extraReplyLines});
    // An empty list stands for the default items, so it does not produce an empty archive.
    Server.Serve("/update.zip", {Reply::Kind::Normal, MakeZip(items.empty() ? NewVersionItems() : items)});
}

bool LauncherTest::RunUpdateModeToWindow(const std::vector<std::string>& extraArguments)
{
    std::vector<std::string> arguments = {"DO_UPDATE", "MAIN_PATH", "\"" + Install + "\""};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    LauncherApp& app = NewApp(arguments);
    // Replaces answers left from before. Just one box gets Yes, and further ones fall back to the
    // defaults.
    Host.Answers = {BoxAnswer::Yes};
    // Compared as a difference because the host's count runs on through the whole test.
    const int opened = Host.WindowsOpened;
    return app.RunLauncher() == LauncherApp::FlowEnd::RunWindow && Host.WindowsOpened == opened + 1;
}

std::vector<std::string> LauncherTest::LeftInTemp() const
{
    std::vector<std::string> left;
    std::error_code error;
    const std::string folder = platform::UserTempFolder();
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("velvoraPrism-update-", 0) == 0 || name.rfind("vp-zip-", 0) == 0) left.push_back(name);
    }
    return left;
}

int LauncherTest::InChild(const std::function<int()>& body)
{
    // An old record is removed first: a child killed before it writes then leaves no file, and the
    // host's lists come back empty.
    const std::string record = Root + "child-host";
    std::remove(record.c_str());
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int code = body();
        // What the parent reads back: a kind letter, a length and the bytes, per item.
        std::ofstream out(record, std::ios::binary);
        // The length lets a text hold line breaks: caption "Error" with text "Hi" is written as
        // b8, a line break, then the 8 bytes of both and the break between them.
        auto put = [&](char kind, const std::string& text) { out << kind << text.size() << '\n' << text; };
        for (const BoxSeen& box : Host.Boxes) put('b', box.Caption + '\n' + box.Text);
        for (const std::string& line : Host.Log) put('l', line);
        // Only the program's path is passed back, not its arguments.
        for (const std::vector<std::string>& start : Host.Starts) put('s', start.empty() ? "" : start[0]);
        // Closed by hand because _exit would drop whatever the stream still buffers.
        out.close();
        // No destructor of the parent's objects runs here (the test server's thread is the
        // parent's).
        _exit(code);
    }
    int status = -1;
    // A result of -1 means that the fork or the wait failed. Otherwise the caller gets the raw
    // status, to be taken apart with WIFEXITED and its relatives.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    Host.Boxes.clear();
    Host.Log.clear();
    Host.Starts.clear();
    std::ifstream in(record, std::ios::binary);
    char kind = 0;
    size_t length = 0;
    // The last get consumes the line break after the length, which would otherwise become the
    // first byte of the text.
    while (in.get(kind) && in >> length && in.get()) {
        std::string text(length, '\0');
        in.read(text.data(), std::streamsize(length));
        if (kind == 'b') {
            // Cut at the first line break, so a caption must not contain one, while the text may.
            // The buttons are not in the record and read as Ok.
            const size_t cut = text.find('\n');
            Host.Boxes.push_back({text.substr(cut + 1), text.substr(0, cut)});
        } else if (kind == 'l') {
            Host.Log.push_back(text);
        } else {
            Host.Starts.push_back({text});
        }
    }
    return status;
}

} // namespace launcher_test
