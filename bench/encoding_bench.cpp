// Encoding cost beside the code page conversion that it cannot avoid, at 32 KiB and 1 MiB.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "encoding/base64.h"
#include "encoding/code_page.h"
#include "ratio_reporter.h"

namespace {

// Mixed Chinese and ASCII text whose code page 936 form is `bytes` long.
std::u16string MixedText(std::size_t bytes) {
    const std::u16string pattern = u"http://ying.zuidaziyuan.com/1707/血族第四季02.mp4?下载=普通&";
    std::u16string text;
    std::size_t size = 0;
    while (size < bytes) {
        for (char16_t c : pattern) {
            text += c;
            size += c < 0x80 ? 1 : 2;
            if (size >= bytes) break;
        }
    }
    return text;
}

void BM_Conversion(benchmark::State& state) {
    const std::u16string text = MixedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encoding::ToCodePage936(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_EncodeBase64(benchmark::State& state) {
    const std::u16string text = MixedText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(encoding::EncodeBase64(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The Base64 step alone, over the same text's bytes: what EncodeBase64 adds to the conversion.
void BM_Base64Step(benchmark::State& state) {
    const std::string bytes =
        encoding::ToCodePage936(MixedText(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(encoding::EncodeBase64Bytes(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Conversion)->Arg(32 << 10)->Arg(1 << 20)->Repetitions(12)->ReportAggregatesOnly(true);
BENCHMARK(BM_EncodeBase64)
    ->Arg(32 << 10)
    ->Arg(1 << 20)
    ->Repetitions(12)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Base64Step)->Arg(32 << 10)->Arg(1 << 20)->Repetitions(12)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Runs of the compared benchmarks are interleaved, so a busy moment of the machine falls
    // on both sides of a ratio alike; flags given on the command line still win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nMedian times, side by side:\n");
    reporter.PrintRatio("EncodeBase64 / conversion alone, 32 KiB", "BM_EncodeBase64/32768",
                        "BM_Conversion/32768", 1.5);
    reporter.PrintRatio("EncodeBase64 / conversion alone, 1 MiB", "BM_EncodeBase64/1048576",
                        "BM_Conversion/1048576", 1.5);
    reporter.PrintRatio("EncodeBase64 1 MiB / 32 KiB (32x the input)", "BM_EncodeBase64/1048576",
                        "BM_EncodeBase64/32768", 40.0);
    benchmark::Shutdown();
    return 0;
}
