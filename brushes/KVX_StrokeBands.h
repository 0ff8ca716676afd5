#pragma once
// How the apply workers share one map of a stroke: the map's rows are cut into bands of
// about equal work, each band lists the stroke's polygons that reach into it in stroke
// order, and one worker at a time paints a band, its polygons clipped to the band's rows.
// So every texel is written by one worker, in the order in which one worker alone would
// write it: where triangles share texels (shared edges, seam bands, overlapping UVs), the
// map's bytes do not depend on how many workers there are or how they are timed.
//
// A stroke whose kernel draws a random number per texel (Noise) gets the triangles' seeds
// in stroke order, as one worker alone would draw them from the program's generator; a
// polygon that reaches into several bands hands its triangles' generators on from band to
// band, so that a triangle's texels draw in its own row order across the bands.
//
// Map of this file:
//   polygon       one polygon of the stroke, as planned
//   plan          adding polygons, cutting the bands, the seeds
//   workers       claiming bands, the generators' hand-over, finishing a polygon, stopping
#include "foundation/Random.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// ==== polygon ====

struct KVX_StrokePolygon {
    int32_t Polygon = 0;
    bool Seam = false;
    int32_t FirstRow = 0, LastRow = 0; // the rows its fan can reach, inside the map
    int32_t Columns = 1;               // the columns its fan can reach, for the work estimate
    int32_t Triangles = 0;             // fan triangles it hands to the kernel
    int32_t FirstBand = 0, LastBand = 0;
    int32_t FirstSeed = -1; // its first triangle's seed; -1 without seeds
    int32_t HandOver = -1;  // its first triangle's hand-over generator; -1 when it needs none
};

class KVX_StrokeBands {
public:
    // ==== plan ====
    // Forgets the last plan.
    void Clear();
    // Forgets it and frees its memory.
    void Release();
    // The next polygon in stroke order; its rows and columns are taken as they are (the
    // caller clips them to the map, first <= last).
    void Add(const KVX_StrokePolygon& polygon);
    // Cuts the rows the polygons reach into at most `wanted` bands of about equal work (at
    // least one row each) and lists each band's polygons. With seeds, the triangles' seeds
    // follow in stroke order from the program's generator, which is left as the triangles'
    // reseeding would leave it.
    void Cut(int32_t wanted, bool seeds);

    int32_t PolygonCount() const { return static_cast<int32_t>(Polygons.size()); }
    const KVX_StrokePolygon& Polygon(int32_t i) const { return Polygons[static_cast<size_t>(i)]; }
    int32_t BandCount() const { return Rows.empty() ? 0 : static_cast<int32_t>(Rows.size()) - 1; }
    // Band b holds the rows [BandBegin(b), BandEnd(b)).
    int32_t BandBegin(int32_t band) const { return Rows[static_cast<size_t>(band)]; }
    int32_t BandEnd(int32_t band) const { return Rows[static_cast<size_t>(band) + 1]; }
    // The polygons of a band, as indices in stroke order.
    const int32_t* MembersBegin(int32_t band) const { return Members.data() + MemberStart[static_cast<size_t>(band)]; }
    const int32_t* MembersEnd(int32_t band) const
    {
        return Members.data() + MemberStart[static_cast<size_t>(band) + 1];
    }
    bool HasSeeds() const { return !Seeds.empty(); }

    // ==== workers ====
    // The next band no worker has taken, in row order; -1 when none is left or the plan
    // was stopped.
    int32_t ClaimBand();
    // The generators of polygon i's triangles for its part in the band: seeded in its first
    // band, else as its part in the band before left them (waiting for it). False when the
    // plan was stopped meanwhile.
    bool TakeDraws(int32_t i, int32_t band, TWEMRandom* draws);
    // Polygon i's generators after its part in the band, for the band after.
    void LeaveDraws(int32_t i, int32_t band, const TWEMRandom* draws);
    // Polygon i's part in a band is done; touched: it is to be marked as painted. True for
    // the last of its bands when any of them touched it.
    bool FinishInBand(int32_t i, bool touched);
    // Polygon i may have been painted although its part ended with an error.
    void MarkTouched(int32_t i) { States[static_cast<size_t>(i)].Touched.store(true, std::memory_order_relaxed); }
    // No band is claimed after this and waiting workers give up.
    void Stop();
    bool Stopped() const { return StopRequested.load(std::memory_order_acquire); }
    // After the workers: the polygons touched in a band whose other bands were not painted.
    std::vector<int32_t> TouchedUnfinished() const;

private:
    struct State {
        std::atomic<int32_t> BandsLeft{0};
        std::atomic<int32_t> DrawsBand{-1}; // the band whose part left the hand-over generators
        std::atomic<bool> Touched{false};
    };
    static constexpr int32_t StoppedBand = -2;
    void ForgetCut();

    std::vector<KVX_StrokePolygon> Polygons;
    std::vector<int32_t> Rows;        // band b: rows [Rows[b], Rows[b + 1])
    std::vector<int32_t> MemberStart; // band b: Members[MemberStart[b] .. MemberStart[b + 1])
    std::vector<int32_t> Members;
    std::vector<uint32_t> Seeds;   // by triangle in stroke order
    std::vector<TWEMRandom> Draws; // hand-over generators
    std::unique_ptr<State[]> States;
    size_t StateCapacity = 0;
    std::atomic<int32_t> NextBand{0};
    std::atomic<bool> StopRequested{false};
};
