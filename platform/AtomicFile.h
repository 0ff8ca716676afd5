#pragma once
// Replaces a file all at once: the new content goes into a private temporary file beside
// the target, and only a complete, checked and synced write is renamed over it. Any
// failure removes the temporary file and leaves the old target byte for byte.
//
//   platform::AtomicFile out(path);
//   if (!out.IsOpen()) return false;  // GetRefusal() says why when the target is no file
//   std::fprintf(out.GetFile(), ...);
//   return out.Commit();
//
// Only a regular file is ever replaced: a target that is a FIFO, a device, a socket or a
// folder, or a link to one, is refused before anything is written, and stays as it was.
// A target that is a symbolic link to a regular file keeps the link: the file it points
// to is replaced.
// The temporary file is ".<name>.<pid>-<n>.tmp"; one that a killed process left beside the
// target (named so, by a process that no longer runs) is removed when the next write of
// that target begins.
#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

// Empty when path may be replaced by a new regular file (it is one, a link to one, or
// nothing yet); otherwise why not, naming what is in the way: "it is not a regular
// file" or "it links to <target>, which is not a regular file".
std::string ReplacementRefusal(const std::string& path);
// A writer's failure message, with ": " and ReplacementRefusal(path) after it when the path
// may not be replaced: the message then says what is in the way.
std::string WithReplacementRefusal(std::string message, const std::string& path);

class AtomicFile {
public:
    explicit AtomicFile(std::string_view target);
    // A write that was not committed is abandoned.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // False when the target was refused or no temporary file could be made beside it.
    bool IsOpen() const { return File != nullptr; }
    // Why the target was refused (as ReplacementRefusal says it), at the start or at the
    // commit; empty when it was not.
    const std::string& GetRefusal() const { return Refusal; }
    bool IsRefused() const { return !Refusal.empty(); }
    // For writing ("wb"); null when not open.
    std::FILE* GetFile() const { return File; }
    const std::string& GetTempPath() const { return TempPath; }
    const std::string& GetTargetPath() const { return Target; }

    // For writers that open the temporary file by its name (image libraries): our own
    // handle is closed, and Commit syncs whatever they wrote. False when the close failed.
    bool ReleaseFile();
    // Permissions of the finished file. Without it: those of the file it replaces, or
    // for a new file what a plain create gives under the process's umask.
    void SetMode(unsigned mode) { Mode = static_cast<int>(mode & 07777); }
    // Checks that every write went through, flushes to the disk, closes and renames over
    // the target. False on any failure (and when the target has meanwhile become something
    // other than a regular file), and then the target is untouched.
    bool Commit();
    // Drops the new content; the target is untouched.
    void Abandon();

private:
    std::string Target;
    std::string TempPath; // empty when there is no temporary file
    std::string Refusal;
    std::FILE* File = nullptr;
    bool Failed = false;
    int Mode = -1;
    int NewFileMode = 0644;
};

} // namespace platform
