#pragma once
// One critical section per row of a destination image, so that several threads can
// rasterize into one image: a writer holds the lock of the row it works on.
#include <cstdint>
#include <memory>

namespace platform {
class CriticalSection;
}

class KVX_RowLockArray {
public:
    KVX_RowLockArray();
    ~KVX_RowLockArray();
    KVX_RowLockArray(const KVX_RowLockArray&) = delete;
    KVX_RowLockArray& operator=(const KVX_RowLockArray&) = delete;

    // Same count: nothing happens and the sections stay. Otherwise the sections are
    // re-created; no thread may hold or wait on one meanwhile. Rows <= 0 empties it.
    void Resize(int32_t rows);

    // Null when empty; what RowLocks of a raster setup points at.
    platform::CriticalSection* Sections() const { return sections_.get(); }
    int32_t Count() const { return count_; }

private:
    std::unique_ptr<platform::CriticalSection[]> sections_;
    int32_t count_ = 0;
};
