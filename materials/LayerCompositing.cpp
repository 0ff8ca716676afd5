// Layer compositing: the changed tiles of a scene image map rebuilt from its visible layer
// images, bottom layer first, spread over the thread cruncher.
//
// Map of this file:
//   finishing    premultiplied colour back to plain colour, checkerboard for display
//   jobs         AddLayerJob, RunCompositeJobs (row bands of one run, all its jobs),
//                slicing a few runs over many workers
//   compositing  TWEMMaterialMapSource::CompositeLayers
#include "materials/LayerCompositing.h"

#include "foundation/BlendTables.h"
#include "foundation/TWEMThreadCruncher.h"
#include "materials/KVX_LayerGroup.h"
#include "materials/KVX_MapLayer.h"
#include "materials/LayerBlendModes.h"
#include "materials/TWEMMaterialMapSource.h"

#include <algorithm>
#include <array>

std::atomic<uint8_t> CompositeForExport{0};

namespace {

// ==== finishing ====

// Entry 256 a + c: the plain colour of premultiplied c under alpha a, c x 255 / a
// truncated, clamped to 255 (a mode such as Lighten can raise the colour above its alpha);
// 0 for a = 0.
const uint8_t* UnpremultiplyTable()
{
    static const std::array<uint8_t, 65536> table = [] {
        std::array<uint8_t, 65536> t{};
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c) t[size_t(a * 256 + c)] = uint8_t(std::min(255, c * 255 / a));
        return t;
    }();
    return table.data();
}

template <bool Export>
void FinishRows(uint8_t* colour, const uint8_t* alpha, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t stride, const uint8_t first[3], const uint8_t second[3])
{
    const uint8_t* unpremultiply = UnpremultiplyTable();
    for (int32_t y = y0; y < y1; ++y) {
        const size_t row = size_t(y) * size_t(stride);
        uint8_t* c = colour + (row + size_t(x0)) * 3;
        const uint8_t* a = alpha + row;
        for (int32_t x = x0; x < x1; ++x, c += 3) {
            const int32_t coverage = a[x];
            const uint8_t* u = unpremultiply + coverage * 256;
            if constexpr (Export) {
                c[0] = u[c[0]];
                c[1] = u[c[1]];
                c[2] = u[c[2]];
            } else {
                // b + trunc((c - b) x a / 255) over 4 x 4 squares in map coordinates
                const uint8_t* b = (((x >> 2) + (y >> 2)) & 1) ? first : second;
                for (int k = 0; k < 3; ++k) c[k] = uint8_t(b[k] + (int32_t(u[c[k]]) - b[k]) * coverage / 255);
            }
        }
    }
}

// ==== jobs ====

// Rows of a run are done in bands of about this many texels, every job of the run over one
// band before the next, so the destination band stays in cache across the layers. Every
// step is per texel, so the order within a texel is what counts, and it is kept.
constexpr int64_t BandTexels = 8192;

void RunJob(const CompositeWorkerRecord& record, const CompositeJob& job, int32_t y0, int32_t y1)
{
    if (job.Finish) {
        FinishCompositeRect(record.DestColour, record.DestAlpha, job.X0, y0, job.X1, y1, record.Width,
                            record.Height, record.First, record.Second);
    } else if (job.Kernel) {
        LayerBlendArgs args;
        args.Layer = job.Layer;
        args.DestColour = record.DestColour;
        args.DestAlpha = record.DestAlpha;
        args.SourceColour = job.SourceColour;
        args.SourceAlpha = job.SourceAlpha;
        args.X0 = job.X0;
        args.Y0 = y0;
        args.X1 = job.X1;
        args.Y1 = y1;
        args.Stride = record.Width;
        args.Height = record.Height;
        job.Kernel(args);
    } else {
        ClearLayerRect(record.DestColour, record.DestAlpha, job.X0, y0, job.X1, y1, record.Width);
    }
}

bool SameRect(const CompositeJob& a, const CompositeJob& b)
{
    return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1;
}

// A stroke lists a few runs; with fewer runs than workers each is cut into bands of rows
// so that every worker gets a share. Bands of one run are disjoint like the runs.
constexpr int32_t MinSliceRows = 8;

std::vector<TWEMMaterialMapSource::TileRun> SliceRunsForWorkers(std::vector<TWEMMaterialMapSource::TileRun> runs,
                                                                int32_t workers)
{
    if (runs.empty() || runs.size() >= size_t(workers)) return runs;
    const int32_t pieces = int32_t((size_t(workers) + runs.size() - 1) / runs.size());
    std::vector<TWEMMaterialMapSource::TileRun> sliced;
    for (const TWEMMaterialMapSource::TileRun& run : runs) {
        const int32_t rows = run.Y1 - run.Y0;
        const int32_t n = std::max(1, std::min(pieces, rows / MinSliceRows));
        for (int32_t i = 0; i < n; ++i) {
            TWEMMaterialMapSource::TileRun slice = run;
            slice.Y0 = run.Y0 + int32_t(int64_t(rows) * i / n);
            slice.Y1 = run.Y0 + int32_t(int64_t(rows) * (i + 1) / n);
            sliced.push_back(slice);
        }
    }
    return sliced;
}

void GiveOpaqueMask(TWEMMaterialMapSource& image)
{
    TWEMImageMap& mask = image.GetMask();
    TWEMRecursiveLockScope scope(mask.GetLock());
    mask.SetSize(image.GetWidth(), image.GetHeight(), 1);
    mask.Fill(255);
}

} // namespace

void FinishCompositeRect(uint8_t* destColour, const uint8_t* destAlpha, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, int32_t width, int32_t /*height*/, const uint8_t first[3],
                         const uint8_t second[3])
{
    if (x0 >= x1 || y0 >= y1) return;
    if (CompositeForExport.load(std::memory_order_relaxed))
        FinishRows<true>(destColour, destAlpha, x0, y0, x1, y1, width, first, second);
    else
        FinishRows<false>(destColour, destAlpha, x0, y0, x1, y1, width, first, second);
}

void AddLayerJob(CompositeWorkerRecord& record, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 KVX_MapLayer* layer, TWEMMaterialMapSource* image, uint8_t finish)
{
    CompositeJob job;
    job.X0 = x0;
    job.Y0 = y0;
    job.X1 = x1;
    job.Y1 = y1;
    job.Layer = layer;
    job.SourceColour = image ? image->GetPixels() : nullptr;
    job.SourceAlpha = image ? image->GetMaskPixels() : nullptr;
    job.Finish = finish;
    job.Kernel = layer ? layer->GetBlendKernel() : nullptr;
    record.Jobs.push_back(job);
}

void RunCompositeJobs(void* data)
{
    const auto& record = *static_cast<const CompositeWorkerRecord*>(data);
    const std::vector<CompositeJob>& jobs = record.Jobs;
    for (size_t i = 0; i < jobs.size();) {
        size_t end = i + 1;
        while (end < jobs.size() && SameRect(jobs[i], jobs[end])) ++end;
        const CompositeJob& run = jobs[i];
        const int64_t width = std::max<int64_t>(1, run.X1 - run.X0);
        const int32_t band = int32_t(std::max<int64_t>(1, BandTexels / width));
        for (int32_t y = run.Y0; y < run.Y1; y += std::min(band, run.Y1 - y))
            for (size_t k = i; k < end; ++k) RunJob(record, jobs[k], y, std::min(y + band, run.Y1));
        i = end;
    }
}

// ==== compositing ====

void TWEMMaterialMapSource::CompositeLayers(bool forExport)
{
    KVX_LayerGroup* stack = GetLayerStack();
    if (!stack || stack->GetMembers().IsEmpty() || ChangedTileCount <= 0) return;
    TWEMRecursiveLockScope scope(Lock);

    if (!Div255Table) BuildBlendTables();
    BuildFalloffTable();
    BuildThresholdRamp(0.0f);
    CompositeForExport.store(0);

    auto releaseListedTiles = [this] {
        for (int32_t i = 0; i < ChangedTileCount; ++i) TileStates[size_t(ChangedTiles[size_t(i)])] = 1;
        ChangedTileCount = 0;
    };
    unsigned char* pixels = GetPixels();
    if (!pixels || BytesPerPixel != 3) {
        releaseListedTiles();
        return;
    }
    // Only listed tiles are written, so a new mask must be written everywhere once.
    if (!Mask.GetPixels() || !IsMaskSizeValid()) {
        GiveOpaqueMask(*this);
        MarkAllTilesChanged();
    }

    // Layer images in stack order, made to fit the map.
    std::vector<TWEMMaterialMapSource*> images;
    size_t position = 0;
    for (const auto& entry : GetOrderedLayerData()) {
        TWEMMaterialMapSource* image = GetMapSourceByID(entry.second);
        const bool bottom = position++ == 0;
        if (!image || image == this) continue;
        if (image->GetWidth() != Width || image->GetHeight() != Height) image->ResizeWithLayers(Width, Height);
        if (image->GetBytesPerPixel() != 3) image->SetColorDepth(3);
        if (!image->GetMaskPixels()) {
            if (!bottom) GiveOpaqueMask(*image);
        } else if (!image->IsMaskSizeValid()) {
            image->GetMask().Resample(Width, Height, 0);
        }
        images.push_back(image);
    }

    // The bottom visible layer decides whether the tiles are cleared and finished.
    TWEMMaterialMapSource* bottomVisible = nullptr;
    for (TWEMMaterialMapSource* image : images)
        if (KVX_MapLayer* layer = image->GetMapLayer(); layer && !layer->IsHidden()) {
            bottomVisible = image;
            break;
        }
    if (bottomVisible && !bottomVisible->GetMaskPixels()) GiveOpaqueMask(*bottomVisible);
    const bool clearAndFinish = !bottomVisible || bottomVisible->GetMaskPixels();

    struct Visible {
        KVX_MapLayer* Layer;
        TWEMMaterialMapSource* Image;
    };
    std::vector<Visible> visible;
    for (TWEMMaterialMapSource* image : images) {
        KVX_MapLayer* layer = image->GetMapLayer();
        // Pages the planes in here, before the pool is held.
        if (layer && !layer->IsHidden() && image->GetPixels() && image->GetMaskPixels())
            visible.push_back({layer, image});
    }

    uint8_t first[3], second[3];
    GetBackgroundColorBytes(first, second);
    unsigned char* mask = Mask.GetPixels();

    TWEMThreadCruncher& pool = GetThreadCruncher();
    TWEMCruncherReservation reservation(pool);
    pool.SetActiveWorkers(pool.GetConfiguredWorkers());
    const int32_t workers = pool.GetActiveWorkers();
    std::vector<CompositeWorkerRecord> records(static_cast<size_t>(workers));
    for (CompositeWorkerRecord& record : records) {
        record.DestColour = pixels;
        record.DestAlpha = mask;
        record.Width = Width;
        record.Height = Height;
        std::copy(first, first + 3, record.First);
        std::copy(second, second + 3, record.Second);
    }

    // Runs dealt round robin, every job of a run to the same worker: the workers write
    // disjoint rectangles.
    const std::vector<TileRun> runs = SliceRunsForWorkers(CutChangedTilesIntoRuns(), workers);
    for (size_t i = 0; i < runs.size(); ++i) {
        CompositeWorkerRecord& record = records[i % size_t(workers)];
        const TileRun& r = runs[i];
        CompositeJob bounds;
        bounds.X0 = r.X0;
        bounds.Y0 = r.Y0;
        bounds.X1 = r.X1;
        bounds.Y1 = r.Y1;
        if (clearAndFinish) record.Jobs.push_back(bounds);
        for (const Visible& v : visible) AddLayerJob(record, r.X0, r.Y0, r.X1, r.Y1, v.Layer, v.Image, 0);
        if (clearAndFinish) {
            bounds.Finish = 1;
            record.Jobs.push_back(bounds);
        }
    }

    struct ExportFlag {
        explicit ExportFlag(bool on) { CompositeForExport.store(on ? 1 : 0); }
        ~ExportFlag() { CompositeForExport.store(0); }
    };
    {
        ExportFlag flag(forExport);
        for (int32_t i = 0; i < workers; ++i) pool.AssignJob(i, RunCompositeJobs, &records[size_t(i)]);
        pool.RunAndJoin();
    }
    releaseListedTiles();
}
