#pragma once
// A growable array of plain records: the octree's vertex and polygon lists and the edge
// lists of subdivision. Growth doubles while the array is small and adds 10000 entries at
// a time once it is large, which bounds the waste of the many small leaf lists.
#include "foundation/MemoryUtils.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

template <class T>
class TWEMSimpleArray {
    static_assert(std::is_trivially_copyable_v<T>, "TWEMSimpleArray holds plain records only");

public:
    TWEMSimpleArray() = default;
    TWEMSimpleArray(const TWEMSimpleArray&) = delete;
    TWEMSimpleArray& operator=(const TWEMSimpleArray&) = delete;
    TWEMSimpleArray(TWEMSimpleArray&& other) noexcept { Swap(other); }
    TWEMSimpleArray& operator=(TWEMSimpleArray&& other) noexcept
    {
        if (this != &other) {
            Resize(0);
            Swap(other);
        }
        return *this;
    }
    virtual ~TWEMSimpleArray() { MemFree(Items); }

    // Capacity becomes n; the first min(count, n) items stay. n = 0 frees everything.
    // When memory runs out std::bad_alloc is thrown and the array is left as it was.
    void Resize(size_t n)
    {
        if (n == 0) {
            MemFree(Items);
            Items = nullptr;
            Count = 0;
            Capacity = 0;
            return;
        }
        if (n > MaxCapacity) throw std::bad_alloc();
        T* grown = static_cast<T*>(MemAllocOrThrow(n * sizeof(T)));
        const size_t kept = std::min(Count, n);
        if (Items) std::memcpy(static_cast<void*>(grown), Items, kept * sizeof(T));
        MemFree(Items);
        Items = grown;
        Count = kept;
        Capacity = n;
    }

    void Add(const T& x)
    {
        if (Count == Capacity) {
            // x may live in this array: keep a copy across the move.
            const T copy = x;
            Resize(GrownCapacity(Count));
            Items[Count++] = copy;
            return;
        }
        Items[Count++] = x;
    }

    // Forgets the items and keeps the capacity.
    void Clear() { Count = 0; }

    // The capacity Add moves to when the array is full at count items: 2, 4, 8 ... while
    // count is at most 10000, then 10000 more each time.
    static constexpr size_t GrownCapacity(size_t count)
    {
        return count + 2 + (count < 2 ? 0 : std::min<size_t>(count - 2, 9998));
    }

    size_t GetCount() const { return Count; }
    size_t GetCapacity() const { return Capacity; }
    T* GetItems() { return Items; }
    const T* GetItems() const { return Items; }
    T& operator[](size_t i) { return Items[i]; }
    const T& operator[](size_t i) const { return Items[i]; }
    T* begin() { return Items; }
    T* end() { return Items + Count; }
    const T* begin() const { return Items; }
    const T* end() const { return Items + Count; }

private:
    static constexpr size_t MaxCapacity = static_cast<size_t>(-1) / sizeof(T);

    void Swap(TWEMSimpleArray& other) noexcept
    {
        std::swap(Count, other.Count);
        std::swap(Capacity, other.Capacity);
        std::swap(Items, other.Items);
    }

    size_t Count = 0;
    size_t Capacity = 0;
    T* Items = nullptr; // MemAlloc block of Capacity items; the first Count are valid
};
