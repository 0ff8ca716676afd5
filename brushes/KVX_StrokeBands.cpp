/*
 * Plans how several workers paint one map without sharing a row, and keeps them in step while they
 * do. Polygons are added in stroke order, then Cut splits the rows into bands, lists the members
 * of each band and, if asked, draws the triangles' seeds. Workers then claim bands and call
 * TakeDraws, LeaveDraws and FinishInBand for the polygons in them. The plan's lists are not
 * locked, so adding, cutting and clearing must happen while no worker uses the plan; only the
 * atomics and the hand-over generators change during the work.
 */
#include "brushes/KVX_StrokeBands.h"

#include <algorithm>

namespace {

// A polygon's set-up (corners, records, the kernel's entry) in texels' worth of work.
constexpr int64_t SetUpWork = 32;

// The seed range of the Noise kernel's reseeding: 100000 + a draw below 100000.
constexpr int32_t SeedSpan = 100000;
constexpr uint32_t SeedBase = 100000;

} // namespace

// ==== plan ====

void KVX_StrokeBands::Clear()
{
    Polygons.clear();
    ForgetCut();
}

// Keeps the polygons, so that Cut can start afresh on the same list. States and Draws may keep old
// contents: Cut resets the states, and a hand-over generator is written before it is read.
void KVX_StrokeBands::ForgetCut()
{
    Rows.clear();
    MemberStart.clear();
    Members.clear();
    Seeds.clear();
    NextBand.store(0);
    StopRequested.store(false);
}

void KVX_StrokeBands::Release()
{
    Clear();
    // Assigning an empty vector gives up the storage, which clear() would keep. StateCapacity must
    // drop to 0 along with States, or the next Cut would write through a null array.
    Polygons = std::vector<KVX_StrokePolygon>();
    Rows = std::vector<int32_t>();
    MemberStart = std::vector<int32_t>();
    Members = std::vector<int32_t>();
    Seeds = std::vector<uint32_t>();
    Draws = std::vector<TWEMRandom>();
    States.reset();
    StateCapacity = 0;
}

void KVX_StrokeBands::Add(const KVX_StrokePolygon& polygon)
{
    Polygons.push_back(polygon);
}

void KVX_StrokeBands::Cut(int32_t wanted, bool seeds)
{
    ForgetCut();
    if (Polygons.empty()) return;

    // The work of each row: the columns of every polygon that reaches it, and a set-up
    // where a polygon starts.
    int32_t top = Polygons.front().FirstRow, bottom = Polygons.front().LastRow;
    for (const KVX_StrokePolygon& p : Polygons) {
        top = std::min(top, p.FirstRow);
        bottom = std::max(bottom, p.LastRow);
    }
    const size_t rows = size_t(int64_t(bottom) - top) + 1;
    // Each polygon adds its columns at its first row and takes them off after its last, so one
    // running sum yields every row's work. The extra entry in spans takes the removal for a
    // polygon ending on the bottom row.
    std::vector<int64_t> spans(rows + 1, 0), work(rows, 0);
    for (const KVX_StrokePolygon& p : Polygons) {
        spans[size_t(p.FirstRow - top)] += p.Columns;
        spans[size_t(p.LastRow - top) + 1] -= p.Columns;
        work[size_t(p.FirstRow - top)] += SetUpWork;
    }
    int64_t running = 0, total = 0;
    for (size_t r = 0; r < rows; ++r) {
        running += spans[r];
        work[r] += running;
        total += work[r];
    }

    // Cuts where the work so far passes the next share.
    const int64_t bands = std::clamp<int64_t>(wanted, 1, int64_t(rows));
    Rows.push_back(top);
    int64_t done = 0;
    // Polygons on rows 0 to 3 with 10 columns and rows 2 to 5 with 20 give row work 42, 10, 62,
    // 30, 20, 20, in total 184. For two bands the cut falls after row 2, where 114 * 2 first
    // reaches 184, so Rows becomes 0, 3, 6. A row allows one cut at most, so heavy rows at the end
    // can leave fewer bands than wanted.
    for (size_t r = 0; r + 1 < rows && int64_t(Rows.size()) < bands; ++r) {
        done += work[r];
        if (done * bands >= total * int64_t(Rows.size())) Rows.push_back(top + int32_t(r) + 1);
    }
    Rows.push_back(bottom + 1);

    const auto bandOf = [this](int32_t row) {
        return int32_t(std::upper_bound(Rows.begin(), Rows.end(), row) - Rows.begin()) - 1;
    };
    const int32_t count = BandCount();
    MemberStart.assign(size_t(count) + 1, 0);
    for (KVX_StrokePolygon& p : Polygons) {
        p.FirstBand = bandOf(p.FirstRow);
        p.LastBand = bandOf(p.LastRow);
        for (int32_t b = p.FirstBand; b <= p.LastBand; ++b) ++MemberStart[size_t(b) + 1];
    }
    // The counts, stored one place ahead, become start offsets: two bands of 2 members turn 0, 2,
    // 2 into 0, 2, 4. Filling by rising polygon index then keeps each band in stroke order.
    for (int32_t b = 0; b < count; ++b) MemberStart[size_t(b) + 1] += MemberStart[size_t(b)];
    Members.resize(size_t(MemberStart.back()));
    std::vector<int32_t> fill(MemberStart.begin(), MemberStart.end() - 1);
    for (int32_t i = 0; i < PolygonCount(); ++i) {
        const KVX_StrokePolygon& p = Polygons[size_t(i)];
        for (int32_t b = p.FirstBand; b <= p.LastBand; ++b) Members[size_t(fill[size_t(b)]++)] = i;
    }

    if (StateCapacity < Polygons.size()) {
        States = std::make_unique<State[]>(Polygons.size());
        StateCapacity = Polygons.size();
    }
    for (size_t i = 0; i < Polygons.size(); ++i) {
        States[i].BandsLeft.store(Polygons[i].LastBand - Polygons[i].FirstBand + 1, std::memory_order_relaxed);
        States[i].DrawsBand.store(-1, std::memory_order_relaxed);
        States[i].Touched.store(false, std::memory_order_relaxed);
    }

    if (!seeds) return;
    // Each triangle would reseed the program's generator from the seed before: the chain
    // is the same whatever order the workers reach the triangles in.
    int32_t triangles = 0, handOver = 0;
    // Polygons of 2, 0 and 3 triangles get first seeds 0, -1 and 2. Hand-over places go only to
    // polygons that cross a band border.
    for (KVX_StrokePolygon& p : Polygons) {
        p.FirstSeed = p.Triangles > 0 ? triangles : -1;
        p.HandOver = p.Triangles > 0 && p.FirstBand < p.LastBand ? handOver : -1;
        triangles += p.Triangles;
        if (p.HandOver >= 0) handOver += p.Triangles;
    }
    if (triangles == 0) return;
    Seeds.resize(size_t(triangles));
    Seeds[0] = ReseedRandomBelow(SeedSpan, SeedBase);
    for (size_t t = 1; t < Seeds.size(); ++t) {
        TWEMRandom next(Seeds[t - 1]);
        Seeds[t] = SeedBase + static_cast<uint32_t>(next.Range(0, SeedSpan - 1));
    }
    SeedRandom(Seeds.back());
    Draws.resize(size_t(handOver));
}

// ==== workers ====

int32_t KVX_StrokeBands::ClaimBand()
{
    if (Stopped()) return -1;
    // Each caller gets a different number. The counter may run past the last band, which just
    // yields -1.
    const int32_t band = NextBand.fetch_add(1, std::memory_order_relaxed);
    return band < BandCount() ? band : -1;
}

// Needs a plan cut with seeds and room for the polygon's triangles in draws. Bands are claimed in
// row order, so the band waited for already has a worker.
bool KVX_StrokeBands::TakeDraws(int32_t i, int32_t band, TWEMRandom* draws)
{
    const KVX_StrokePolygon& p = Polygons[size_t(i)];
    if (band == p.FirstBand) {
        for (int32_t k = 0; k < p.Triangles; ++k) draws[k].Seed(Seeds[size_t(p.FirstSeed + k)]);
        return true;
    }
    std::atomic<int32_t>& left = States[size_t(i)].DrawsBand;
    for (;;) {
        const int32_t seen = left.load(std::memory_order_acquire);
        if (seen == band - 1) break;
        if (Stopped()) return false;
        // Returns only once the value differs from the one seen, so a store made between the load
        // and the wait is not missed.
        left.wait(seen, std::memory_order_acquire);
    }
    std::copy_n(Draws.begin() + p.HandOver, p.Triangles, draws);
    return true;
}

void KVX_StrokeBands::LeaveDraws(int32_t i, int32_t band, const TWEMRandom* draws)
{
    const KVX_StrokePolygon& p = Polygons[size_t(i)];
    if (band >= p.LastBand || p.HandOver < 0) return;
    // The copy must come before the release store, which tells the next band that the generators
    // are complete. One set of places serves all borders, since each band takes the generators
    // before it leaves its own.
    std::copy_n(draws, p.Triangles, Draws.begin() + p.HandOver);
    std::atomic<int32_t>& left = States[size_t(i)].DrawsBand;
    left.store(band, std::memory_order_release);
    left.notify_all();
}

// Call once per polygon and band. With three bands the decrement returns 3, 2 and 1, and the
// caller that gets 1 is the last.
bool KVX_StrokeBands::FinishInBand(int32_t i, bool touched)
{
    State& state = States[size_t(i)];
    if (touched) state.Touched.store(true, std::memory_order_relaxed);
    // The last band's decrement follows every other band's in the counter's order, and
    // so sees their marks.
    return state.BandsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1 &&
           state.Touched.load(std::memory_order_relaxed);
}

void KVX_StrokeBands::Stop()
{
    // The flag goes first: a worker woken by the changed value must find it set, or it would wait
    // again.
    StopRequested.store(true, std::memory_order_release);
    // A changed value wakes a worker waiting for a hand-over; it then sees the stop.
    for (size_t i = 0; i < Polygons.size(); ++i) {
        State& state = States[i];
        state.DrawsBand.store(StoppedBand, std::memory_order_release);
        state.DrawsBand.notify_all();
    }
}

// For these polygons FinishInBand never returned true, so a caller learns of them only here.
std::vector<int32_t> KVX_StrokeBands::TouchedUnfinished() const
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < Polygons.size(); ++i)
        if (States[i].Touched.load() && States[i].BandsLeft.load() > 0) out.push_back(int32_t(i));
    return out;
}
