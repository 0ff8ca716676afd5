// When the launcher offers an update, what it asks the update server and how it reads the
// reply and compares versions.
#include "LauncherFixture.h"
#include "tests/support/NonRegularFiles.h"

#include <filesystem>

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

class UpdateCheck : public LauncherTest {
protected:
    // The reply served as it is, checked in update mode against current.ini's version.
    LauncherApp& CheckWith(const std::string& reply, const std::string& installed = "1.2.9.9")
    {
        fs::remove_all(Install);
        MakeInstallation(installed);
        Server.Serve("/SoftwareInterface/Version-Check-B.php", {Reply::Kind::Normal, reply});
        LauncherApp& app = NewApp({"DO_UPDATE", "MAIN_PATH", Install});
        app.RunLauncher();
        return app;
    }
};

} // namespace

TEST(WeeklyRule, AnOfferIsDueOnlyMoreThanAWeekAfterTheLast)
{
    const int64_t t = 1700000000;
    EXPECT_FALSE(UpdateOfferDue(t, t));
    EXPECT_FALSE(UpdateOfferDue(t + 604800, t));
    EXPECT_TRUE(UpdateOfferDue(t + 604801, t));
    // Never offered (no file): due.
    EXPECT_TRUE(UpdateOfferDue(t, 0));
}

TEST_F(UpdateCheck, TheOfferComesAWeekAfterTheLastAndIsRecordedWhateverTheAnswer)
{
    MakeInstallation();
    const int64_t last = 1700000000;
    const std::string timeFile = Config + "velvoraPrism/updateTime.ini";
    WriteText(Install + "Versions/updateServer.ini", "127.0.0.1:" + std::to_string(TestServer::RefusedPort()));
    struct Case {
        int64_t Now;
        BoxAnswer Answer;
        std::vector<std::string> Captions;
        std::string LastText;
    };
    const Case cases[] = {
        {last + 604800, BoxAnswer::Yes, {}, ""},
        {last + 604801,
         BoxAnswer::No,
         {"Check for updates...", "Check for updates..."},
         "You can check for updates at any time via the 'Help' menu"},
        // Yes, and the server cannot be reached: its box only, then the main program.
        {last + 604801,
         BoxAnswer::Yes,
         {"Check for updates...", "Error..."},
         "Connection failed. Please check your network connectivity and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Now - last);
        WriteText(timeFile, std::to_string(last) + "\n");
        Host.Clock = c.Now;
        Host.Boxes.clear();
        Host.Starts.clear();
        Host.Answers = {c.Answer};
        NewApp().RunLauncher();
        EXPECT_EQ(Host.Captions(), c.Captions);
        EXPECT_EQ(ReadText(timeFile), std::to_string(c.Captions.empty() ? last : c.Now) + "\n");
        EXPECT_EQ(Host.Starts.size(), 1u);
        if (!c.LastText.empty()) {
            EXPECT_EQ(Host.Boxes.back().Text, c.LastText);
        }
    }
    EXPECT_EQ(Host.Boxes[0].Text, "Would you like to check online for updates?\n\n( This is highly recommended )");
    EXPECT_EQ(Host.Boxes[0].Buttons, BoxButtons::YesNo);

    // No file, or one holding no number: the offer is due.
    for (const char* content : {"", "soon\n"}) {
        WriteText(timeFile, content);
        Host.Boxes.clear();
        Host.Answers = {BoxAnswer::No};
        NewApp().RunLauncher();
        EXPECT_EQ(Host.Captions().size(), 2u) << content;
    }
    // After the year 2038 the lower 32 bits are written as a signed number and read back.
    const int64_t late = (int64_t(1) << 31) + 1000;
    Host.Clock = late;
    Host.Answers = {BoxAnswer::No};
    NewApp().RunLauncher();
    EXPECT_EQ(ReadText(timeFile), "-2147482648\n");
    Host.Boxes.clear();
    NewApp().RunLauncher();
    EXPECT_EQ(App->LastCheckTime, late);
    EXPECT_TRUE(Host.Boxes.empty());
}

TEST_F(UpdateCheck, TheRequestAsksForTheVersionPageAsText)
{
    LauncherApp& app = CheckWith("VersionMajor=1\n");
    EXPECT_TRUE(app.HttpClient != nullptr);
    const std::vector<Request> requests = Server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Line, "GET /SoftwareInterface/Version-Check-B.php HTTP/1.0");
    EXPECT_TRUE(requests[0].Has("Accept: text/*"));
    EXPECT_TRUE(requests[0].Has("User-Agent: velvoraPrism"));
    EXPECT_TRUE(requests[0].Has("Host: " + Server.Address()));
}

TEST_F(UpdateCheck, TheReplyIsReadLineByLineAsItsKeysSay)
{
    struct Case {
        std::string Reply;
        LauncherVersion Version;
        std::string Server, Path;
    };
    const Case cases[] = {
        {"VersionMajor=1\nVersionMinor=3\nVersionRelease=0\nVersionBuild=2\n", {1, 3, 0, 2}, "", ""},
        // Any one character separates; a key alone reads 0; the later line wins.
        {"VersionMajor:4\nVersionMinor 5\nVersionBuild=9\nVersionBuild\n", {4, 5, 0, 0}, "", ""},
        // A tab splits a line; text after the digits is not read; signs are.
        {"VersionMajor=7\tVersionMinor=8xyz\nVersionRelease=-2\nVersionBuild= 12\n", {7, 8, -2, 12}, "", ""},
        // Carriage returns are trimmed from the texts and do not disturb the numbers.
        {"VersionMajor=2\r\nVersionDownloadServer=127.0.0.1\r\nVersionDownloadURLWin=/u.zip\r\n",
         {2, 0, 0, 0},
         "127.0.0.1",
         "/u.zip"},
        // Bytes above 127 are dropped: the key is whole again.
        {"Version\xc3\xa9Major=6\n", {6, 0, 0, 0}, "", ""},
        // A line of more than 9999 bytes goes on as the next line.
        {std::string(9999, 'x') + "VersionMajor=3\n", {3, 0, 0, 0}, "", ""},
        {std::string(10000, 'x') + "VersionMajor=3\n", {0, 0, 0, 0}, "", ""},
        // No keys, a zero byte, no last line end.
        {"Hello\n", {0, 0, 0, 0}, "", ""},
        {std::string("VersionMajor=1\0VersionMinor=2", 29), {1, 2, 0, 0}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply.substr(0, 60));
        LauncherApp& app = CheckWith(c.Reply, "9.0.0.0");
        EXPECT_EQ(app.AvailableVersion, c.Version);
        EXPECT_EQ(app.DownloadServer, c.Server);
        EXPECT_EQ(app.DownloadPath, c.Path);
        // Not newer than 9.0.0.0: up to date.
        EXPECT_EQ(Host.Captions().back(), "Message...");
    }
}

TEST_F(UpdateCheck, OnlyANewerVersionIsOffered)
{
    struct Case {
        const char* Installed;
        const char* Announced;
        bool Offered;
    };
    const Case cases[] = {
        {"1.2.9.9", "1.3.0.2", true},  // the minor component decides
        {"2.0.0.0", "1.9.9.9", false}, // the major one does
        {"1.3.0.2", "1.3.0.2", false}, // equal
        {"1.3.0.2", "1.3.0.3", true},  // the build decides
        {"", "0.0.0.0", false},        // nothing announced is never newer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Installed) + " against " + c.Announced);
        int v[4] = {};
        std::sscanf(c.Announced, "%d.%d.%d.%d", &v[0], &v[1], &v[2], &v[3]);
        Host.Boxes.clear();
        CheckWith("VersionMajor=" + std::to_string(v[0]) + "\nVersionMinor=" + std::to_string(v[1]) +
                      "\nVersionRelease=" + std::to_string(v[2]) + "\nVersionBuild=" + std::to_string(v[3]) + "\n",
                  c.Installed);
        ASSERT_EQ(Host.Boxes.size(), 1u);
        if (c.Offered) {
            EXPECT_EQ(Host.Boxes[0].Caption, "Download Update...");
            EXPECT_EQ(Host.Boxes[0].Buttons, BoxButtons::YesNo);
        } else {
            EXPECT_EQ(Host.Boxes[0].Caption, "Message...");
            EXPECT_EQ(Host.Boxes[0].Text, "The software is up-to-date");
        }
        EXPECT_TRUE(Host.Starts.empty());
    }
}

// The time of the offer is written only into a regular file: what else is under its name
// stays, a box names it, and the main program still starts.
TEST_F(UpdateCheck, AnUpdateTimeFileThatIsNoRegularFileIsNotReplaced)
{
    MakeInstallation();
    const std::string timeFile = Config + "velvoraPrism/updateTime.ini";
    for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
        SCOPED_TRACE(non_regular_files::KindName(kind));
        fs::remove(timeFile);
        if (!non_regular_files::Make(kind, timeFile)) continue; // a device node needs root
        Host.Boxes.clear();
        Host.Starts.clear();
        Host.Answers = {BoxAnswer::No};
        NewApp().RunLauncher();
        EXPECT_TRUE(non_regular_files::StillThere(kind, timeFile));
        ASSERT_FALSE(Host.Boxes.empty());
        EXPECT_EQ(Host.Boxes.back().Text, "The time of the update check was not written to " + timeFile + ": " +
                                              non_regular_files::Refusal(kind, timeFile) + ".");
        EXPECT_EQ(Host.Starts.size(), 1u);
        fs::remove_all(timeFile);
        fs::remove(non_regular_files::LinkTarget(timeFile));
    }
}

TEST_F(UpdateCheck, AServerThatGivesNoReplyIsReportedByWhatWentWrong)
{
    const std::string network =
        "A network error occured when trying to connect to the server (timeout?). Please try again.";
    const std::string other = "An error occured getting a response from the server (timeout? firewall?). Please "
                              "check you network settings and try again.";
    struct Case {
        Reply Served;
        std::string Text;
    };
    const Case cases[] = {
        {{Reply::Kind::CloseAtOnce, ""}, network},
        {{Reply::Kind::Normal, "Not here", 404}, other},
        // Cut short: the reply cannot be trusted to name the whole version.
        {{Reply::Kind::Announce, "VersionMajor=9\n", 200, 100}, network},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        fs::remove_all(Install);
        fs::remove(Config + "velvoraPrism/updateTime.ini");
        MakeInstallation();
        Server.Serve("/SoftwareInterface/Version-Check-B.php", c.Served);
        Host.Boxes.clear();
        Host.Starts.clear();
        Host.Answers = {BoxAnswer::Yes};
        // Normal mode: the box, then the main program as usual.
        LauncherApp& app = NewApp();
        app.RunLauncher();
        ASSERT_EQ(Host.Boxes.size(), 2u);
        EXPECT_EQ(Host.Boxes[1].Caption, "Error...");
        EXPECT_EQ(Host.Boxes[1].Text, c.Text);
        EXPECT_EQ(Host.Starts.size(), 1u);
        EXPECT_EQ(app.AvailableVersion, (LauncherVersion{0, 0, 0, 0}));
    }
}

TEST_F(UpdateCheck, AReplyThatDripsEndsAtTheDeadlineWhileTheToolkitKeepsItsTurnAndTheProgramStarts)
{
    MakeInstallation();
    // A whole, valid reply, one byte every 10 ms: each wait is short, the exchange is not.
    Server.Serve("/SoftwareInterface/Version-Check-B.php",
                 {Reply::Kind::Drip, "VersionMajor=1\nVersionMinor=3\nVersionRelease=0\nVersionBuild=2\n"
                                     "VersionDownloadServer=127.0.0.1\nVersionDownloadURLWin=/update.zip\n"});
    Host.Answers = {BoxAnswer::Yes};
    LauncherApp& app = NewApp();
    app.CheckDeadlineSeconds = 0.3;
    app.RunLauncher();
    EXPECT_EQ(Host.Captions(), (std::vector<std::string>{"Check for updates...", "Error..."}));
    EXPECT_EQ(Host.Boxes.back().Text, "The update server did not answer within 0.3 seconds. Please try again later.");
    // The box that asked had its turn to go while the server was waited for.
    EXPECT_GT(Host.Waits, 0);
    ASSERT_EQ(Host.Starts.size(), 1u);
    EXPECT_EQ(Host.Starts[0], std::vector<std::string>{Install + "Versions/v1.2.9.9/velvoraPrism-64"});
}
