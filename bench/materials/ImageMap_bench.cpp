// Image-map work on a 4096 x 4096 RGBA image (64 MiB), each against memcpy of the same
// bytes in the same run; and the preview textures of an 8192 x 8192 RGB map (192 MiB).
// The texture figures need an X display with GLX (Xvfb will do); without one they are
// skipped.
//
// Map of this file:
//   baseline
//   resizing
//   colour depth
//   paging
//   textures of an 8192 x 8192 RGB map
#include "materials/TWEMImageMap.h"

#include "foundation/MemoryUtils.h"
#include "foundation/VirtualMemory.h"

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kSide = 4096;
constexpr size_t kPixels = size_t(kSide) * kSide;

// Filled once; every benchmark copies from it outside the timed part.
TWEMImageMap& Master(int32_t depth)
{
    static TWEMImageMap* images[5] = {};
    if (!images[depth]) {
        images[depth] = new TWEMImageMap();
        images[depth]->SetSize(kSide, kSide, depth);
        unsigned char* p = images[depth]->GetPixels();
        for (size_t i = 0; i < kPixels * size_t(depth); ++i) p[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    }
    return *images[depth];
}

// ==== baseline ====

void BM_Memcpy(benchmark::State& state)
{
    const size_t bytes = kPixels * size_t(state.range(0));
    std::vector<unsigned char> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_Memcpy)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same copy into a new block: the floor of every operation that makes a new buffer,
// since first-touch page faults can cost far more than the copy itself.
void BM_MemcpyFresh(benchmark::State& state)
{
    const size_t bytes = kPixels * size_t(state.range(0));
    std::vector<unsigned char> from(bytes, 1);
    for (auto _ : state) {
        void* to = MemAlloc(bytes);
        std::memcpy(to, from.data(), bytes);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        MemFree(to);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFresh)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// ==== resizing: destination side 4096 (same bytes as the baseline) and 2048 ====

void BM_CreateScaledCopy(benchmark::State& state)
{
    TWEMImageMap& image = Master(4);
    const int32_t side = int32_t(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.CreateScaledCopy(side, side));
        state.PauseTiming();
        image.ClearScaledCopies();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * side * side * 4);
}
BENCHMARK(BM_CreateScaledCopy)->Arg(4096)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeImageClosest(benchmark::State& state)
{
    TWEMImageMap& image = Master(4);
    const int32_t side = int32_t(state.range(0));
    std::vector<unsigned char> out(size_t(side) * side * 4);
    for (auto _ : state) {
        TWEMImageMap::ResizeImageClosest(out.data(), side, side, image.GetPixels(), kSide, kSide, 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
BENCHMARK(BM_ResizeImageClosest)->Arg(4096)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// ==== colour depth: range(0) -> range(1) ====

void BM_SetColorDepth(benchmark::State& state)
{
    const int32_t from = int32_t(state.range(0)), to = int32_t(state.range(1));
    TWEMImageMap image;
    for (auto _ : state) {
        state.PauseTiming();
        image.CopyPixelsFrom(Master(from));
        state.ResumeTiming();
        image.SetColorDepth(to);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * to);
}
BENCHMARK(BM_SetColorDepth)->Args({4, 3})->Args({3, 4})->Unit(benchmark::kMillisecond)->UseRealTime();

// ==== paging: out is the push and the writer until the bytes are in the file ====

void BM_PageOut(benchmark::State& state)
{
    VirtualMemoryInit();
    TWEMImageMap image;
    image.CopyPixelsFrom(Master(4));
    for (auto _ : state) {
        image.PushPixelsToVirtualMemory();
        VirtualMemoryWaitForWriter();
        state.PauseTiming();
        image.GetPixels();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
    image.SetSize(0, 0, 0);
    VirtualMemoryShutdown();
}
BENCHMARK(BM_PageOut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PageIn(benchmark::State& state)
{
    VirtualMemoryInit();
    TWEMImageMap image;
    image.CopyPixelsFrom(Master(4));
    for (auto _ : state) {
        state.PauseTiming();
        image.PushPixelsToVirtualMemory();
        VirtualMemoryWaitForWriter();
        state.ResumeTiming();
        benchmark::DoNotOptimize(image.GetPixels());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4);
    image.SetSize(0, 0, 0);
    VirtualMemoryShutdown();
}
BENCHMARK(BM_PageIn)->Unit(benchmark::kMillisecond)->UseRealTime();

// ==== textures of an 8192 x 8192 RGB map ====

// A GL context on a hidden window, made once; null without a display.
bool MakeGLContext()
{
    static int state = 0;   // 0 untried, 1 ready, 2 failed
    if (state) return state == 1;
    state = 2;
    Display* dpy = XOpenDisplay(std::getenv("DISPLAY"));
    if (!dpy) return false;
    int attributes[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None};
    XVisualInfo* visual = glXChooseVisual(dpy, DefaultScreen(dpy), attributes);
    if (!visual) return false;
    XSetWindowAttributes set = {};
    set.colormap = XCreateColormap(dpy, RootWindow(dpy, visual->screen), visual->visual, AllocNone);
    const Window win = XCreateWindow(dpy, RootWindow(dpy, visual->screen), 0, 0, 64, 64, 0, visual->depth,
                                     InputOutput, visual->visual, CWColormap, &set);
    GLXContext context = glXCreateContext(dpy, visual, nullptr, True);
    XFree(visual);
    if (!context || !glXMakeCurrent(dpy, win, context)) return false;
    state = 1;
    return true;
}

TWEMImageMap& BigMap()
{
    static TWEMImageMap* image = [] {
        auto* m = new TWEMImageMap();
        m->SetSize(8192, 8192, 3);
        unsigned char* p = m->GetPixels();
        for (size_t i = 0; i < m->GetByteCount(); ++i) p[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
        return m;
    }();
    return *image;
}

// The reduced texture bounded by range(0) on each side (resample and upload).
void BM_BuildPreview8192(benchmark::State& state)
{
    if (!MakeGLContext()) {
        state.SkipWithError("no X display with GLX");
        return;
    }
    TWEMImageMap& image = BigMap();
    const int32_t side = int32_t(state.range(0));
    for (auto _ : state) {
        image.BuildPreview(side, side);
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 8192 * 8192);
}
BENCHMARK(BM_BuildPreview8192)->Arg(1024)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 1024 x 1024 preview of a changed map (nearest sampling and upload).
void BM_UploadPreviewTexture8192(benchmark::State& state)
{
    if (!MakeGLContext()) {
        state.SkipWithError("no X display with GLX");
        return;
    }
    TWEMImageMap& image = BigMap();
    for (auto _ : state) {
        image.MarkChanged();
        image.UploadPreviewTexture();
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1024 * 1024);
}
BENCHMARK(BM_UploadPreviewTexture8192)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
