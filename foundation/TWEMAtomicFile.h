#pragma once
// Replaces a file all at once: the new content goes into a private temporary file beside
// the target, and only a complete, checked and synced write is renamed over it. Any
// failure removes the temporary file and leaves the old target byte for byte.
//
//   TWEMAtomicFile out(path);
//   if (!out.IsOpen()) return false;
//   std::fprintf(out.GetFile(), ...);
//   return out.Commit();
//
// A target that is a symbolic link keeps the link: the file it points to is replaced.
// The temporary file is ".<name>.<pid>-<n>.tmp"; one that a killed process left beside the
// target (named so, by a process that no longer runs) is removed when the next write of
// that target begins.
#include <cstdio>
#include <string>
#include <string_view>

class TWEMAtomicFile {
public:
    explicit TWEMAtomicFile(std::string_view target);
    // A write that was not committed is abandoned.
    ~TWEMAtomicFile();
    TWEMAtomicFile(const TWEMAtomicFile&) = delete;
    TWEMAtomicFile& operator=(const TWEMAtomicFile&) = delete;

    // False when no temporary file could be made beside the target.
    bool IsOpen() const { return File != nullptr; }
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
    // the target. False on any failure, and then the target is untouched.
    bool Commit();
    // Drops the new content; the target is untouched.
    void Abandon();

private:
    std::string Target;
    std::string TempPath; // empty when there is no temporary file
    std::FILE* File = nullptr;
    bool Failed = false;
    int Mode = -1;
    int NewFileMode = 0644;
};
