#pragma once
// What a frame's drawing depends on, as bytes: two frames with equal keys draw the same
// picture. Compared whole, never hashed, so that no two different frames can match.
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

class TGui_FrameKey {
public:
    template <typename T>
    void Add(const T& value)
    {
        static_assert((std::is_trivially_copyable_v<T> && std::has_unique_object_representations_v<T>) ||
                          std::is_floating_point_v<T> || std::is_pointer_v<T>,
                      "padding bytes would make equal states differ");
        const size_t at = Bytes.size();
        Bytes.resize(at + sizeof(T));
        std::memcpy(Bytes.data() + at, &value, sizeof(T));
    }
    void Add(bool value) { Bytes.push_back(value ? 1 : 0); }
    template <typename T, size_t N>
    void Add(const T (&values)[N])
    {
        for (const T& value : values) Add(value);
    }
    void AddText(const std::string& text)
    {
        Add(text.size());
        Bytes.insert(Bytes.end(), text.begin(), text.end());
    }
    void Clear() { Bytes.clear(); }
    bool operator==(const TGui_FrameKey& other) const { return Bytes == other.Bytes; }

private:
    std::vector<unsigned char> Bytes;
};
