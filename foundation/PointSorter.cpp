#include "foundation/PointSorter.h"

#include "foundation/TWEMMatrix4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {

// The key's bits as an unsigned number that orders as the keys do; keys that are not
// numbers order after every other.
uint32_t OrderedBits(float key)
{
    if (std::isnan(key)) return UINT32_MAX;
    uint32_t bits;
    std::memcpy(&bits, &key, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

} // namespace

void TWEMPointSorter::Sort()
{
    // A stable radix sort on the key's bits, in three passes of 11, 11 and 10 bits: equal
    // keys keep their order, and the result is the same everywhere. The passes move the
    // ordered bits with the entry's position in the low half; the entries move once, at
    // the end.
    constexpr int Shifts[3] = {32, 43, 54};
    constexpr size_t Buckets = 2048;
    const size_t n = Entries.size();
    std::vector<uint64_t> items(n), moved(n);
    std::vector<size_t> start(3 * Buckets, 0);
    for (size_t i = 0; i < n; ++i) {
        items[i] = uint64_t{OrderedBits(Entries[i].Key)} << 32 | i;
        for (int pass = 0; pass < 3; ++pass) ++start[pass * Buckets + ((items[i] >> Shifts[pass]) & (Buckets - 1))];
    }
    for (int pass = 0; pass < 3; ++pass) {
        size_t* first = start.data() + pass * Buckets;
        // A digit that all keys share moves nothing.
        if (std::find(first, first + Buckets, n) != first + Buckets) continue;
        size_t sum = 0;
        for (size_t b = 0; b < Buckets; ++b) {
            const size_t count = first[b];
            first[b] = sum;
            sum += count;
        }
        for (size_t i = 0; i < n; ++i) moved[first[(items[i] >> Shifts[pass]) & (Buckets - 1)]++] = items[i];
        items.swap(moved);
    }
    std::vector<Entry> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = Entries[static_cast<size_t>(items[i] & 0xFFFFFFFFu)];
    Entries.swap(sorted);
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
