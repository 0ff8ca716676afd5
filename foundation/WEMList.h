#pragma once
// The growable list in which the engine keeps its object lists. It owns only its storage,
// never the objects its elements point to.
#include <cstddef>
#include <deque>
#include <type_traits>
#include <vector>

template <class T>
class WEMList {
public:
    WEMList() = default;
    virtual ~WEMList() = default;

    void Add(const T& element) { Elements.push_back(element); }
    // Room for count elements, so that adding up to that many cannot fail.
    void Reserve(size_t count) { Elements.reserve(count); }
    void Insert(size_t index, const T& element)
    {
        Elements.insert(Elements.begin() + static_cast<std::ptrdiff_t>(index < Elements.size() ? index : Elements.size()), element);
    }
    // Removes the first occurrence, keeping the order of the others; false when absent.
    bool Remove(const T& element)
    {
        for (size_t i = 0; i < Elements.size(); ++i)
            if (Elements[i] == element) {
                RemoveAt(i);
                return true;
            }
        return false;
    }
    void RemoveAt(size_t index)
    {
        if (index >= Elements.size()) return;
        Elements.erase(Elements.begin() + static_cast<std::ptrdiff_t>(index));
        ResetCursor();
    }
    void Clear()
    {
        Elements.clear();
        ResetCursor();
    }

    size_t Count() const { return Elements.size(); }
    bool IsEmpty() const { return Elements.empty(); }
    T& operator[](size_t index) { return Elements[index]; }
    const T& operator[](size_t index) const { return Elements[index]; }
    // Position of the first occurrence; -1 when absent.
    std::ptrdiff_t IndexOf(const T& element) const
    {
        for (size_t i = 0; i < Elements.size(); ++i)
            if (Elements[i] == element) return static_cast<std::ptrdiff_t>(i);
        return -1;
    }
    bool Contains(const T& element) const { return IndexOf(element) >= 0; }

    // A copy to walk while the list itself changes; null pointers are left out.
    void ToDeque(std::deque<T>& out) const
    {
        out.clear();
        for (const T& element : Elements) {
            if constexpr (std::is_pointer_v<T>) {
                if (!element) continue;
            }
            out.push_back(element);
        }
    }
    std::deque<T> ToDeque() const
    {
        std::deque<T> out;
        ToDeque(out);
        return out;
    }

    typename std::vector<T>::iterator begin() { return Elements.begin(); }
    typename std::vector<T>::iterator end() { return Elements.end(); }
    typename std::vector<T>::const_iterator begin() const { return Elements.begin(); }
    typename std::vector<T>::const_iterator end() const { return Elements.end(); }

    // A walking position some callers keep between calls; removal resets its index.
    T* CursorElement = nullptr;
    std::ptrdiff_t CursorIndex = -1;

private:
    void ResetCursor()
    {
        CursorElement = nullptr;
        CursorIndex = -1;
    }

    std::vector<T> Elements;
};

// out = the non-null entries of list, in order.
template <class List, class T>
void CopyListToDeque(const List& list, std::deque<T>& out)
{
    out.clear();
    for (const auto& entry : list)
        if (entry) out.push_back(entry);
}
