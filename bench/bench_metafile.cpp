// Metafile textures drawn as the engine draws them: in this process with
// the renderer's code linked in (as the plug-in drew them before it had a
// renderer process), and through the plug-in and its renderer process; a
// typical EMF (filled shapes and text) and WMF, at 1024 texels on the
// longer side. Then, through the renderer once each, the files that break
// the libraries: 200,000 saved states in a WMF (capped), and an EMF whose
// dotted lines keep cairo busy for minutes (ended at the renderer's time
// limit).
//
//   bench_metafile   (no display needed)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "MetafileRender.h"
#include "scene/MetafilePlugin.h"
#include "scene/MetafileTexture.h"
#include "support/ImageFiles.h"

using namespace qemtest;

namespace {

int32_t DrawHere(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight, int32_t width,
                 int32_t height, uint8_t* out) {
    return DrawMetafile(data, size, kind, boxWidth, boxHeight, width, height, out) ? QEM_METAFILE_DRAWN
                                                                                   : QEM_METAFILE_REFUSED;
}
const QemMetafilePlugin kInProcess = {DrawHere};

std::string TypicalEmf() {
    std::string records;
    for (int i = 0; i < 20; ++i)
        records += EmfFilledRectangle(0x102030u * static_cast<uint32_t>(i + 1), i * 20, i * 10, i * 20 + 200, i * 10 + 100);
    records += EmfFont(-24, u"DejaVu Sans") + EmfText(20, 200, u"A typical picture with a caption");
    return EmfBytes(0, 0, 640, 480, records);
}

std::string TypicalWmf() {
    std::string records;
    for (int i = 0; i < 20; ++i)
        records += WmfFilledRectangle(0x102030u * static_cast<uint32_t>(i + 1), static_cast<int16_t>(i * 20),
                                      static_cast<int16_t>(i * 10), static_cast<int16_t>(i * 20 + 200),
                                      static_cast<int16_t>(i * 10 + 100));
    return WmfBytes(0, 0, 640, 480, 96, records);
}

std::string SavedStatesWmf() {
    std::string saves;
    for (int i = 0; i < 200000; ++i) saves += WmfRecord(0x001E, {});
    return WmfBytes(0, 0, 100, 100, 96, saves);
}

std::string BusyEmf() {
    std::string records = EmfRecord(95, {3, 0, 0, 0, 0, 0x10002, 1, 0, 0xFFFFFF, 0, 0}) + EmfRecord(37, {3});
    records += EmfRecord(27, {0, 50});
    for (uint32_t i = 0; i < 100; ++i) records += EmfRecord(54, {i % 2 ? 0 : 0x7FFFFFFFu, 50 + i % 7});
    return EmfBytes(0, 0, 100, 100, records);
}

void Draw(benchmark::State& state, const std::string& file, MetafileKind kind, bool inProcess, int32_t side) {
    const auto* data = reinterpret_cast<const uint8_t*>(file.data());
    int64_t drawn = 0;
    for (auto _ : state) {
        int32_t width = 0, height = 0;
        uint8_t* pixels = inProcess ? RenderMetafile(&kInProcess, data, file.size(), kind, side, &width, &height)
                                    : RenderMetafile(data, file.size(), kind, side, &width, &height);
        drawn += pixels != nullptr;
        std::free(pixels);
    }
    state.counters["drawn"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
}

void BM_TypicalEmf(benchmark::State& state) { Draw(state, TypicalEmf(), MetafileKind::kEnhanced, state.range(0), 1024); }
void BM_TypicalWmf(benchmark::State& state) { Draw(state, TypicalWmf(), MetafileKind::kPlaceable, state.range(0), 1024); }
void BM_SavedStatesWmf(benchmark::State& state) {
    Draw(state, SavedStatesWmf(), MetafileKind::kPlaceable, false, 1024);
}
void BM_BusyEmf(benchmark::State& state) { Draw(state, BusyEmf(), MetafileKind::kEnhanced, false, 1024); }

}  // namespace

// Argument 1: in this process; 0: through the renderer process.
BENCHMARK(BM_TypicalEmf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypicalWmf)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavedStatesWmf)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusyEmf)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
