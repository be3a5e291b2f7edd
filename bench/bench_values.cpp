// Costs of the value operations that every instruction leans on.
#include <benchmark/benchmark.h>

#include "vm/VmValue.h"

static void BM_StringAppend(benchmark::State& state) {
    for (auto _ : state) {
        CVmValue v;
        v.SetString("");
        for (int i = 0; i < 1000; ++i) v.asString->Append("abcdefgh", 8);
        benchmark::DoNotOptimize(v.asString->data);
    }
}
BENCHMARK(BM_StringAppend);

static void BM_ArrayFillAndRelease(benchmark::State& state) {
    CVmValue one;
    one.SetInteger(1);
    for (auto _ : state) {
        CVmValue a;
        a.SetArray(new CVmArray());
        for (int i = 0; i < 1000; ++i) a.asArray->Append(one);
        benchmark::DoNotOptimize(a.asArray);
    }
}
BENCHMARK(BM_ArrayFillAndRelease);

static void BM_EncodeDecode(benchmark::State& state) {
    CVmValue a;
    a.SetArray(new CVmArray());
    CVmValue s;
    s.SetString("payload");
    for (int i = 0; i < 100; ++i) a.asArray->Append(s);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        ByteWriter w(bytes);
        a.WriteTo(w);
        ByteReader r(bytes);
        CVmValue back;
        back.ReadFrom(r, nullptr);
        benchmark::DoNotOptimize(back.asArray);
    }
}
BENCHMARK(BM_EncodeDecode);

// A large value decoded as a packet of the network is (eight bytes of
// memory for each of its bytes, and a floor): an array of a million
// Integers (5 MB), and one of 200,000 Strings of 27 characters. Each decode builds its
// table as the elements come and gives its freed memory back after it.
static void BM_DecodeLargeArray(benchmark::State& state) {
    const bool strings = state.range(0) != 0;
    CVmValue a;
    a.SetArray(new CVmArray());
    CVmValue item;
    if (strings)
        item.SetString("the payload of a long value");
    else
        item.SetInteger(7);
    for (int i = 0; i < (strings ? 200000 : 1000000); ++i) a.asArray->Append(item);
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    a.WriteTo(w);
    for (auto _ : state) {
        ByteReader r(bytes.data(), bytes.size(), 8);
        CVmValue back;
        if (!back.ReadFrom(r, nullptr)) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(back.asArray);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_DecodeLargeArray)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
