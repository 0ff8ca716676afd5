// The download of an accepted update and its installation: what is asked of the server,
// what the log and the status line say, and that nothing the archive or the reply brings
// can leave the installation broken, half replaced or written outside its folder.
#include "LauncherFixture.h"

#include "launcher/HttpSession.h"
#include "launcher/Sha256.h"
#include "platform/KeyStates.h"
#include "tests/support/NonRegularFiles.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

namespace fs = std::filesystem;
using namespace launcher_test;

namespace {

// The launcher's texts are compared here word for word, whole or as the start of a box's text, so
// a change of wording in the launcher has to be made here as well.
const std::string CompleteText = "Update Complete!\n\nPlease exit and relaunch the software to run the latest version.";
const std::string Separator = "______________________________________________________\n";
const std::string Corrupted = "Error: Downloaded file has been corrupted or interrupted. Please try again later";
const std::string DownloadFailed = "An error occured downloading the update. Please try again later";
const std::string UnzipFailed = "An error occured unzipping the downloaded update file";

// The items with a stored padding entry that makes the archive's size even, so that its
// first half is exactly 50% of it; the archive's bytes.
std::string EvenSized(std::vector<ZipItem>& items)
{
    // The caller's own list is extended, not a copy, so a test can check or serve the same items
    // that went into the returned archive. With an odd size, say 101 bytes, the first half would
    // be 50 bytes or 49.5%, and a hook that waits for exactly 50 might not fire.
    items.push_back({"Data/Padding.bin", std::string(300000, 'p'), false});
    std::string archive = MakeZip(items);
    if (archive.size() % 2) {
        // The entry is stored, not compressed, so one more byte of data makes the archive exactly
        // one byte longer and turns an odd size even. In a compressed entry the change in size
        // could not be foretold.
        items.back().Data += 'p';
        archive = MakeZip(items);
    }
    return archive;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    // Whole lines are compared; a line that merely contains the text does not count.
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class UpdateInstall : public LauncherTest {
protected:
    void SetUp() override
    {
        LauncherTest::SetUp();
        Reinstall();
    }

    // The old version's installation, with the folder of an older layout.
    void Reinstall()
    {
        // Whatever an earlier run left in the folder goes first, staging folder and journal
        // included, so a test can call this between its cases and start each from the same files.
        fs::remove_all(Install);
        MakeInstallation();
        // A successful update removes this folder and a failed one must keep it, so it also shows
        // in the snapshots whether the clean-up came too early.
        WriteText(Install + "Versions/Current/old.txt", "the older layout");
    }

    // The archive's bytes as the server should send them, reached from update mode.
    bool Update(const Reply& archive, const std::string& extraReplyLines = "")
    {
        // ServeUpdate provides an archive of its own, so the reply under test has to be registered
        // after it to take its place.
        ServeUpdate({}, extraReplyLines);
        Server.Serve("/update.zip", archive);
        if (!RunUpdateModeToWindow()) {
            // The ASSERT macros need a function that returns void. The failure is recorded here
            // because many callers expect false: without it, a window that did not open would pass
            // for a refused update.
            ADD_FAILURE() << "the update window did not open";
            return false;
        }
        // Boxes shown on the way to the window are dropped, so the tests count just those of the
        // download and the installation.
        Host.Boxes.clear();
        return App->DownloadAndInstall();
    }

    // What a failed update must leave: the installation as it was, nothing outside it, no
    // staging folder and no update file in the temporary folder.
    void ExpectUntouched(const std::map<std::string, std::string>& before)
    {
        // Paths and contents are compared in both directions: a file that was added, such as one
        // left in a staging folder, fails this as much as one that was lost or changed.
        EXPECT_EQ(Snapshot(Install), before);
        // The folder must be empty, so a test that puts a file of its own there cannot use this
        // helper and checks that file itself.
        EXPECT_TRUE(Snapshot(Outside).empty());
        // The hostile archives carry entries such as ../x, and a file x directly under Root would
        // show that one of them got out.
        EXPECT_FALSE(fs::exists(Root + "x"));
        EXPECT_TRUE(LeftInTemp().empty());
    }
};

} // namespace

// The whole way of a good update: the digest in the reply, a transfer in two halves, the log, the
// files with their permissions, and then a fresh launcher that has to find the new build from what
// is on the disk.
TEST_F(UpdateInstall, AnAcceptedUpdateIsDownloadedInstalledAndReported)
{
    // A file inside folders that do not exist yet, files that replace others, a new folder.
    std::vector<ZipItem> items = NewVersionItems();
    items.push_back({"BrushShapes/02-New/Shape.png", "shape bytes"});
    items.push_back({"Data/Graphics.dat", "new pictures", false});
    items.push_back({"Data/Empty/", ""});
    items.push_back({"velvoraPrism-Launcher", "#!/bin/sh\n# the new launcher\n"});
    // Large enough to arrive in pieces; half of it is held back until the status line says 50%.
    const std::string archive = EvenSized(items);
    // The digest is taken over the very bytes that are served below. EvenSized has already added
    // its padding to the items, so they describe the same content.
    ServeUpdate(
        items, "VersionDownloadSHA256=" + [&] {
            Sha256 digest;
            digest.Update(archive.data(), archive.size());
            std::string hex = digest.HexDigest();
            // HexDigest gives lower case. Upper case here, and the carriage return at the end of
            // the line, make sure that the launcher accepts a digest written in either case and
            // with either line end.
            std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);
            return hex;
        }() + "\r\n");
    // Registered after ServeUpdate, to replace its plain reply for the same path.
    Server.Serve("/update.zip", {Reply::Kind::StallAtHalf, archive});
    ASSERT_TRUE(RunUpdateModeToWindow());
    // The second half is sent once 50% has been reported. A launcher that reported progress only
    // at the end would not get the rest of the archive, so the test proves that the status line
    // moves during the transfer.
    Host.OnProgress = [&](int percent) {
        if (percent == 50) Server.Release();
    };
    Host.Boxes.clear();
    Host.Log.clear();
    EXPECT_TRUE(App->DownloadAndInstall());
    EXPECT_TRUE(Host.Boxes.empty());

    // The request: no "Accept" from the check before it.
    const std::vector<Request> requests = Server.Requests();
    // The first request is the version check and the second the archive; a further one would mean
    // a retry or a needless question to the server.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Line, "GET /update.zip HTTP/1.0");
    EXPECT_TRUE(requests[1].Has("Content-type: application/octet-stream"));
    EXPECT_TRUE(requests[1].Has("Content-disposition: attachment; filename=Test.zip"));
    EXPECT_TRUE(requests[1].Has("User-Agent: velvoraPrism"));
    EXPECT_FALSE(requests[1].HasName("Accept"));

    // The log and the status line, the window hidden while the archive arrives.
    const std::vector<std::string> head(Host.Log.begin(), Host.Log.begin() + 11);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "Launcher Version: v1.0.2.0", "velvoraPrism Version: v1.2.9.9", "Updating to Version: v1.3.0.2",
                        Separator, "Hold the ESC key to abort the download.", "Connecting to server...",
                        "Downloading update...", "Download Complete", "Success!", "Decompressing files...",
                        Install + "Versions/v1.3.0.2/velvoraPrism-64"}));
    EXPECT_TRUE(Contains(Host.Log, Install + "BrushShapes/02-New/Shape.png"));
    ASSERT_GE(Host.Log.size(), 2u);
    EXPECT_EQ(Host.Log[Host.Log.size() - 2], Separator);
    EXPECT_EQ(Host.Log.back(), CompleteText);
    EXPECT_NE(std::find(Host.Progress.begin(), Host.Progress.end(), 50), Host.Progress.end());
    EXPECT_EQ(Host.Progress.back(), 100);
    EXPECT_EQ(Host.WindowShown, (std::vector<bool>{false, true}));

    // The files: the new build, the replaced ones, current.ini last, the older layout gone.
    EXPECT_EQ(ReadText(Install + "Versions/v1.3.0.2/velvoraPrism-64"), items[0].Data);
    EXPECT_EQ(ReadText(Install + "Data/Graphics.dat"), "new pictures");
    EXPECT_EQ(ReadText(Install + "BrushShapes/02-New/Shape.png"), "shape bytes");
    EXPECT_TRUE(fs::is_directory(Install + "Data/Empty"));
    EXPECT_EQ(ReadText(Install + "Versions/current.ini"), "1.3.0.2");
    EXPECT_FALSE(fs::exists(Install + "Versions/Current"));
    // The version that was replaced stays beside the new one; of the older builds just the Current
    // folder is removed.
    EXPECT_TRUE(fs::exists(Install + "Versions/v1.2.9.9/velvoraPrism-64"));
    EXPECT_FALSE(fs::exists(App->StagingFolder()));
    EXPECT_TRUE(LeftInTemp().empty());
    // The permission bits are ours, not the archive's.
    EXPECT_EQ(fs::status(Install + "Versions/v1.3.0.2/velvoraPrism-64").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(Install + "velvoraPrism-Launcher").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(Install + "Data/Graphics.dat").permissions(), fs::perms(0644));

    // The next start within the week asks nothing and starts the new build.
    Host.Starts.clear();
    Host.Boxes.clear();
    // A new launcher object carries over nothing from the one that installed, so the build it
    // starts has to come from the files on the disk.
    NewApp().RunLauncher();
    EXPECT_TRUE(Host.Boxes.empty());
    ASSERT_EQ(Host.Starts.size(), 1u);
    EXPECT_EQ(Host.Starts[0], std::vector<std::string>{Install + "Versions/v1.3.0.2/velvoraPrism-64"});
}

// Transfers that end short, announce an unusable length or do not begin. They all end in the same
// error box, and the last log lines tell them apart.
TEST_F(UpdateInstall, ADownloadThatDoesNotArriveWholeInstallsNothing)
{
    const std::string archive = MakeZip(NewVersionItems());
    const std::string networkError =
        "Error: A network error occured when trying to connect to the server (timeout?). Please try again.";
    struct Case {
        const char* Name;
        Reply Served;
        std::vector<std::string> Lines; // the log's last lines
    };
    // The fourth field of a reply is the length it announces: 600 bytes sent under an announced
    // 1000 give "Size 600/1000". Without a length even a whole archive is refused, since nothing
    // shows that it is whole. The cap's case shifts a 64-bit value, because 5 << 30 is 5368709120
    // and does not fit a 32-bit int.
    const Case cases[] = {
        {"short",
         {Reply::Kind::Announce, std::string(600, 'z'), 200, 1000},
         {"Size 600/1000", "Error code 1", Corrupted}},
        {"no length", {Reply::Kind::NoLength, archive}, {"Download Complete", "Size 0/-1", "Error code 0", Corrupted}},
        {"length 0",
         {Reply::Kind::Announce, "", 200, 0},
         {"Downloading update...", "Error: download size appears to be 0"}},
        {"above the cap",
         {Reply::Kind::Announce, archive, 200, int64_t(5) << 30},
         {"Downloading update...", "Error: The update announces 5368709120 bytes, more than an update may have."}},
        {"closed at once", {Reply::Kind::CloseAtOnce, ""}, {"Connecting to server...", networkError}},
        {"not found",
         {Reply::Kind::Normal, "", 404},
         {"Error: An error occured getting a response from the server (timeout? firewall?). Please check you "
          "network settings and try again."}},
    };
    // One snapshot serves the whole loop: no case reinstalls, so damage done by one would also
    // show in those after it.
    const auto before = Snapshot(Install);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Host.Log.clear();
        EXPECT_FALSE(Update(c.Served));
        ASSERT_GE(Host.Log.size(), c.Lines.size());
        EXPECT_EQ(std::vector<std::string>(Host.Log.end() - long(c.Lines.size()), Host.Log.end()), c.Lines);
        EXPECT_EQ(Host.Captions(), std::vector<std::string>{"Error..."});
        EXPECT_TRUE(Host.SawText(DownloadFailed));
        ExpectUntouched(before);
    }

    // A refused port on the download server.
    Host.Log.clear();
    const int refused = TestServer::RefusedPort();
    // The list names the test server, which answers the version check, and localhost at a port
    // that refuses. The reply then sends the download to localhost, so the check succeeds and the
    // connection for the archive fails.
    WriteText(Install + "Versions/updateServer.ini",
              Server.Address() + "\nlocalhost:" + std::to_string(refused) + "\n");
    // The server list just written is part of the installation, so the earlier snapshot would no
    // longer match.
    const auto withList = Snapshot(Install);
    EXPECT_FALSE(Update({Reply::Kind::Normal, archive}, "VersionDownloadServer=localhost\n"));
    EXPECT_EQ(Host.Log.back(), "Error: Connection failed. Please check your network connectivity and try again.");
    ExpectUntouched(withList);
}

TEST_F(UpdateInstall, EscapeHeldDuringTheTransferStopsIt)
{
    platform::ScriptedKeyStates keys;
    // The launcher now reads its keys through a pointer to a local object, so the source has to be
    // set back to nullptr before the test ends.
    platform::SetKeyStateSource(&keys);
    const auto before = Snapshot(Install);
    std::vector<ZipItem> items = NewVersionItems();
    const std::string archive = EvenSized(items);
    // The server stalls at half; Escape is pressed while it does.
    Host.OnProgress = [&](int percent) {
        // At 50% the server holds the rest back, so the transfer cannot finish before the key is
        // seen, and the byte count logged below is exactly half.
        if (percent == 50) keys.Press(platform::Key::Escape);
    };
    EXPECT_FALSE(Update({Reply::Kind::StallAtHalf, archive}));
    platform::SetKeyStateSource(nullptr);
    // The last three lines are the size, the code and the message. An archive of 300800 bytes
    // would give "Size 150400/300800".
    EXPECT_EQ(Host.Log[Host.Log.size() - 3],
              "Size " + std::to_string(archive.size() / 2) + "/" + std::to_string(archive.size()));
    EXPECT_EQ(Host.Log[Host.Log.size() - 2], "Error code 7");
    EXPECT_EQ(Host.Log.back(), Corrupted);
    // The second half is let go after the launcher has given up, so the end of the transfer cannot
    // be what stopped it.
    Server.Release();
    ExpectUntouched(before);
}

// Three ways to end a download early: its deadline, a cancel and the Escape key. The deadline and
// the key count as failures and show a box; a cancel shows none and may start the old version.
TEST_F(UpdateInstall, ADownloadPastItsDeadlineOrCancelledOrStoppedChangesNothing)
{
    std::vector<ZipItem> items = NewVersionItems();
    const std::string archive = EvenSized(items);
    const std::string cancelled = "The download was cancelled: nothing was changed.";
    const std::string old = Install + "Versions/v1.2.9.9/velvoraPrism-64";
    platform::ScriptedKeyStates keys;
    platform::SetKeyStateSource(&keys);
    struct Case {
        const char* Name;
        Reply Served;
        // The user's act, once the server has held its reply this many times in all.
        enum { None, Cancel, Escape } Act;
        // The server's count runs on from case to case: 0 for the dripping reply, which needs no
        // act, then 1 to 4. A new held case takes the next number and shifts those after it. With
        // a number too high the act would not happen, and the deadline would end the download
        // instead.
        int AfterHolds;
        // Whether update mode is run with START_ON_CANCEL, which makes a cancel start the
        // installed version.
        bool StartOnCancel;
        std::string LogLine;
        bool ErrorBox;
    };
    const Case cases[] = {
        {"a reply that drips past the deadline",
         {Reply::Kind::Drip, MakeZip(NewVersionItems()), 200, 0, 5},
         Case::None,
         0,
         true,
         "Error: The download did not end within the 1.5 seconds it may take.",
         true},
        {"cancelled while the server holds its reply, the program started for",
         {Reply::Kind::HoldThenNormal, archive},
         Case::Cancel,
         1,
         true,
         cancelled,
         false},
        {"cancelled while the server holds its reply, from the program's Help",
         {Reply::Kind::HoldThenNormal, archive},
         Case::Cancel,
         2,
         false,
         cancelled,
         false},
        {"cancelled while the archive arrives",
         {Reply::Kind::StallAtHalf, archive},
         Case::Cancel,
         3,
         true,
         cancelled,
         false},
        {"Escape while the server holds its reply",
         {Reply::Kind::HoldThenNormal, archive},
         Case::Escape,
         4,
         true,
         "Error: The download was stopped with the ESC key.",
         true},
    };
    const auto before = Snapshot(Install);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ServeUpdate();
        Server.Serve("/update.zip", c.Served);
        ASSERT_TRUE(RunUpdateModeToWindow(c.StartOnCancel ? std::vector<std::string>{"START_ON_CANCEL"}
                                                          : std::vector<std::string>{}));
        // Set after the window has opened, so the short deadline applies to the download and not
        // to the version check before it.
        App->DownloadDeadlineSeconds = 1.5;
        Host.Boxes.clear();
        Host.Starts.clear();
        Host.Log.clear();
        Host.Waits = 0;
        // The launcher calls this while it waits for the server. A call that comes before the
        // server holds its reply does nothing and leaves the act to a later call, so the cancel or
        // the key falls within the wait and not before the request.
        Host.OnWaiting = [&] {
            if (c.Act == Case::None || !Server.WaitForWaits(c.AfterHolds, 0)) return;
            if (c.Act == Case::Cancel) App->CancelRequested = true;
            else keys.Press(platform::Key::Escape);
        };
        EXPECT_FALSE(App->DownloadAndInstall());
        // A key left down would stop the download of any case that followed.
        keys.ReleaseAll();
        // A release that nothing waits for would let the next held reply go at once.
        if (c.Act != Case::None) Server.Release();
        // Proves that the launcher let its host run while the server was silent; without that,
        // neither a cancel nor a key could be noticed.
        EXPECT_GT(Host.Waits, 0);
        EXPECT_TRUE(Contains(Host.Log, c.LogLine)) << Host.Log.back();
        // DownloadAndInstall returns false for a cancel and for a failure alike, so this flag is
        // what tells them apart.
        EXPECT_EQ(App->DownloadCancelled, c.Act == Case::Cancel);
        if (c.ErrorBox) {
            EXPECT_EQ(Host.Captions(), std::vector<std::string>{"Error..."});
            EXPECT_TRUE(Host.SawText(DownloadFailed));
        } else {
            // A cancel is no failure: no box, and the program starts as if the update had
            // not been accepted, when the user had started it.
            EXPECT_TRUE(Host.Boxes.empty());
            EXPECT_EQ(Host.Log.back(), cancelled);
        }
        // The outer list holds the starts and the inner one a start's arguments. The old version
        // starts in the two cancelled cases that have StartOnCancel set. The drip and Escape cases
        // have it set too, but end as failures and start nothing.
        EXPECT_EQ(Host.Starts, c.Act == Case::Cancel && c.StartOnCancel ? std::vector<std::vector<std::string>>{{old}}
                                                                        : std::vector<std::vector<std::string>>{});
        ExpectUntouched(before);
    }
    // The hook refers to locals of this test, so it is detached before they go out of scope.
    Host.OnWaiting = nullptr;
    platform::SetKeyStateSource(nullptr);
}

// Archives and replies that must be refused as a whole. It is not enough to leave out the bad
// entry: the good entries beside it must not be installed either.
TEST_F(UpdateInstall, HostileArchivesAndRepliesLeaveTheInstallationAsItWas)
{
    const auto outsidePath = Outside + "escaped";
    auto with = [](ZipItem extra) {
        std::vector<ZipItem> items = NewVersionItems();
        // The bad entry goes in second, right after the program, so a good entry stands before it
        // and a refusal that came after the first move would show in the snapshot.
        items.insert(items.begin() + 1, extra);
        return items;
    };
    // A wrong checksum is found when the entry's data is unpacked. In the last entry it comes up
    // after everything else has been unpacked, which shows that nothing is moved into place until
    // the whole archive has proved good.
    std::vector<ZipItem> badLast = NewVersionItems();
    badLast.back().WrongCrc = true;
    const std::string whole = MakeZip(NewVersionItems());
    struct Case {
        const char* Name;
        std::string Archive;
        std::string ReplyLines;
    };
    // Names are tried in both separator styles, and the link and the device through the mode
    // stored with the entry. Entries may not touch the old version's folder or current.ini, which
    // the launcher writes itself. The archive cut to two thirds is served with its true length, so
    // the download succeeds and the fault has to be found in the zip, whose directory stands at
    // its end.
    const Case cases[] = {
        {"parent folder", MakeZip(with({"../x", "out"})), ""},
        {"absolute path", MakeZip(with({outsidePath, "out"})), ""},
        {"through a folder", MakeZip(with({"a/../../x", "out"})), ""},
        {"a drive", MakeZip(with({"C:x", "out"})), ""},
        {"a backslash", MakeZip(with({"..\\x", "out"})), ""},
        {"an empty folder name", MakeZip(with({"a//b", "out"})), ""},
        {"a dot folder", MakeZip(with({"./Data/x", "out"})), ""},
        {"a link", MakeZip(with({"Versions/v1.3.0.2/link", outsidePath, false, S_IFLNK | 0777})), ""},
        {"a device", MakeZip(with({"Data/dev", "", false, S_IFCHR | 0644})), ""},
        {"the old version's folder", MakeZip(with({"Versions/v1.2.9.9/velvoraPrism-64", "changed"})), ""},
        {"current.ini", MakeZip(with({"Versions/current.ini", "9.9.9.9"})), ""},
        {"an entry twice", MakeZip(with({"Versions/v1.3.0.2/velvoraPrism-64", "again"})), ""},
        {"no program", MakeZip({{"Data/Graphics.dat", "new"}}), ""},
        {"a bad CRC in the last entry", MakeZip(badLast), ""},
        {"parent folder, in ZIP64 form", MakeZip(with({"../x", "out"}), true), ""},
        {"a bad CRC in the last entry, in ZIP64 form", MakeZip(badLast, true), ""},
        {"cut short", whole.substr(0, whole.size() * 2 / 3), ""},
        {"no zip", std::string(500, 'z'), ""},
        {"no entries", MakeZip({}), ""},
        {"a SHA-256 that differs", whole, "VersionDownloadSHA256=" + std::string(64, '0') + "\n"},
        {"another download server", whole, "VersionDownloadServer=downloads.example.org\n"},
        {"a path that is none", whole, "VersionDownloadURLWin=update.zip\n"},
        {"a path with a line end", whole, "VersionDownloadURLWin=/update.zip\r\rHost: other\n"},
    };
    const auto before = Snapshot(Install);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Host.Log.clear();
        EXPECT_FALSE(Update({Reply::Kind::Normal, c.Archive}, c.ReplyLines));
        EXPECT_EQ(Host.Captions(), std::vector<std::string>{"Error..."});
        ExpectUntouched(before);
        EXPECT_FALSE(fs::exists(outsidePath));
        // Searching backwards from position 0 can match just at the start, so this tests for a
        // prefix: the result is either 0 or npos.
        EXPECT_NE(Host.Log.back().rfind("Error: ", 0), std::string::npos) << Host.Log.back();
    }
    // Refused before the download: the server never saw an archive request for those.
    EXPECT_EQ(Server.Count("/update.zip"), int(std::size(cases)) - 3);
}

// The sizes that the archive declares are added up and checked before the first entry is unpacked,
// once against a fixed ceiling and once against the space on the disk.
TEST_F(UpdateInstall, DeclaredSizesAboveTheCeilingOrTheFreeSpaceAreRefusedBeforeAnythingIsWritten)
{
    std::vector<ZipItem> big = NewVersionItems();
    // Zeros compress to very little, so the archive stays small and just its unpacked size is over
    // the ceiling.
    big.push_back({"Data/Big.bin", std::string(200000, '\0')});
    // A few bytes of data that say they unpack to a petabyte.
    std::vector<ZipItem> claims = NewVersionItems();
    claims.push_back({"Data/Big.bin", std::string(1000, 'b'), true, 0, false, int64_t(1) << 50});
    struct Case {
        const char* Name;
        std::string Archive;
        uint64_t Ceiling;
        std::string Problem; // its start
    };
    // The items of the new version make 48 bytes: with 200000 more that is 200048, and with 1 <<
    // 50 it is 1125899906842672. The second archive needs the ZIP64 form because a plain size
    // field ends at 4294967295. Its ceiling is the largest value there is, so the free space
    // decides; that differs between machines, so the text is given up to that number.
    const Case cases[] = {
        {"above the ceiling", MakeZip(big), 100000,
         "The update unpacks to 200048 bytes, more than the 100000 bytes an update may hold."},
        {"above the free space", MakeZip(claims, true), UINT64_MAX,
         "The update unpacks to 1125899906842672 bytes, and only "},
    };
    const auto before = Snapshot(Install);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ServeUpdate();
        Server.Serve("/update.zip", {Reply::Kind::Normal, c.Archive});
        ASSERT_TRUE(RunUpdateModeToWindow());
        App->MaxUnpackedBytes = c.Ceiling;
        Host.Boxes.clear();
        Host.Log.clear();
        EXPECT_FALSE(App->DownloadAndInstall());
        ASSERT_EQ(Host.Boxes.size(), 1u);
        EXPECT_EQ(Host.Boxes[0].Caption, "Error...");
        EXPECT_EQ(Host.Boxes[0].Text.rfind(UnzipFailed + "\n\n" + c.Problem, 0), 0u) << Host.Boxes[0].Text;
        EXPECT_EQ(Host.Log.back().rfind("Error: " + c.Problem, 0), 0u) << Host.Log.back();
        // No entry was begun: each one's path is logged before it is written.
        EXPECT_EQ(Host.Log[Host.Log.size() - 2], "Decompressing files...");
        ExpectUntouched(before);
    }
}

// A write that fails in the middle of an entry, brought about by a limit on file size because a
// test cannot easily fill a disk.
TEST_F(UpdateInstall, AFileSizeLimitFailsTheUnpackingAsAFullDiskDoesAndABoxSaysWhy)
{
    // 4 MB of zeros pack into a few kilobytes: the archive arrives whole, its file does not fit.
    std::vector<ZipItem> items = NewVersionItems();
    items.push_back({"Data/Big.bin", std::string(4 << 20, '\0')});
    ServeUpdate(items);
    const auto before = Snapshot(Install);
    // The limit holds for a whole process, so it is set in a child and the test's own process
    // keeps its freedom to write.
    const int status = InChild([&] {
        const rlimit limit{1 << 20, RLIM_INFINITY};
        // The soft limit is 1048576 bytes, a quarter of the 4194304 that the entry unpacks to. The
        // child ends with 2 if it could not be set up, 1 if the update went through, and 0 for the
        // expected failure.
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !RunUpdateModeToWindow()) return 2;
        Host.Boxes.clear();
        Host.Log.clear();
        return App->DownloadAndInstall() ? 1 : 0;
    });
    // Writing past the limit raises SIGXFSZ, which by default ends the process. The child has to
    // exit normally, with the write reported as an error instead.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string problem = Install + ".velvoraPrism-update/files/Data/Big.bin cannot be written: File too large.";
    EXPECT_TRUE(Contains(Host.Log, "Error: " + problem));
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Caption, "Error...");
    EXPECT_EQ(Host.Boxes[0].Text, UnzipFailed + "\n\n" + problem + " Nothing was changed.");
    ExpectUntouched(before);
}

// Each step is made to fail in turn, and the steps already done have to be taken back. The passes
// share one installation without a Reinstall, so each also shows that the one before it left
// nothing behind.
TEST_F(UpdateInstall, AnInstallationStoppedAtAnyStepIsUndoneAndTheOldVersionStarts)
{
    std::vector<ZipItem> items = NewVersionItems();
    items.push_back({"BrushShapes/02-New/Shape.png", "shape bytes"});
    items.push_back({"Data/Graphics.dat", "new pictures"});
    items.push_back({"velvoraPrism-Launcher", "#!/bin/sh\n# the new launcher\n"});
    // Steps: the version folder, the three other files, current.ini.
    const int steps = 5;
    const auto before = Snapshot(Install);
    for (int failing = 0; failing < steps; ++failing) {
        SCOPED_TRACE(failing);
        ServeUpdate(items);
        ASSERT_TRUE(RunUpdateModeToWindow());
        // Returning false makes the step fail as if the file could not be moved. The steps count
        // from 0: the version folder, Shape.png, Graphics.dat, the launcher, current.ini.
        App->InstallStepCheck = [failing](int step) { return step != failing; };
        Host.Boxes.clear();
        // The retry box (for the moves) is cancelled.
        Host.Answers = {BoxAnswer::Cancel};
        EXPECT_FALSE(App->DownloadAndInstall());
        ExpectUntouched(before);
        EXPECT_EQ(Host.Boxes.back().Caption, "Error...");
        // The moves, steps 0 to 3, ask for a retry first and then report the error, which makes
        // two boxes. Step 4 writes current.ini and reports at once.
        EXPECT_EQ(Host.Boxes.size(), failing < steps - 1 ? 2u : 1u);

        Host.Starts.clear();
        NewApp().RunLauncher();
        ASSERT_EQ(Host.Starts.size(), 1u);
        EXPECT_EQ(Host.Starts[0], std::vector<std::string>{Install + "Versions/v1.2.9.9/velvoraPrism-64"});
    }

    // A step that fails once and is tried again after OK goes through.
    ServeUpdate(items);
    ASSERT_TRUE(RunUpdateModeToWindow());
    bool failedOnce = false;
    // The exchange returns the old value and sets the flag: the first time step 2 is asked about
    // it gives false and the step fails, the second time true. For other steps the left side is
    // already true and the flag stays as it is.
    App->InstallStepCheck = [&](int step) { return step != 2 || std::exchange(failedOnce, true); };
    Host.Boxes.clear();
    Host.Answers = {BoxAnswer::Ok};
    EXPECT_TRUE(App->DownloadAndInstall());
    ASSERT_EQ(Host.Boxes.size(), 1u);
    EXPECT_EQ(Host.Boxes[0].Caption, "File in use...");
    EXPECT_EQ(Host.Boxes[0].Text,
              "Error updating the file...\n\nData/Graphics.dat\n\nPlease close velvoraPrism and try again");
    EXPECT_EQ(ReadText(Install + "Versions/current.ini"), "1.3.0.2");
    EXPECT_EQ(ReadText(Install + "Data/Graphics.dat"), "new pictures");
}

// Here the process dies without any chance to undo its work, so the next start has to do it from
// the journal on the disk.
TEST_F(UpdateInstall, AnInstallationKilledAtAnyStepIsFinishedOrUndoneByTheNextStart)
{
    std::vector<ZipItem> items = NewVersionItems();
    items.push_back({"BrushShapes/02-New/Shape.png", "shape bytes"});
    items.push_back({"Data/Graphics.dat", "new pictures"});
    items.push_back({"velvoraPrism-Launcher", "#!/bin/sh\n# the new launcher\n"});
    // What a whole installation leaves, for a kill after current.ini names the new version.
    ServeUpdate(items);
    ASSERT_TRUE(RunUpdateModeToWindow());
    ASSERT_TRUE(App->DownloadAndInstall());
    // Taken from an undisturbed run before the old version is laid down again; it is the measure
    // for the one kill that counts as finished.
    const auto installed = Snapshot(Install);
    // A folder of the new version's name that an older launcher's stopped update left goes
    // aside and comes back, as everything the installation replaces.
    Reinstall();
    WriteText(Install + "Versions/v1.3.0.2/left.txt", "left by a stopped update");
    const auto before = Snapshot(Install);
    const std::string undone = "The update to version 1.3.0.2 was stopped before it was complete: the installation "
                               "was put back as it was.";
    // Steps: the version folder, the three files, current.ini, the end.
    const int steps = 6;
    // Steps 0 to 4 are killed before current.ini is replaced and must be undone. Step 5 comes
    // after it, so the new version is already the current one and the update has to be finished.
    for (int kill = 0; kill < steps; ++kill) {
        SCOPED_TRACE(kill);
        ServeUpdate(items);
        const int status = InChild([&] {
            if (!RunUpdateModeToWindow()) return 2;
            App->InstallStepCheck = [kill](int step) {
                // SIGKILL cannot be caught, so no destructor and no clean-up runs. If the step
                // were not reached, the child would return 3 and the check of the wait status
                // would fail.
                if (step == kill) raise(SIGKILL);
                return true;
            };
            App->DownloadAndInstall();
            return 3;
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "wait status " << status;
        EXPECT_TRUE(fs::is_regular_file(Install + ".velvoraPrism-update/journal"));

        // The next start, within the week: the installation is wholly one version, and that
        // one starts.
        Host.Boxes.clear();
        Host.Starts.clear();
        NewApp().RunLauncher();
        const bool finished = kill == steps - 1;
        // The finished state has no left.txt, although the folder held one before: the new
        // version's folder replaces the old one whole and is not merged into it.
        EXPECT_EQ(Snapshot(Install), finished ? installed : before);
        EXPECT_EQ(Host.Starts,
                  std::vector<std::vector<std::string>>{
                      {Install + "Versions/" + (finished ? "v1.3.0.2" : "v1.2.9.9") + "/velvoraPrism-64"}});
        if (finished) {
            EXPECT_TRUE(Host.Boxes.empty());
            // Just the finished pass changes the installation, so the starting state is laid down
            // again here and nowhere else in the loop.
            Reinstall();
            WriteText(Install + "Versions/v1.3.0.2/left.txt", "left by a stopped update");
        } else {
            ASSERT_EQ(Host.Boxes.size(), 1u);
            EXPECT_EQ(Host.Boxes[0].Caption, "Message...");
            EXPECT_EQ(Host.Boxes[0].Text, undone);
        }
    }
}

// When the journal cannot be used, or a kept file is missing, the launcher must not guess: it
// moves nothing, says why in a box and still starts the version that current.ini names.
TEST_F(UpdateInstall, AStoppedInstallationWhoseJournalOrStagingCannotBeTrustedIsLeftAsItIs)
{
    const std::string staging = Install + ".velvoraPrism-update/", journal = staging + "journal";
    const std::string header = "velvoraPrism installation journal\nstate installing\nversion 1.3.0.2\n";
    auto unusable = [&](const std::string& why) {
        return "An update was stopped before it was complete, and its journal " + journal + " cannot be used (" + why +
               "): the installation may hold files of two versions.\n\nPlease install velvoraPrism again.";
    };
    struct Case {
        const char* Name;
        std::string Journal; // "" for a FIFO
        std::string Box;
    };
    const Case cases[] = {
        {"a name that leads out", header + "add ../outside/keep.txt\n", unusable("line 4 cannot be read")},
        {"an absolute name", header + "replace " + Outside + "keep.txt\n", unusable("line 4 cannot be read")},
        {"no header", "state installing\nversion 1.3.0.2\n", unusable("it does not begin with its header")},
        {"no version", "velvoraPrism installation journal\nstate done\n", unusable("it names no state or no version")},
        {"a FIFO", "", unusable("it cannot be read")},
        // The replaced file is missing from backup/: what stands in the installation is the
        // old one, which is not taken out.
        {"a replaced file not kept", header + "replace Data/Graphics.dat\n",
         "The update to version 1.3.0.2 was stopped before it was complete, and the installation could not be put "
         "back as it was: " +
             Install + "Data/Graphics.dat cannot be put back (the file it replaced is not in " + staging +
             "backup/).\n\nThe launcher tries again at its next start."},
    };
    OfferedRecently();
    WriteText(Outside + "keep.txt", "kept");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // This also clears the staging folder and the journal of the case before.
        Reinstall();
        fs::create_directories(staging + "files/Data");
        // Opening a FIFO for reading blocks until something writes to it, so a launcher that
        // opened the journal without care would hang here.
        if (c.Journal.empty()) ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
        else WriteText(journal, c.Journal);
        // Taken once the journal is in place, so the journal and the staging folder have to
        // survive the start too.
        const auto before = Snapshot(Install);
        Host.Boxes.clear();
        Host.Starts.clear();
        NewApp().RunLauncher();
        ASSERT_EQ(Host.Boxes.size(), 1u);
        EXPECT_EQ(Host.Boxes[0].Caption, "Message...");
        EXPECT_EQ(Host.Boxes[0].Text, c.Box);
        // Nothing moved, nothing outside changed, and the version current.ini names starts.
        EXPECT_EQ(SnapshotDifference(Snapshot(Install), before), "");
        EXPECT_EQ(ReadText(Outside + "keep.txt"), "kept");
        EXPECT_EQ(Host.Starts, std::vector<std::vector<std::string>>{{Install + "Versions/v1.2.9.9/velvoraPrism-64"}});
    }
}

// Versions/current.ini is replaced only while it is a regular file: whatever else is under
// its name stays, the box names it, and the install is undone.
TEST_F(UpdateInstall, ACurrentIniThatIsNoRegularFileIsNotReplacedAndTheInstallIsUndone)
{
    const std::string currentIni = Install + "Versions/current.ini";
    for (const non_regular_files::Kind kind : non_regular_files::AllKinds()) {
        SCOPED_TRACE(non_regular_files::KindName(kind));
        ServeUpdate(NewVersionItems());
        ASSERT_TRUE(RunUpdateModeToWindow());
        // Made once the version was read, as if it changed while the update ran.
        fs::remove(currentIni);
        if (!non_regular_files::Make(kind, currentIni)) {
            // The regular file was removed above, and the next pass needs it to read the installed
            // version.
            WriteText(currentIni, "1.2.9.9");
            continue; // a device node needs root
        }
        Host.Boxes.clear();
        EXPECT_FALSE(App->DownloadAndInstall());
        EXPECT_TRUE(non_regular_files::StillThere(kind, currentIni));
        ASSERT_FALSE(Host.Boxes.empty());
        EXPECT_EQ(Host.Boxes.back().Text, "Cannot overwrite the Versions/current.ini file " + currentIni + ": " +
                                              non_regular_files::Refusal(kind, currentIni) + ".");
        // The new version's folder had to be taken out again, since current.ini could not be made
        // to name it.
        EXPECT_FALSE(fs::exists(Install + "Versions/v1.3.0.2"));
        EXPECT_TRUE(fs::exists(Install + "Versions/v1.2.9.9/velvoraPrism-64"));
        // What was made under the name may be a folder, hence remove_all. A link's target is
        // removed separately, and then the regular file is put back for the next pass.
        fs::remove_all(currentIni);
        fs::remove(non_regular_files::LinkTarget(currentIni));
        WriteText(currentIni, "1.2.9.9");
    }
}

TEST_F(UpdateInstall, WhatAStoppedUpdateLeftIsClearedByTheNext)
{
    // A staging folder and a half-moved version folder, as a process killed halfway leaves them.
    WriteText(Install + ".velvoraPrism-update/files/Data/stale", "stale");
    WriteText(Install + "Versions/v1.3.0.2/velvoraPrism-64", "half");
    EXPECT_TRUE(Update({Reply::Kind::Normal, MakeZip(NewVersionItems())}));
    EXPECT_FALSE(fs::exists(Install + ".velvoraPrism-update"));
    EXPECT_FALSE(fs::exists(Install + "Data/stale"));
    EXPECT_EQ(ReadText(Install + "Versions/v1.3.0.2/velvoraPrism-64"), NewVersionItems()[0].Data);
}

// The ZIP64 form keeps its sizes and offsets in other records. A stored entry, compressed ones and
// an empty folder go through it, so that it is tested with good archives and not just with the
// refused ones.
TEST_F(UpdateInstall, AnArchiveInZip64FormInstallsAsAPlainOne)
{
    std::vector<ZipItem> items = NewVersionItems();
    items.push_back({"Data/Graphics.dat", "new pictures", false});
    items.push_back({"Data/Empty/", ""});
    EXPECT_TRUE(Update({Reply::Kind::Normal, MakeZip(items, true)}));
    EXPECT_EQ(ReadText(Install + "Versions/current.ini"), "1.3.0.2");
    EXPECT_EQ(ReadText(Install + "Versions/v1.3.0.2/velvoraPrism-64"), NewVersionItems()[0].Data);
    EXPECT_EQ(ReadText(Install + "Data/Graphics.dat"), "new pictures");
    EXPECT_TRUE(fs::is_directory(Install + "Data/Empty"));
}

TEST_F(UpdateInstall, TheOlderLayoutsFolderGoesOnlyWhenItIsARealFolder)
{
    // A link named Current: the folder it leads to keeps its files.
    fs::remove_all(Install + "Versions/Current");
    WriteText(Outside + "keep.txt", "kept");
    fs::create_directory_symlink(Outside, Install + "Versions/Current");
    EXPECT_TRUE(Update({Reply::Kind::Normal, MakeZip(NewVersionItems())}));
    // Following the link while deleting would have emptied the folder behind it.
    EXPECT_EQ(ReadText(Outside + "keep.txt"), "kept");
    EXPECT_TRUE(fs::is_symlink(Install + "Versions/Current"));
}

TEST(Sha256, GivesTheKnownDigests)
{
    struct Case {
        std::string Text;
        const char* Digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The million bytes go in as 244 pieces of 4096 and a last one of 576, so the state has to
    // carry over correctly from one Update to the next.
    for (const Case& c : cases) {
        Sha256 digest;
        // Fed in pieces, as the download does.
        for (size_t at = 0; at < c.Text.size(); at += 4096)
            digest.Update(c.Text.data() + at, std::min<size_t>(4096, c.Text.size() - at));
        EXPECT_EQ(digest.HexDigest(), c.Digest);
    }
}
