#pragma once
// A lock by name that only one holder among all the user's processes can have:
// how the program finds out that another instance is running. Its file goes with the
// holder when it lets go.
#include <string>

namespace platform {

class NamedInstanceLock {
public:
    NamedInstanceLock() = default;
    ~NamedInstanceLock();
    NamedInstanceLock(const NamedInstanceLock&) = delete;
    NamedInstanceLock& operator=(const NamedInstanceLock&) = delete;

    // False when another holder (any process, or another lock object in this
    // one) has the name, or the lock file cannot be made. Acquiring the name
    // this object already holds succeeds; another name releases the first.
    // After false, errno is EWOULDBLOCK when another holder has the name.
    bool Acquire(const std::string& name);
    void Release();
    bool IsHeld() const { return fd_ >= 0; }
    // The lock file in use (for diagnostics); "" when not held.
    const std::string& Path() const { return path_; }

    // The folder the lock files go in: $XDG_RUNTIME_DIR when it is a private
    // folder of ours, else the per-user temp folder. With '/', "" on failure.
    static std::string LockFolder();
    // The file name a lock name maps to: letters, digits, '-', '_' and '.'
    // kept, everything else '_', no leading '.', long names shortened with a hash.
    static std::string LockFileName(const std::string& name);

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace platform
