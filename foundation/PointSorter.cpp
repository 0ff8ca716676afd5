#include "foundation/PointSorter.h"

#include "foundation/TWEMMatrix4.h"

#include <cmath>
#include <utility>

TWEMPointSorter::TWEMPointSorter(int capacity, const float* reference, float tolerance, float dimension)
    : Dimension(0), Capacity(capacity > 0 ? capacity : 0), Tolerance(tolerance)
{
    if (dimension >= 3.0f) Dimension = 3;
    else if (dimension > 0.0f) Dimension = static_cast<int32_t>(dimension);
    for (int k = 0; k < Dimension && reference; ++k) Reference[k] = reference[k];
    Entries.resize(static_cast<size_t>(Capacity));
}

void TWEMPointSorter::SetPoint(int i, const float* point)
{
    if (!Valid(i) || !point) return;
    float d[3];
    SubtractFloats(d, point, Reference, Dimension);
    Entries[static_cast<size_t>(i)] = {i, VectorLength(d, Dimension), point};
}

void TWEMPointSorter::Sort()
{
    // Heap sort; keys within 1e-30 of each other count as equal.
    auto greater = [](const Entry& a, const Entry& b) { return a.Key - b.Key > 1e-30f; };
    Entry* e = Entries.data();
    const int n = Capacity;
    auto siftDown = [&](int root, int end) {
        while (true) {
            int child = 2 * root + 1;
            if (child >= end) return;
            if (child + 1 < end && greater(e[child + 1], e[child])) ++child;
            if (!greater(e[child], e[root])) return;
            std::swap(e[root], e[child]);
            root = child;
        }
    };
    for (int i = n / 2 - 1; i >= 0; --i) siftDown(i, n);
    for (int end = n - 1; end > 0; --end) {
        std::swap(e[0], e[end]);
        siftDown(0, end);
    }
}

int TWEMPointSorter::GetOriginalIndex(int i) const
{
    return Valid(i) ? Entries[static_cast<size_t>(i)].InputIndex : -1;
}

bool TWEMPointSorter::KeysClose(int a, int b) const
{
    if (!Valid(a) || !Valid(b)) return false;
    return std::fabs(Entries[static_cast<size_t>(a)].Key - Entries[static_cast<size_t>(b)].Key) <= Tolerance;
}

bool TWEMPointSorter::PointsClose(int a, int b) const
{
    if (!Valid(a) || !Valid(b)) return false;
    const float* p = Entries[static_cast<size_t>(a)].Point;
    const float* q = Entries[static_cast<size_t>(b)].Point;
    if (!p || !q) return false;
    float d[3];
    SubtractFloats(d, p, q, Dimension);
    return VectorLength(d, Dimension) < Tolerance;
}
