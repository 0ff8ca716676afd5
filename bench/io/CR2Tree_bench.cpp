// Reading a figure file into its line tree and writing the tree back out, against reading
// the same file line by line and writing its bytes back in one piece (the baseline of the
// same run). The tree's written copy must be the generated file again, line for line.
#include "bench/io/CR2Figure.h"
#include "foundation/FileServices.h"
#include "foundation/StringUtils.h"
#include "foundation/TWEMSystem.h"
#include "io/KVX_CR2Tree.h"
#include "platform/TempFiles.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

struct CR2BenchFiles {
    CR2BenchFiles()
    {
        WEMSystem().SetGuiThread();
        Text = MakeCR2FigureText();
        int fd = platform::CreateTempFile("cr2bench", "cr2", Source);
        ::close(fd);
        fd = platform::CreateTempFile("cr2bench", "out", Target);
        ::close(fd);
        std::FILE* file = std::fopen(Source.c_str(), "wb");
        std::fwrite(Text.data(), 1, Text.size(), file);
        std::fclose(file);
    }
    ~CR2BenchFiles()
    {
        DeleteFileOrRecycle(Source, false);
        DeleteFileOrRecycle(Target, false);
    }
    std::string Text, Source, Target;
};

CR2BenchFiles& BenchFiles()
{
    static CR2BenchFiles files;
    return files;
}

// Keyword and value of every line that has one: the written tree indents on its own.
std::string CR2LineSignature(const std::string& text)
{
    std::string out, key, value;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        SplitKeyValue(std::string_view(text).substr(start, end - start), key, value);
        if (!key.empty()) out += key + ' ' + value + '\n';
        start = end + 1;
    }
    return out;
}

void BM_CR2TreeReadWrite(benchmark::State& state)
{
    CR2BenchFiles& files = BenchFiles();
    for (auto _ : state) {
        std::unique_ptr<TWEMCR2TreeNode> root(ReadCR2Tree(files.Source));
        std::FILE* out = std::fopen(files.Target.c_str(), "wb");
        const bool written = root && WriteCR2Block(out, root->GetFirstChildNode(), 0);
        std::fclose(out);
        if (!written) state.SkipWithError("the tree was not written");
    }
    std::ifstream in(files.Target, std::ios::binary);
    std::ostringstream copy;
    copy << in.rdbuf();
    if (CR2LineSignature(copy.str()) != CR2LineSignature(files.Text))
        state.SkipWithError("the written tree differs from the file");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.Text.size()));
}

void BM_CR2LinesBaseline(benchmark::State& state)
{
    CR2BenchFiles& files = BenchFiles();
    std::string line, all;
    for (auto _ : state) {
        std::FILE* in = std::fopen(files.Source.c_str(), "rb");
        all.clear();
        while (ReadTextLine(in, line)) {
            all += line;
            all += '\n';
        }
        std::fclose(in);
        std::FILE* out = std::fopen(files.Target.c_str(), "wb");
        std::fwrite(all.data(), 1, all.size(), out);
        std::fclose(out);
        benchmark::DoNotOptimize(all.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.Text.size()));
}

} // namespace

BENCHMARK(BM_CR2LinesBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CR2TreeReadWrite)->Unit(benchmark::kMillisecond);
