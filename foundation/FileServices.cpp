// Map of this file:
//   paths
//   folders
//   files and names
//   trash
//   text lines
//   wildcards
//   folder walks
//   missing files
//   command line
#include "foundation/FileServices.h"

#include "foundation/Random.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMAtomicFile.h"
#include "foundation/TWEMSystem.h"
#include "platform/FileSystem.h"
#include "platform/Folders.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

// ==== paths ====

namespace {

// Paths from project files may carry Windows separators.
std::string NativePath(std::string_view path)
{
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::string WithSlash(std::string folder)
{
    AddTrailingBackslash(folder);
    return folder;
}

// The entries of a folder in name order; empty when it cannot be read.
std::vector<fs::directory_entry> SortedEntries(const std::string& folder, bool* opened = nullptr)
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    // An empty folder means the current one, which is what a bare file name without a path leaves
    // behind.
    fs::directory_iterator it(folder.empty() ? std::string(".") : folder, ec);
    // Lets a caller tell an unreadable folder from an empty one. An error later in the listing
    // only cuts it short and keeps the entries read so far.
    if (opened) *opened = !ec;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
    // The file system returns entries in no fixed order; sorting by bytes makes "the first match"
    // the same on every run.
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return a.path().filename().native() < b.path().filename().native();
    });
    return entries;
}

bool IsRegularFile(const fs::directory_entry& entry)
{
    // The error_code form does not throw, so an entry that vanished after the listing simply
    // counts as no regular file. Links are followed to their target.
    std::error_code ec;
    return entry.is_regular_file(ec);
}

bool IsFolder(const fs::directory_entry& entry)
{
    std::error_code ec;
    return entry.is_directory(ec);
}

std::string RandomCapitals(int count)
{
    std::string letters;
    for (int i = 0; i < count; ++i) letters += static_cast<char>('A' + RandomBelow(26));
    return letters;
}

bool HasSeparator(std::string_view text)
{
    // Backslashes count too, because NativePath would turn them into real separators.
    return text.find('/') != std::string_view::npos || text.find('\\') != std::string_view::npos;
}

} // namespace

// ==== folders ====

namespace {

// "Data/anchor.dat" below candidate, the folder name in any case.
bool HasDataAnchor(const std::string& candidate)
{
    // The usual spelling costs a single lookup; the folder is listed only when that fails.
    if (platform::FileExists(candidate + "Data/anchor.dat")) return true;
    for (const fs::directory_entry& entry : SortedEntries(candidate)) {
        const std::string name = entry.path().filename().string();
        if (CompareNoCase(name, "data") == 0 && platform::FileExists(candidate + name + "/anchor.dat"))
            return true;
    }
    return false;
}

} // namespace

void GetDataFolder(std::string& out, std::string_view startFolder)
{
    const std::string start = WithSlash(NativePath(startFolder));
    std::string candidate = start;
    while (!candidate.empty()) {
        if (HasDataAnchor(candidate)) {
            out = candidate;
            return;
        }
        // Climbs one level per round. The trailing slash is dropped first so that rfind meets the
        // parent's: "/opt/app/" becomes "/opt/", then "/", then an empty string, which ends the
        // loop.
        candidate.pop_back();
        const size_t sep = candidate.rfind('/');
        candidate = sep == std::string::npos ? std::string() : candidate.substr(0, sep + 1);
    }
    // Without an anchor anywhere above, the start folder itself is the answer, so out is set in
    // either case.
    out = start;
}

void GetDataFolder(std::string& out)
{
    GetDataFolder(out, platform::ExecutableFolder());
}

std::string ProgramVersion(std::string_view dataRoot, std::string_view programFolder)
{
    const std::string versions = WithSlash(NativePath(dataRoot)) + "Versions/v";
    const std::string folder = WithSlash(NativePath(programFolder));
    if (!dataRoot.empty() && folder.size() > versions.size() + 1 && folder.compare(0, versions.size(), versions) == 0) {
        // Four numbers joined by dots, as the launcher names the folders it installs.
        const std::string version = folder.substr(versions.size(), folder.size() - versions.size() - 1);
        int numbers = 0;
        bool digit = false, valid = true;
        for (const char c : version) {
            if (c >= '0' && c <= '9') {
                if (!digit) ++numbers;
                digit = true;
            } else {
                valid = valid && c == '.' && digit;
                digit = false;
            }
        }
        // Requiring a digit at the end rejects a trailing dot, as in "1.2.3.4.".
        if (valid && digit && numbers == 4) return version;
    }
    // A program running from any other folder reports the version it was built with.
    return VP_PROGRAM_VERSION;
}

bool GetUserFolder(std::string& out, const char* subFolder)
{
    // Cleared first, so a false return for a missing base folder leaves no old path in out.
    out.clear();
    const std::string base = platform::UserConfigBase();
    if (base.empty()) return false;
    // No subfolder asks for the base folder itself.
    if (!subFolder || !*subFolder) {
        out = base;
        return true;
    }
    out = platform::UserFolder(subFolder);
    return !out.empty();
}

bool GetTempFolder(std::string& out)
{
    out = platform::UserTempFolder();
    return !out.empty();
}

bool GetDocumentsFolder(std::string& out)
{
    out = platform::DocumentsFolder();
    return !out.empty();
}

// ==== files and names ====

bool FileExists(std::string_view path)
{
    return platform::FileExists(NativePath(path));
}

bool FolderExists(std::string_view path)
{
    return platform::FolderExists(NativePath(path));
}

bool CopyFileOverwrite(std::string_view source, std::string_view target)
{
    const std::string from = NativePath(source);
    const std::string to = NativePath(target);
    if (!platform::FileExists(from) || to.empty()) return false;
    std::string folder, name;
    SplitPath(to, folder, name);
    if (name.empty()) return false;

    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    // The bytes go through the atomic file, and Commit is reached only if every read and write
    // succeeded.
    TWEMAtomicFile out(to);
    if (!out.IsOpen()) {
        std::fclose(in);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
        if (n > 0 && std::fwrite(buffer.data(), 1, n, out.GetFile()) != n) ok = false;
        // A short read means either the end of the file or an error; the ferror check after the
        // loop tells them apart.
        if (n < buffer.size() || !ok) break;
    }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    // The copy takes the source's permissions.
    std::error_code ec;
    // Unreadable permissions do not fail the copy; SetMode is just skipped. It has to come before
    // Commit.
    const fs::perms perms = fs::status(from, ec).permissions();
    if (!ec) out.SetMode(static_cast<unsigned>(perms));
    return ok && out.Commit();
}

bool MakeUniqueFileName(std::string& out, std::string_view folder, std::string_view extension)
{
    out.clear();
    if (HasSeparator(extension)) return false;
    // The random name is appended directly, so folder must already end in a separator.
    const std::string base = NativePath(folder);
    std::string suffix;
    if (!extension.empty()) suffix.append(".").append(extension);
    // Creating the file (never opening an existing one) reserves the name for us.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string path = base + RandomCapitals(10) + suffix;
        // The "x" mode makes fopen fail with EEXIST instead of truncating a file that is already
        // there.
        if (std::FILE* f = std::fopen(path.c_str(), "wbx")) {
            std::fclose(f);
            out = path;
            return true;
        }
        // Only a name collision is worth another try. A missing folder or denied access would fail
        // the same way each time.
        if (errno != EEXIST) return false;
    }
    return false;
}

bool MakeTempFileName(std::string& out, std::string_view extension)
{
    out.clear();
    if (HasSeparator(extension)) return false;
    std::string path;
    // The call hands back an open descriptor along with the path. Only the name is wanted here, so
    // the descriptor is closed again.
    const int fd = platform::CreateTempFile("vp", std::string(extension), path);
    if (fd < 0) return false;
    ::close(fd);
    out = path;
    return true;
}

bool FindFirstFile(std::string& out, std::string_view pattern)
{
    const std::string native = NativePath(pattern);
    std::string folder, name;
    SplitPath(native, folder, name);
    if (name.empty()) return false;
    // The literal name is tried first, so a file that really has '*' or '?' in its name is found
    // as itself.
    if (platform::FileExists(native)) {
        out = native;
        return true;
    }
    for (const fs::directory_entry& entry : SortedEntries(folder)) {
        const std::string stored = entry.path().filename().string();
        // Only the last path component acts as a pattern; wildcards in the folder part are taken
        // literally.
        if (IsRegularFile(entry) && MatchWildcard(name, stored, false)) {
            out = folder + stored;
            return true;
        }
    }
    return false;
}

// ==== trash ====

namespace {

std::string TrashFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // Only an absolute XDG_DATA_HOME is honoured; a relative one would depend on the current
    // folder.
    if (dataHome && dataHome[0] == '/') return WithSlash(dataHome) + "Trash/";
    const std::string home = platform::HomeFolder();
    // Nothing is inserted between the two parts, so the home folder has to arrive with its
    // trailing slash. An empty result tells MoveToTrash to give up.
    return home.empty() ? std::string() : home + ".local/share/Trash/";
}

// The path as a trash record spells it: bytes outside a safe set as %XX.
std::string EscapeTrashPath(const std::string& path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    // The unsigned type keeps c >> 4 within 0..15 for bytes above 127. A space becomes "%20", and
    // the two UTF-8 bytes of an accented e become "%C3%A9".
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

std::string DeletionDate()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The formatted local time takes 19 characters plus the terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool MoveToTrash(const std::string& path, bool isLink)
{
    std::error_code ec;
    // The record must name the original place independently of the current folder. Making the path
    // absolute does not resolve links, so a link is recorded under its own name.
    const std::string absolute = fs::absolute(path, ec).string();
    const std::string trash = TrashFolder();
    if (ec || trash.empty()) return false;
    const std::string files = trash + "files/";
    const std::string info = trash + "info/";
    if (!platform::MakeFolders(files, 0700) || !platform::MakeFolders(info, 0700)) return false;

    std::string name, stem, extension;
    GetFileNameOfPath(name, absolute, false);
    SplitExtension(name, &stem, extension);
    const std::string record = "[Trash Info]\nPath=" + EscapeTrashPath(absolute) + "\nDeletionDate=" + DeletionDate() + "\n";

    for (int n = 1; n < 10000; ++n) {
        // Taken names are numbered from 2: "a.txt", then "a_2.txt", then "a_3.txt".
        const std::string candidate =
            n == 1 ? name : stem + "_" + std::to_string(n) + (extension.empty() ? "" : "." + extension);
        const std::string infoPath = info + candidate + ".trashinfo";
        const std::string filePath = files + candidate;
        // The record is created first and exclusively: it reserves the name.
        std::FILE* f = std::fopen(infoPath.c_str(), "wx");
        if (!f) {
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = std::fwrite(record.data(), 1, record.size(), f) == record.size();
        const bool closed = std::fclose(f) == 0;
        if (!written || !closed) {
            // A half-written record would describe a file that never arrived, so it is withdrawn.
            fs::remove(infoPath, ec);
            return false;
        }
        // A file can sit here without a record. The link's own status is asked so that a dangling
        // link also counts as occupying the name; the fresh record is then dropped and the next
        // number tried.
        if (fs::exists(fs::symlink_status(filePath, ec))) {
            fs::remove(infoPath, ec);
            continue;
        }
        // A link never replaces an existing name; across file systems the file is copied.
        fs::create_hard_link(path, filePath, ec);
        // A failed hard link is not final. The error is cleared so that the result of the copy
        // alone decides.
        if (ec) {
            ec.clear();
            if (isLink)
                fs::copy_symlink(path, filePath, ec);
            else
                fs::copy_file(path, filePath, fs::copy_options::none, ec);
        }
        // The original is removed last. If that fails, the trash copy and its record are taken
        // back, so the file stays in its old place only.
        if (!ec && fs::remove(path, ec) && !ec) return true;
        std::error_code ignored;
        fs::remove(filePath, ignored);
        fs::remove(infoPath, ignored);
        return false;
    }
    return false;
}

} // namespace

bool DeleteFileOrRecycle(std::string_view path, bool toRecycleBin)
{
    const std::string native = NativePath(path);
    std::error_code ec;
    // The entry itself is judged, not what it points to: a link to a folder can be deleted, while
    // a real folder is refused.
    const fs::file_status status = fs::symlink_status(native, ec);
    if (ec || !fs::exists(status) || fs::is_directory(status)) return false;
    if (toRecycleBin) return MoveToTrash(native, fs::is_symlink(status));
    return fs::remove(native, ec) && !ec;
}

// ==== text lines ====

namespace {

// The next byte past at most three NUL bytes: the padding of a UTF-16 or UTF-32 character.
int GetAfterPadding(std::FILE* file)
{
    int c = std::getc(file);
    for (int n = 0; n < 3 && c == 0; ++n) c = std::getc(file);
    return c;
}

// After CR or LF: swallows the other one of a CR LF or LF CR pair (also when the NULs of
// UTF-16 text stand between them), then looks one character ahead so that a last line
// leaves the file at its end (feof set).
void EndLine(int first, std::FILE* file)
{
    const int pair = first == '\r' ? '\n' : '\r';
    // In UTF-16 little-endian text the bytes 0D 00 0A 00 form one line end: the first call skips a
    // NUL and finds 0A, the second skips the other NUL and lands on the next line's first
    // character.
    int next = GetAfterPadding(file);
    if (next == pair) next = GetAfterPadding(file);
    // Only a single pushed-back character is guaranteed by the C library, and exactly one is
    // returned here. Two equal ends such as LF LF are no pair, so the blank line between them
    // survives.
    if (next != EOF) std::ungetc(next, file);
}

} // namespace

std::string& ReadTextLine(std::string& line, size_t size, std::FILE* file)
{
    line.clear();
    if (!file || size == 0) return line;
    // size counts like a buffer with a terminator: with size 4, "abcd" comes back as "abc" and
    // then "d", while "abc" takes one call.
    const size_t limit = size - 1;
    for (;;) {
        const int c = std::getc(file);
        if (c == EOF) break;
        if (c == '\r' || c == '\n') {
            EndLine(c, file);
            break;
        }
        // Dropping NULs lets plain Latin text stored as UTF-16 read as single bytes. They are
        // skipped before the limit test and do not use up room.
        if (c == 0) continue;
        if (line.size() == limit) {
            // Only a longer line is cut into pieces: one of exactly size - 1
            // characters takes its line end with it.
            std::ungetc(c, file);
            break;
        }
        line += static_cast<char>(c);
    }
    return line;
}

bool ReadTextLine(std::FILE* file, std::string& line)
{
    // With SIZE_MAX as the limit TooLong does not occur in practice, so false means the end of the
    // file or a null file. A blank line still returns true.
    return ReadTextLine(file, line, SIZE_MAX) != TextLineRead::End;
}

TextLineRead ReadTextLine(std::FILE* file, std::string& line, size_t maxBytes)
{
    line.clear();
    if (!file) return TextLineRead::End;
    // Read ahead of the loop to tell the end of the file from an empty line. A last line without a
    // line end is still reported as Line.
    int c = std::getc(file);
    if (c == EOF) return TextLineRead::End;
    for (size_t bytes = 0; c != EOF; c = std::getc(file)) {
        if (c == '\r' || c == '\n') {
            EndLine(c, file);
            break;
        }
        // Unlike in the size-limited overload, NULs count here: "A" NUL "B" NUL exceeds a limit of
        // 3. The byte that did not fit is pushed back, and line keeps the part read so far.
        if (++bytes > maxBytes) {
            std::ungetc(c, file);
            return TextLineRead::TooLong;
        }
        if (c != 0) line += static_cast<char>(c);
    }
    return TextLineRead::Line;
}

// ==== wildcards ====

bool MatchWildcard(std::string_view pattern, std::string_view text, bool matchCase)
{
    auto same = [matchCase](char a, char b) { return matchCase ? a == b : CharToLower(a) == CharToLower(b); };
    size_t p = 0, t = 0;
    size_t star = std::string_view::npos, starText = 0;
    // On a mismatch the last '*' takes one more character; earlier stars never need to.
    while (t < text.size()) {
        // Tested before the literal comparison, so '*' in the pattern is a wildcard even when the
        // text has a '*' there. A dot has no special meaning: "*.*" does not match a name without
        // one.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Pattern "*ab" on "aab": 'b' fails against the second 'a', p returns to 1 and t moves
            // to 1, and from there both letters match.
            p = star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Stars left over match nothing, so "a*" accepts "a"; any other remaining pattern character
    // means the text was too short.
    return p == pattern.size();
}

// ==== folder walks ====

namespace {

// Walks a folder tree: subfolders first (each announced, then entered when Recurse is
// set), then the folder's own files. Collect tests file names against Pattern.
struct FindFileTraverser {
    bool Recurse = false;
    // When false, the first collected match ends the whole walk.
    bool KeepGoing = false;
    bool Collect = false;
    std::string Pattern;
    // Used by Walk alone: the folder announced last, whose leave call is still due.
    std::string CurrentFolder;
    std::vector<std::string> Found;
    TWEMFolderCallback OnFolder = nullptr;
    TWEMFolderCallback OnLeaveFolder = nullptr;
    TWEMFileCallback OnFile = nullptr;
    intptr_t User = 0;

    // Checked in both loops of Walk, so it unwinds every level of the recursion.
    bool Stopped = false;
    std::set<std::string> Entered; // real paths, so linked folders cannot loop

    bool Walk(const std::string& folder)
    {
        std::error_code ec;
        const std::string real = fs::canonical(folder, ec).string();
        // Also false for a folder already entered by another route, so links that form a cycle end
        // here.
        if (ec || !Entered.insert(real).second) return false;
        bool opened = false;
        const std::vector<fs::directory_entry> entries = SortedEntries(folder, &opened);
        if (!opened) return false;

        for (const fs::directory_entry& entry : entries) {
            if (Stopped) return true;
            if (!IsFolder(entry)) continue;
            const std::string sub = folder + entry.path().filename().string() + "/";
            // Just one folder counts as current, so going deeper leaves the parent first. For a/
            // containing a/b/ the calls are enter a, leave a, enter a/b. The files directly in a/
            // follow later, so OnFile has to rely on its folder argument.
            if (!CurrentFolder.empty() && OnLeaveFolder) OnLeaveFolder(CurrentFolder.c_str(), User);
            if (OnFolder) OnFolder(sub.c_str(), User);
            CurrentFolder = sub;
            // The result is ignored: an unreadable or already visited subfolder does not stop its
            // siblings.
            if (Recurse) Walk(sub);
        }
        for (const fs::directory_entry& entry : entries) {
            if (Stopped) return true;
            if (IsFolder(entry)) continue;
            const std::string name = entry.path().filename().string();
            // Gets every entry that is no folder, whatever Pattern says; the pattern applies to
            // Collect only.
            if (OnFile) OnFile(folder.c_str(), name.c_str(), User);
            // A pipe or device under a wanted name is no file to open: it would block or
            // never end.
            if (Collect && IsRegularFile(entry) && MatchWildcard(Pattern, name, false)) {
                Found.push_back(folder + name);
                if (!KeepGoing) Stopped = true;
            }
        }
        return true;
    }

    // Marks a real folder as walked; false when it was walked already.
    bool Claim(const std::string& real) { return Entered.insert(real).second; }

    // real is folder's path with every link resolved; below a folder that is no link it
    // is the parent's real path and the name, so only links cost a lookup.
    bool WalkNested(const std::string& folder, const std::string& real)
    {
        std::vector<platform::FolderEntry> entries;
        if (!platform::ReadFolder(folder, entries)) return false;
        std::sort(entries.begin(), entries.end(), [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
            // Names equal apart from case are ordered by their bytes, which keeps the sequence
            // fixed.
            const int order = CompareNoCase(a.Name, b.Name);
            return order != 0 ? order < 0 : a.Name < b.Name;
        });
        // Files come before subfolders here, the reverse of Walk, and are filtered by Pattern
        // before the callback.
        for (const platform::FolderEntry& entry : entries)
            if (entry.Regular && OnFile && MatchWildcard(Pattern, entry.Name, false))
                OnFile(folder.c_str(), entry.Name.c_str(), User);
        if (!Recurse) return true;
        std::error_code ec;
        for (const platform::FolderEntry& entry : entries) {
            if (!entry.Folder) continue;
            // The root's real path already ends in a slash; the test avoids building "//usr" from
            // "/".
            std::string subReal = real + (real.back() == '/' ? "" : "/") + entry.Name;
            if (entry.Link) {
                subReal = fs::canonical(folder + entry.Name, ec).string();
                // A link that cannot be resolved is passed over, and the walk goes on.
                if (ec) continue;
            }
            // A folder reachable both directly and through a link is walked once, under whichever
            // name sorts first.
            if (!Claim(subReal)) continue;
            const std::string sub = folder + entry.Name + "/";
            if (OnFolder) OnFolder(sub.c_str(), User);
            WalkNested(sub, subReal);
            // Called even if the subfolder could not be read, so enter and leave calls stay paired
            // and properly nested.
            if (OnLeaveFolder) OnLeaveFolder(sub.c_str(), User);
        }
        return true;
    }
};

} // namespace

bool FindFilesRecursive(std::string_view pattern, std::string_view folder, bool recursive, TWEMFolderCallback onFolder,
                        TWEMFolderCallback onLeaveFolder, TWEMFileCallback onFile, intptr_t user)
{
    if (folder.empty()) return false;
    FindFileTraverser traverser;
    traverser.Recurse = recursive;
    traverser.Pattern = std::string(pattern);
    traverser.OnFolder = onFolder;
    traverser.OnLeaveFolder = onLeaveFolder;
    traverser.OnFile = onFile;
    traverser.User = user;
    const std::string top = WithSlash(NativePath(folder));
    std::error_code ec;
    const std::string real = fs::canonical(top, ec).string();
    // The top folder is claimed too, so a link further down that leads back to it is not followed.
    if (ec || !traverser.Claim(real)) return false;
    // The result says whether the top folder could be read, not whether any file matched.
    return traverser.WalkNested(top, real);
}

bool FindFileInFolder(std::string_view pattern, std::string_view folder, std::string& out, bool recurse)
{
    out.clear();
    if (folder.empty()) return false;
    FindFileTraverser traverser;
    traverser.Recurse = recurse;
    traverser.Collect = true;
    traverser.Pattern = std::string(pattern);
    // Walk visits subfolders first, so with recurse set a match deeper down wins over one directly
    // in folder. KeepGoing stays false, which leaves at most one entry in Found.
    traverser.Walk(WithSlash(NativePath(folder)));
    if (traverser.Found.empty()) return false;
    out = traverser.Found.front();
    return true;
}

// The pattern and the recursion flag are unnamed and have no effect: the walk always descends and
// reports each file name.
bool WalkFolder(std::string_view, std::string_view folder, bool, TWEMFolderCallback onFolder,
                TWEMFolderCallback onLeaveFolder, TWEMFileCallback onFile, intptr_t user)
{
    if (folder.empty()) return false;
    FindFileTraverser traverser;
    traverser.Recurse = true;
    traverser.OnFolder = onFolder;
    traverser.OnLeaveFolder = onLeaveFolder;
    traverser.OnFile = onFile;
    traverser.User = user;
    const bool opened = traverser.Walk(WithSlash(NativePath(folder)));
    // Walk sends a leave call only when the next folder is announced, so the last one is still
    // owed here.
    if (!traverser.CurrentFolder.empty() && onLeaveFolder) onLeaveFolder(traverser.CurrentFolder.c_str(), user);
    return opened;
}

// ==== missing files ====

namespace {

// A file of the given name in folder, the exact spelling first, then any case.
bool FindNameInFolder(const std::string& folder, const std::string& name, std::string& out)
{
    if (platform::FileExists(folder + name)) {
        out = folder + name;
        return true;
    }
    for (const fs::directory_entry& entry : SortedEntries(folder)) {
        const std::string stored = entry.path().filename().string();
        if (CompareNoCase(stored, name) == 0 && IsRegularFile(entry)) {
            out = folder + stored;
            return true;
        }
    }
    return false;
}

} // namespace

bool LocateMissingFile(std::string& path, std::string_view searchFolder, bool* cancelled)
{
    if (path.empty()) return false;
    if (FileExists(path)) {
        // Even a path that needs no search comes back with forward slashes.
        path = NativePath(path);
        return true;
    }
    std::string folder, name;
    SplitPath(path, folder, name);
    if (!searchFolder.empty() && !name.empty()) {
        std::string found;
        if (FindNameInFolder(WithSlash(NativePath(searchFolder)), name, found)) {
            path = found;
            return true;
        }
    }

    TWEMSystem& system = WEMSystem();
    const std::string question = "The file '" + name + "' cannot be found. Do you want to find it now?";
    if (cancelled) {
        const int answer = system.AskYesNoCancel("%s", question.c_str());
        // Answer 0 goes on to the dialog and any other answer declines. The flag is only ever set
        // to true, so the caller must initialise it.
        if (answer == 2) *cancelled = true;
        if (answer != 0) return false;
    } else if (!system.ConfirmDefaultNo("%s", question.c_str())) {
        return false;
    }
    std::string dialogFolder(searchFolder);
    if (!system.OpenFileDialog(path, dialogFolder, nullptr, nullptr, name.c_str(), false)) return false;
    // The path is checked again after the dialog, so true always means that the file exists.
    return FileExists(path);
}

// ==== command line ====

namespace {

// Held for each access to CommandLine.
std::mutex CommandLineLock;
std::vector<std::string> CommandLine;

} // namespace

void SetCommandLineSource(int argc, const char* const* argv)
{
    std::lock_guard<std::mutex> hold(CommandLineLock);
    CommandLine.clear();
    // A null entry is stored as an empty string so that later arguments keep their positions; a
    // null argv leaves the list empty.
    for (int i = 0; argv && i < argc; ++i) CommandLine.push_back(argv[i] ? argv[i] : "");
}

std::vector<std::string> GetCommandLineArgs(int32_t& count)
{
    std::vector<std::string> source;
    {
        std::lock_guard<std::mutex> hold(CommandLineLock);
        // Works on a copy, so the file lookups below run without holding the lock.
        source = CommandLine;
    }
    std::vector<std::string> arguments;
    for (size_t i = 0; i < source.size(); ++i) {
        std::string stored;
        // Argument 0, the program itself, is left alone. An argument naming an existing file takes
        // the native spelling, so "docs\a.txt" becomes "docs/a.txt"; the rest pass unchanged and
        // the number of arguments stays the same.
        if (i > 0 && FileExists(source[i]) && FindFirstFile(stored, source[i]))
            arguments.push_back(stored);
        else
            arguments.push_back(source[i]);
    }
    count = static_cast<int32_t>(arguments.size());
    return arguments;
}
