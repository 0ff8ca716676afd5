#include "Renderer/Renderer4/KVX_RowLockArray.h"

#include "platform/Sync.h"

KVX_RowLockArray::KVX_RowLockArray() = default;
KVX_RowLockArray::~KVX_RowLockArray() = default;

void KVX_RowLockArray::Resize(int32_t rows)
{
    if (rows < 0) rows = 0;
    if (rows == count_) return;
    // Build the new array first: a failed allocation leaves the old one in place.
    std::unique_ptr<platform::CriticalSection[]> fresh;
    if (rows > 0) fresh = std::make_unique<platform::CriticalSection[]>(static_cast<size_t>(rows));
    sections_ = std::move(fresh);
    count_ = rows;
}
