// Ear clipping of outlines, side by side with the GLU tessellator on the
// same points: a convex polygon and a star (every other point pulled in) of
// 16 to 8,192 points, so that the size where the quadratic ear clipping
// falls behind shows. Both collect their triangles the same way, as
// x, y pairs appended to one list; GLU is held to separate triangles (an
// edge-flag callback) and the odd winding rule.
#include <benchmark/benchmark.h>

#include <GL/glu.h>

#include <cmath>
#include <vector>

#include "meshes/procedural/Extrusion.h"

namespace {

// Range(0): the point count; Range(1): 0 convex, 1 star.
std::vector<double> Outline(int64_t points, int64_t star) {
    std::vector<double> out;
    for (int64_t i = 0; i < points; ++i) {
        const double a = 2 * M_PI * static_cast<double>(i) / static_cast<double>(points);
        const double r = star && i % 2 ? 0.5 : 1.0;
        out.push_back(r * std::cos(a));
        out.push_back(r * std::sin(a));
    }
    return out;
}

void EarClip(benchmark::State& state) {
    const std::vector<double> outline = Outline(state.range(0), state.range(1));
    const std::vector<float> points(outline.begin(), outline.end());
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        benchmark::DoNotOptimize(EarClipTriangulate(points, out));
    }
    state.counters["triangles"] = static_cast<double>(out.size() / 6);
}

// GLU's callbacks append each vertex's x, y to the list.
void GLAPIENTRY Vertex(void* vertex, void* list) {
    const double* v = static_cast<const double*>(vertex);
    auto* out = static_cast<std::vector<float>*>(list);
    out->push_back(static_cast<float>(v[0]));
    out->push_back(static_cast<float>(v[1]));
}
void GLAPIENTRY Begin(GLenum) {}
void GLAPIENTRY End() {}
void GLAPIENTRY EdgeFlag(GLboolean) {}

void GluTessellator(benchmark::State& state) {
    // GLU reads x, y, z per vertex.
    const std::vector<double> flat = Outline(state.range(0), state.range(1));
    std::vector<double> points;
    for (size_t k = 0; k < flat.size(); k += 2) points.insert(points.end(), {flat[k], flat[k + 1], 0.0});
    GLUtesselator* tess = gluNewTess();
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    gluTessNormal(tess, 0, 0, 1);
    gluTessCallback(tess, GLU_TESS_BEGIN, reinterpret_cast<_GLUfuncptr>(Begin));
    gluTessCallback(tess, GLU_TESS_END, reinterpret_cast<_GLUfuncptr>(End));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<_GLUfuncptr>(EdgeFlag));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(Vertex));
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        gluTessBeginPolygon(tess, &out);
        gluTessBeginContour(tess);
        for (size_t k = 0; k < points.size(); k += 3) gluTessVertex(tess, &points[k], &points[k]);
        gluTessEndContour(tess);
        gluTessEndPolygon(tess);
        benchmark::DoNotOptimize(out.data());
    }
    gluDeleteTess(tess);
    state.counters["triangles"] = static_cast<double>(out.size() / 6);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int64_t star : {0, 1})
        for (int64_t points : {16, 64, 128, 256, 512, 2048, 8192}) b->Args({points, star});
    b->ArgNames({"points", "star"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(EarClip)->Apply(Sizes);
BENCHMARK(GluTessellator)->Apply(Sizes);

BENCHMARK_MAIN();
