// The update check and the launcher's two version files: the weekly rule, the questions,
// the version reply of the update server and the comparison with the installed version.
//
// Map of this file:
//   ==== versions and the weekly rule ====
//   ==== version files ====
//   ==== update servers ====
//   ==== the offer ====
//   ==== the version reply ====
#include "launcher/HttpSession.h"
#include "launcher/LauncherApp.h"
#include "launcher/LauncherFiles.h"
#include "launcher/LauncherHost.h"
#include "launcher/LauncherText.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <sstream>

const UpdateServer DefaultUpdateServer = {"updates.velvoraprism.com", 80};

namespace {

constexpr int64_t Week = 604800;
constexpr const char* VersionCheckPath = "/SoftwareInterface/Version-Check-B.php";
constexpr size_t ReplyLimit = 1 << 20;
constexpr size_t ReplyLineLimit = 9999;

// A decimal integer as the C library's atoi and "%d" read it: white space skipped, a sign,
// the digits up to the first other character; out of range values clamped. False when no
// digit came.
bool ReadInteger(const std::string& text, size_t& at, int32_t& value)
{
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t digits = at;
    if (digits < text.size() && (text[digits] == '+' || text[digits] == '-')) ++digits;
    if (digits >= text.size() || !std::isdigit(static_cast<unsigned char>(text[digits]))) return false;
    const bool negative = text[at] == '-';
    int64_t magnitude = 0;
    for (at = digits; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[at] - '0'), int64_t(INT32_MAX) + 1);
    value = int32_t(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
    return true;
}

} // namespace

// ==== versions and the weekly rule ====

const char* NoReplyText(HttpError error)
{
    switch (error) {
    case HttpError::Network:
        return "A network error occured when trying to connect to the server (timeout?). Please try again.";
    case HttpError::Connection:
        return "A connection error occured when trying to connect to the server (firewall?). Please check you "
               "network settings and try again.";
    default:
        return "An error occured getting a response from the server (timeout? firewall?). Please check you "
               "network settings and try again.";
    }
}

bool UpdateOfferDue(int64_t now, int64_t lastOffer)
{
    return now > lastOffer + Week;
}

int CompareVersions(const LauncherVersion& a, const LauncherVersion& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

std::string VersionFolderName(const LauncherVersion& v)
{
    return Format("v%d.%d.%d.%d", v[0], v[1], v[2], v[3]);
}

// ==== version files ====

void LauncherApp::ReadCurrentVersion()
{
    std::string text;
    if (!ReadLauncherFile(CurrentIniPath, text)) return;
    // "%d.%d.%d.%d": reading stops at the first mismatch, the rest keep their value.
    size_t at = 0;
    for (size_t i = 0; i < CurrentVersion.size(); ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != '.')) return;
        if (!ReadInteger(text, at, CurrentVersion[i])) return;
    }
}

bool LauncherApp::WriteCurrentVersion()
{
    // A temporary file beside it, renamed over it: a stop halfway leaves the old one.
    const std::string text =
        Format("%d.%d.%d.%d", AvailableVersion[0], AvailableVersion[1], AvailableVersion[2], AvailableVersion[3]);
    platform::AtomicFile out(CurrentIniPath);
    out.SetMode(0644);
    const bool written =
        out.IsOpen() && std::fwrite(text.data(), 1, text.size(), out.GetFile()) == text.size() && out.Commit();
    if (written) return true;
    if (out.IsRefused())
        ShowErrorBox(Format("Cannot overwrite the Versions/current.ini file %s: %s.", CurrentIniPath.c_str(),
                            out.GetRefusal().c_str()));
    else ShowErrorBox("Cannot overwrite the Versions/current.ini file.");
    return false;
}

bool LauncherApp::ReadUpdateTime()
{
    std::string text;
    if (UserFolder.empty() || !ReadLauncherFile(UserFolder + "updateTime.ini", text)) return false;
    size_t at = 0;
    int32_t value = 0;
    if (!ReadInteger(text, at, value)) return false;
    // Read into the lower 32 bits; the upper half stays 0.
    LastCheckTime = int64_t(uint32_t(value));
    return true;
}

bool LauncherApp::WriteUpdateTime()
{
    if (UserFolder.empty()) return false;
    const std::string path = UserFolder + "updateTime.ini";
    platform::AtomicFile out(path);
    if (out.IsRefused()) {
        ShowErrorBox(
            Format("The time of the update check was not written to %s: %s.", path.c_str(), out.GetRefusal().c_str()));
        return false;
    }
    if (!out.IsOpen()) return false;
    LastCheckTime = Host().Now();
    std::fprintf(out.GetFile(), "%d\n", int32_t(uint32_t(uint64_t(LastCheckTime) & 0xffffffffu)));
    return out.Commit();
}

// ==== update servers ====

// Versions/updateServer.ini, when present: "host[:port]" a line, the update server first and
// the download servers the version reply may name after it.
void LauncherApp::ReadUpdateServers()
{
    UpdateServers.clear();
    std::string text;
    ReadLauncherFile(MainFolder + "Versions" + PathSeparator + "updateServer.ini", text);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        UpdateServer server;
        if (ParseServer(TrimEnd(line), server)) UpdateServers.push_back(server);
    }
    if (UpdateServers.empty()) UpdateServers.push_back(DefaultUpdateServer);
}

bool ParseServer(const std::string& text, UpdateServer& out)
{
    const size_t colon = text.rfind(':');
    out.Host = text.substr(0, colon);
    out.Port = 80;
    if (colon != std::string::npos) {
        const char* end = text.data() + text.size();
        const auto [at, ec] = std::from_chars(text.data() + colon + 1, end, out.Port);
        if (ec != std::errc() || at != end || out.Port <= 0 || out.Port > 65535) return false;
    }
    if (out.Host.empty()) return false;
    for (char c : out.Host)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    return true;
}

bool LauncherApp::AcceptedDownloadServer(const std::string& named, UpdateServer& out) const
{
    UpdateServer asked;
    const bool withPort = named.find(':') != std::string::npos;
    if (!ParseServer(named, asked)) return false;
    for (const UpdateServer& server : UpdateServers) {
        if (server.Host.size() != asked.Host.size()) continue;
        bool same = true;
        for (size_t i = 0; i < asked.Host.size(); ++i)
            same = same && std::tolower(static_cast<unsigned char>(server.Host[i])) ==
                               std::tolower(static_cast<unsigned char>(asked.Host[i]));
        if (same && (!withPort || asked.Port == server.Port)) {
            out = server;
            return true;
        }
    }
    return false;
}

// ==== the offer ====

bool LauncherApp::OfferUpdate()
{
    bool wanted = UpdateMode || FromMainProgram;
    if (!wanted) {
        wanted = ShowBox("Would you like to check online for updates?\n\n( This is highly recommended )",
                         "Check for updates...", BoxButtons::YesNo) == BoxAnswer::Yes;
        if (!wanted)
            ShowBox("You can check for updates at any time via the 'Help' menu", "Check for updates...",
                    BoxButtons::Ok);
    }
    WriteUpdateTime();
    if (!wanted || !CheckForUpdate()) return false;
    if (CompareVersions(AvailableVersion, CurrentVersion) <= 0) {
        ShowBox("The software is up-to-date", "Message...", BoxButtons::Ok);
        return false;
    }
    if (ShowBox("An update is available.\n\nThe download will take place in the background and you will be "
                "notified when it has been completed.\n\nWould you like to download it now?",
                "Download Update...", BoxButtons::YesNo) != BoxAnswer::Yes)
        return false;
    if (!UpdateMode) {
        Relaunched = RelaunchElevated(LauncherPath);
        return false;
    }
    return Host().OpenUpdateWindow(*this);
}

// ==== the version reply ====

bool LauncherApp::CheckForUpdate()
{
    HttpClient->ClearHeaders();
    HttpClient->SetHeader("Accept", "text/*");
    HttpClient->SetHeader("User-Agent", "velvoraPrism");
    HttpClient->SetTimeout(CheckTimeoutSeconds);
    HttpClient->SetDeadline(CheckDeadlineSeconds);
    HttpClient->SetWaitHook([this] {
        Host().WhileWaiting();
        return true;
    });
    const UpdateServer& server = UpdateServers.empty() ? DefaultUpdateServer : UpdateServers.front();
    bool read = false;
    std::string reply;
    auto failed = [&](const std::string& text) {
        ShowErrorBox(HttpClient->DeadlinePassed() ? Format("The update server did not answer within %g seconds. "
                                                           "Please try again later.",
                                                           CheckDeadlineSeconds)
                                                  : text);
    };
    if (!HttpClient->Connect(server.Host, server.Port)) {
        failed("Connection failed. Please check your network connectivity and try again.");
    } else if (!HttpClient->Get(VersionCheckPath) || !HttpClient->ReadAll(reply, ReplyLimit)) {
        failed(NoReplyText(HttpClient->LastError()));
    } else {
        for (size_t at = 0; at < reply.size();) ApplyReplyLine(ReadReplyLine(reply, at));
        read = true;
    }
    HttpClient->Close();
    HttpClient->SetWaitHook(nullptr);
    return read;
}

std::string ReadReplyLine(const std::string& reply, size_t& at)
{
    // A line feed, a tab or a zero byte ends a line; bytes above 127 are dropped; a line
    // longer than 9999 bytes goes on as the next one.
    std::string line;
    while (at < reply.size() && line.size() < ReplyLineLimit) {
        const unsigned char c = static_cast<unsigned char>(reply[at++]);
        if (c == '\n' || c == '\t' || c == 0) break;
        if (c < 128) line += char(c);
    }
    return line;
}

void LauncherApp::ApplyReplyLine(const std::string& line)
{
    // The keys in the order they are tested; a version component or a text member each.
    struct Key {
        const char* Name;
        int Component;
        std::string LauncherApp::*Text;
    };
    static const Key keys[] = {
        {"VersionMajor", 0, nullptr},
        {"VersionMinor", 1, nullptr},
        {"VersionRelease", 2, nullptr},
        {"VersionBuild", 3, nullptr},
        {"VersionNotesURL", -1, &LauncherApp::NotesUrl},
        {"VersionDownloadServer", -1, &LauncherApp::DownloadServer},
        {"VersionDownloadURLWin", -1, &LauncherApp::DownloadPath},
        {"VersionDownloadSHA256", -1, &LauncherApp::DownloadSha256},
    };
    for (const Key& key : keys) {
        const size_t length = std::char_traits<char>::length(key.Name);
        if (line.compare(0, length, key.Name) != 0) continue;
        // One separator character of any kind, then the value; a key alone reads 0 or "".
        const std::string value = line.size() > length + 1 ? line.substr(length + 1) : std::string();
        if (key.Text) {
            // A reply sent with CR LF would keep the carriage return.
            this->*key.Text = TrimEnd(value);
        } else {
            size_t at = 0;
            int32_t number = 0;
            ReadInteger(value, at, number);
            AvailableVersion[size_t(key.Component)] = number;
        }
    }
}
