#pragma once
// The parts of layer compositing that are visible outside it: the job records the
// compositor deals to the workers, the worker callback and the finishing step.
// TWEMMaterialMapSource::CompositeLayers drives them.
#include <atomic>
#include <cstdint>
#include <vector>

class KVX_MapLayer;
class TWEMMaterialMapSource;
struct LayerBlendArgs;
using LayerBlendKernel = void (*)(const LayerBlendArgs& args);

// One step over the texel rectangle x0 <= x < x1, y0 <= y < y1: the finishing step when
// Finish is set, else the layer's kernel when there is one, else clearing.
struct CompositeJob {
    int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    const KVX_MapLayer* Layer = nullptr;
    const uint8_t* SourceColour = nullptr;
    const uint8_t* SourceAlpha = nullptr;
    uint8_t Finish = 0;
    LayerBlendKernel Kernel = nullptr;
};

// What one worker needs; lives for one composite.
struct CompositeWorkerRecord {
    uint8_t* DestColour = nullptr; // the map's pixels, 3 bytes a texel
    uint8_t* DestAlpha = nullptr;  // the map's mask
    int32_t Width = 0;
    int32_t Height = 0;
    uint8_t First[3] = {0, 0, 0};  // background colours of the checkerboard
    uint8_t Second[3] = {0, 0, 0};
    std::vector<CompositeJob> Jobs;
};

// 1 while the jobs of an export composite run. Written by the compositing thread only,
// before the workers start and after they end.
extern std::atomic<uint8_t> CompositeForExport;

// Appends a job for the layer with the image's pixels and mask and the layer's kernel.
void AddLayerJob(CompositeWorkerRecord& record, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 KVX_MapLayer* layer, TWEMMaterialMapSource* image, uint8_t finish);
// Thread-cruncher job: runs the record's jobs in order (a CompositeWorkerRecord*).
void RunCompositeJobs(void* record);
// Turns the accumulated premultiplied colour into plain colour, clamped to 255 (0 where
// the alpha is 0). For display the result is then laid over 4 x 4 checker squares of the
// two colours by its alpha; for export the alpha stays as the coverage.
void FinishCompositeRect(uint8_t* destColour, const uint8_t* destAlpha, int32_t x0, int32_t y0, int32_t x1,
                         int32_t y1, int32_t width, int32_t height, const uint8_t first[3],
                         const uint8_t second[3]);
