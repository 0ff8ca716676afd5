#include "foundation/ArrayGrowth.h"

#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"
#include "platform/TempFiles.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <unistd.h>

namespace {

GrowArrayAllocFailFn AllocFailHook = nullptr;

// The test hook may refuse an allocation before the heap is asked.
void* SpillAlloc(size_t bytes)
{
    if (AllocFailHook && AllocFailHook(bytes)) return nullptr;
    return MemAlloc(bytes);
}

void* SpillRealloc(void* block, size_t oldSize, size_t newSize)
{
    if (AllocFailHook && AllocFailHook(newSize)) return nullptr;
    return MemRealloc(block, oldSize, newSize);
}

// A private temporary "DAT" file that is closed and deleted on every way out.
class SpillFile {
public:
    ~SpillFile()
    {
        if (Fd >= 0) {
            ::close(Fd);
            ::unlink(Path.c_str());
        }
    }

    bool Create()
    {
        Fd = platform::CreateTempFile("", "DAT", Path);
        if (Fd < 0) {
            // The error then names the folder the file was to go in.
            Path = platform::UserTempFolder();
            if (Path.empty()) Path = platform::SystemTempFolder();
        }
        return Fd >= 0;
    }

    size_t Write(const void* data, size_t bytes)
    {
        const char* p = static_cast<const char*>(data);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::write(Fd, p + done, std::min<size_t>(bytes - done, size_t{1} << 30));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

    // From the start of the file, once more from the start when the first read is short.
    bool ReadBack(void* data, size_t bytes)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
            if (ReadFromStart(data, bytes)) return true;
        return false;
    }

    std::string Path;
    int Fd = -1;

private:
    bool ReadFromStart(void* data, size_t bytes)
    {
        char* p = static_cast<char*>(data);
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n = ::pread(Fd, p + done, std::min<size_t>(bytes - done, size_t{1} << 30),
                                      static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        return done == bytes;
    }
};

// In memory, with one retry; the old block stays untouched on failure.
bool ResizeInMemory(void*& block, size_t oldSize, size_t newSize)
{
    void* grown = SpillRealloc(block, oldSize, newSize);
    if (!grown) grown = SpillRealloc(block, oldSize, newSize);
    if (!grown) return false;
    block = grown;
    return true;
}

void* AllocWithRetry(size_t bytes)
{
    void* block = SpillAlloc(bytes);
    return block ? block : SpillAlloc(bytes);
}

} // namespace

void SetGrowArrayAllocFailHook(GrowArrayAllocFailFn hook)
{
    AllocFailHook = hook;
}

bool GrowArrayWithDiskSpill(void*& block, size_t oldSize, size_t newSize, bool mayFail)
{
    if (!block) oldSize = 0;
    if (newSize == 0) {
        MemFree(block);
        block = nullptr;
        return true;
    }
    if (newSize < DiskSpillThreshold || oldSize == 0) return ResizeInMemory(block, oldSize, newSize);

    SpillFile file;
    const bool created = file.Create();
    const size_t written = created ? file.Write(block, oldSize) : 0;
    if (!created || written < oldSize) {
        // Without the file, memory is the only way left; the content stays where it is.
        if (ResizeInMemory(block, oldSize, newSize)) return true;
        if (mayFail) return false;
        if (!created) ThrowError("Critical error... cannot create the temporary file %s", file.Path.c_str());
        ThrowError("Critical error... cannot create the temporary file %s of size %lld", file.Path.c_str(),
                   static_cast<long long>(written));
    }

    MemFree(block);
    block = nullptr;
    if (void* grown = AllocWithRetry(newSize)) {
        if (!file.ReadBack(grown, std::min(oldSize, newSize))) {
            MemFree(grown);
            ThrowError("Critical error... retrieve data from temporary file %s", file.Path.c_str());
        }
        block = grown;
        return true;
    }
    // The new size does not fit: bring the old content back so the caller loses nothing.
    void* restored = AllocWithRetry(oldSize);
    if (!restored || !file.ReadBack(restored, oldSize)) {
        MemFree(restored);
        ThrowError("Critical error... retrieve data from temporary file %s", file.Path.c_str());
    }
    block = restored;
    if (mayFail) return false;
    throw std::bad_alloc();
}
