#pragma once
// Finds points within a tolerance of each other without testing every pair: points are
// sorted by their distance from a reference point, and only sorted neighbours whose
// distances differ by at most the tolerance need the full test. The points are not copied.
#include <cstdint>
#include <vector>

class TWEMPointSorter {
public:
    struct Entry {
        int32_t InputIndex = -1;
        float Key = 0.0f;                // distance from Reference
        const float* Point = nullptr;    // the caller's coordinates
    };

    // dimension is truncated and kept within 0..3.
    TWEMPointSorter(int capacity, const float* reference, float tolerance, float dimension);

    void SetPoint(int i, const float* point);   // ignored outside 0..Capacity-1
    void Sort();                                // by Key, ascending, stable; NaN last
    int GetOriginalIndex(int i) const;          // -1 outside 0..Capacity-1
    // Sorted positions; false when either lies outside 0..Capacity-1.
    bool KeysClose(int a, int b) const;         // |Key a - Key b| <= Tolerance
    bool PointsClose(int a, int b) const;       // distance < Tolerance

    int32_t Dimension;
    int32_t Capacity;
    float Tolerance;
    float Reference[3] = {0.0f, 0.0f, 0.0f};
    std::vector<Entry> Entries;

private:
    bool Valid(int i) const { return i >= 0 && i < Capacity; }
};
