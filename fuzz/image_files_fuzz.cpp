// Image files: the header sniffer and the loader. The first byte picks the file's
// extension (the Targa sniffer goes by it); the rest is the file.
#include "foundation/ImageFiles.h"
#include "foundation/MemoryUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    static const char* const extensions[] = {".png", ".tga", ".jpg", ".img"};
    const std::string path = FuzzScratchFolder() + "/input" + extensions[data[0] % 4];
    {
        FuzzFile out(std::fopen(path.c_str(), "wb"));
        if (!out) return 0;
        if (size > 1 && std::fwrite(data + 1, 1, size - 1, out.get()) != size - 1) return 0;
    }

    int w = -1, h = -1;
    if (ReadImageFileSize(path, w, h) && (w <= 0 || h <= 0)) __builtin_trap();

    unsigned char* pixels = nullptr;
    int pw = 0, ph = 0;
    float aspect = 0;
    if (LoadImageFile(path, pixels, pw, ph, &aspect, data[0] & 4, false)) {
        if (!pixels || pw < 2 || ph < 2 || pw > MaxMapSize || ph > MaxMapSize) __builtin_trap();
        MemFree(pixels);
    }
    std::remove(path.c_str());
    return 0;
}
