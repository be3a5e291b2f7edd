// What the engine costs around the GL per frame: a scene of CVmObj nodes,
// each with its own box mesh (12 triangles), transform and material, drawn by
// a script between SceneBegin and SceneEnd, beside a C++ loop of raw GL
// calls drawing the same triangles, transforms and materials from display
// lists in the same process, window and context. Then 10,000 nodes, and one
// node with a mesh of 100,000 triangles, to see how the cost grows.
//
// A frame is one call of the script's FRAME (scene begin, every node's
// Draw, scene end) or of the raw loop, then glFinish. Real time gives the
// frame rate; the CPU time is this thread's (the engine and the GL calls;
// Mesa's rasteriser works in threads of its own), and "process_ms" the
// whole process's. Run under Xvfb. At the end the ratios scene / raw GL are
// printed (medians of the repetitions).
//
// A third loop, "RawSameCalls", makes from C++ the GL calls a scene draw
// makes for each node, on the very lists the scene's nodes recorded: the
// node's matrix pushed and multiplied, the model-view read back for the
// view-volume test, the state switches around the subset, the mesh's
// material list and its subset's triangle list. The scene against it is
// what the engine itself costs; it against the plain raw loop is what those
// calls cost the GL.
//
// "InTurnNodes" draws a frame of each of the three loops in turn and counts
// each loop's time per frame, with the ratios (scene/raw and
// scene/same_calls) as counters.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/EngineModule.h"
#include "meshes/VRMaterial.h"
#include "meshes/VRNewMesh.h"
#include "meshes/script/CVmObj.h"
#include "scene/VRScene.h"
#include "support/EngineFixtures.h"
#include "support/ProgramBuilder.h"
#include "support/ScratchFolder.h"

using namespace qemtest;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// The script's global that holds its nodes.
constexpr int kNodesGlobal = 0;

// The scene: node k at grid place k % 1024 (32 x 32, 1.2 apart) of layer
// k / 1024 (3 apart in depth), turned by (37 k) % 360 degrees about
// (0.3, 1, 0.2), with colour k % 8 of the palette.
constexpr int kGrid = 32, kLayer = kGrid * kGrid;
const float kAxis[3] = {0.3f, 1.0f, 0.2f};
const float kPalette[8][4] = {{1, 0.2f, 0.2f, 1}, {0.2f, 1, 0.2f, 1}, {0.2f, 0.2f, 1, 1}, {1, 1, 0.2f, 1},
                              {1, 0.2f, 1, 1},    {0.2f, 1, 1, 1},    {1, 0.6f, 0.2f, 1}, {0.6f, 0.6f, 0.6f, 1}};

struct Placement {
    float position[3];
    float angle;
};

Placement PlacementOf(int k) {
    const int place = k % kLayer, layer = k / kLayer;
    return {{float(place % kGrid - 16) * 1.2f, float(place / kGrid - 16) * 1.2f, float(-40 - 3 * layer)},
            float((k * 37) % 360)};
}

// A box of side 1 about its centre: 8 corners, 12 triangles facing out.
const std::vector<float> kBoxCorners = {-0.5f, -0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, -0.5f, -0.5f, 0.5f, -0.5f,
                                        -0.5f, -0.5f, 0.5f,  0.5f, -0.5f, 0.5f,  0.5f, 0.5f, 0.5f,  -0.5f, 0.5f, 0.5f};
const std::vector<float> kBoxTriangles = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                                          3, 6, 2, 3, 7, 6, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};

// A wavy w x h grid of quads in the x-y plane, 10 across, about the origin.
struct Grid {
    std::vector<float> positions, triangles;
};
Grid WavyGrid(int w, int h) {
    Grid g;
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x) {
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            g.positions.insert(g.positions.end(),
                               {fx * 10 - 5, fy * 10 - 5, 0.3f * std::sin(fx * 40) * std::cos(fy * 30)});
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float a = float(y * (w + 1) + x), b = a + 1, c = a + float(w + 1), d = c + 1;
            g.triangles.insert(g.triangles.end(), {a, b, c, b, d, c});
        }
    return g;
}
constexpr int kBigColumns = 250, kBigRows = 200;  // 100,000 triangles
const float kBigPosition[3] = {0, 0, -12};

// The script. Globals: the nodes drawn, the palette, the subset names.
// BUILD(n): n box nodes as above. BUILDBIG(): one node with the wavy grid.
// FRAME(): SceneBegin, every node's Draw, SceneEnd.
void BuildScript(ProgramBuilder& b) {
    const int nodes = b.AddGlobal(), palette = b.AddGlobal(), names = b.AddGlobal();
    static_assert(kNodesGlobal == 0, "the nodes are the first global");
    const int diffuse = b.MethodName("DIFFUSE");
    b.Return();

    // mesh := a new mesh of the triangles; its material the palette's colour
    // k (a local) in a new material; object := a node of the mesh.
    auto node = [&](const std::vector<float>& positions, const std::vector<float>& triangles, const Opnd& k,
                    const Opnd& mesh, const Opnd& material, const Opnd& object, const Opnd& scratch) {
        b.CallNative("CVMNEWMESH", {}, mesh);
        b.CallMethod(mesh, "CREATEGEOMETRY",
                     {VInt(int32_t(positions.size() / 3)), VFloats(positions), VInt(0), VFloats({}),
                      VInt(int32_t(triangles.size() / 3)), VFloats(triangles), VInt(0), VFloats({}), VInt(0),
                      VFloats({}), VInt(1), VFloats({0, float(triangles.size() / 3), 0}), G(names)},
                     None());
        b.CallNative("CVMMATERIAL", {}, material);
        b.Emit(OP_MOD, k, I(8), scratch);
        b.Emit(OP_INDEX_READ, G(palette), scratch, scratch);
        b.Emit(OP_MEMBER_WRITE, scratch, I(diffuse), material);
        b.CallMethod(mesh, "SETMATERIAL", {material}, None());
        b.CallNative("CVMOBJ", {mesh}, object);
    };
    auto start = [&] {
        b.Emit(OP_ARRAY, I(0), None(), G(nodes));
        b.Emit(OP_ARRAY, I(0), None(), G(palette));
        for (const float* c : kPalette) b.Emit(OP_ARRAY_APPEND, VFloats({c[0], c[1], c[2], c[3]}), None(), G(palette));
        b.Emit(OP_ARRAY, I(0), None(), G(names));
        b.Emit(OP_ARRAY_APPEND, VStr("BOX"), None(), G(names));
    };

    b.Function("BUILD", 1);
    {
        Label loop = b.NewLabel(), done = b.NewLabel();
        b.Emit(OP_RESERVE, I(12));
        start();
        b.Emit(OP_COPY, I(0), None(), L(1));
        b.Bind(loop);
        b.Emit(OP_JUMP_GE, L(1), L(-1), At(done));
        node(kBoxCorners, kBoxTriangles, L(1), L(2), L(3), L(4), L(5));
        // Position and turn as PlacementOf.
        b.Emit(OP_MOD, L(1), I(kLayer), L(5));
        b.Emit(OP_DIV, L(1), I(kLayer), L(6));
        b.Emit(OP_MOD, L(5), I(kGrid), L(7));
        b.Emit(OP_SUB, L(7), I(16), L(7));
        b.Emit(OP_MUL, L(7), VReal(1.2f), L(7));
        b.Emit(OP_DIV, L(5), I(kGrid), L(8));
        b.Emit(OP_SUB, L(8), I(16), L(8));
        b.Emit(OP_MUL, L(8), VReal(1.2f), L(8));
        b.Emit(OP_MUL, L(6), I(-3), L(9));
        b.Emit(OP_SUB, L(9), I(40), L(9));
        b.CallMethod(L(4), "SETPOSITION", {L(7), L(8), L(9)}, None());
        b.Emit(OP_MUL, L(1), I(37), L(10));
        b.Emit(OP_MOD, L(10), I(360), L(10));
        b.CallMethod(L(4), "SETROTATION", {L(10), VReal(kAxis[0]), VReal(kAxis[1]), VReal(kAxis[2])}, None());
        b.Emit(OP_ARRAY_APPEND, L(4), None(), G(nodes));
        b.Emit(OP_INC, L(1));
        b.Emit(OP_JUMP, At(loop));
        b.Bind(done);
        b.Return();
    }

    b.Function("BUILDBIG", 0);
    {
        b.Emit(OP_RESERVE, I(5));
        start();
        const Grid g = WavyGrid(kBigColumns, kBigRows);
        node(g.positions, g.triangles, I(0), L(1), L(2), L(3), L(4));
        b.CallMethod(L(3), "SETPOSITION", {VReal(kBigPosition[0]), VReal(kBigPosition[1]), VReal(kBigPosition[2])},
                     None());
        b.Emit(OP_ARRAY_APPEND, L(3), None(), G(nodes));
        b.Return();
    }

    b.Function("FRAME", 0);
    {
        Label loop = b.NewLabel(), done = b.NewLabel();
        b.Emit(OP_RESERVE, I(3));
        b.CallNative("SCENEBEGIN", {}, None());
        b.Emit(OP_COPY, I(0), None(), L(1));
        b.Emit(OP_LEN, G(nodes), None(), L(2));
        b.Bind(loop);
        b.Emit(OP_JUMP_GE, L(1), L(2), At(done));
        b.Emit(OP_INDEX_READ, G(nodes), L(1), L(3));
        b.CallMethod(L(3), "DRAW", {}, None());
        b.Emit(OP_INC, L(1));
        b.Emit(OP_JUMP, At(loop));
        b.Bind(done);
        b.CallNative("SCENEEND", {}, None());
        b.Return();
    }
}

// The window, the engine module running the script, and what the raw loop
// draws.
struct Bench {
    int window = 0;
    ScratchFolder scratch;
    RecordingContainer container;
    std::unique_ptr<CVRModule3D> module;
    std::string built;  // what the script's nodes are now: "" or "box <n>" or "big"
    std::vector<GLuint> lists;
    std::vector<Placement> placements;
    // Per node for RawSameCalls: its matrix, and the lists of its mesh's
    // material and subset.
    std::vector<std::array<float, 16>> matrices;
    std::vector<GLuint> materialLists, triangleLists;
};

Bench* Setup() {
    static Bench* bench = nullptr;
    if (bench) return bench;
    if (!std::getenv("DISPLAY")) return nullptr;
    int argc = 1;
    char name[] = "bench_frame";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kWidth, kHeight);
    bench = new Bench;
    bench->window = glutCreateWindow("bench_frame");
    glutDisplayFunc([] {});
    ProgramBuilder b;
    BuildScript(b);
    const std::string script = WriteProgram(bench->scratch, "frame.bin", b);
    bench->module.reset(
        new CVRModule3D(script.c_str(), "", &bench->container, bench->window, 0x000000, nullptr, 0));
    if (!RunFramesUntil(*bench->module, CVRModule3D::Running)) {
        std::fprintf(stderr, "bench_frame: the script did not start\n");
        std::exit(1);
    }
    glViewport(0, 0, kWidth, kHeight);
    return bench;
}

// Runs the script function (with an Integer argument when n >= 0).
void CallScript(Bench& bench, const char* function, int32_t n = -1) {
    CVirtualMachine* vm = bench.module->Machine();
    if (n >= 0) vm->AddArgInteger(n);
    if (!vm->CallFunctionByName(function)) {
        std::fprintf(stderr, "bench_frame: %s failed\n", function);
        std::exit(1);
    }
}

void RawMaterial(const float* diffuse) {
    VRMaterial m;
    std::copy_n(diffuse, 4, m.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m.ambient);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m.diffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m.specular);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, m.emission);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m.shininess);
}

// The triangles with smooth normals (each corner's the sum of its faces').
void RawTriangles(const std::vector<float>& positions, const std::vector<float>& triangles) {
    std::vector<float> normals(positions.size(), 0.0f);
    for (size_t t = 0; t < triangles.size(); t += 3) {
        const float* p[3];
        for (int k = 0; k < 3; ++k) p[k] = &positions[size_t(triangles[t + k]) * 3];
        const float u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const float v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) normals[size_t(triangles[t + k]) * 3 + c] += n[c];
    }
    glBegin(GL_TRIANGLES);
    for (const float index : triangles) {
        float* n = &normals[size_t(index) * 3];
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (length > 0) glNormal3f(n[0] / length, n[1] / length, n[2] / length);
        glVertex3fv(&positions[size_t(index) * 3]);
    }
    glEnd();
}

// The raw loop's lists: per node its material and its triangles; and for
// RawSameCalls, per node its matrix.
void BuildRaw(Bench& bench, int n, bool big) {
    for (GLuint list : bench.lists) glDeleteLists(list, 1);
    bench.lists.clear();
    bench.placements.clear();
    bench.matrices.clear();
    const Grid g = big ? WavyGrid(kBigColumns, kBigRows) : Grid{kBoxCorners, kBoxTriangles};
    auto record = [](std::vector<GLuint>& lists, auto&& calls) {
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        calls();
        glEndList();
        lists.push_back(list);
    };
    for (int k = 0; k < n; ++k) {
        const float* colour = kPalette[big ? 0 : k % 8];
        const Placement p = big ? Placement{{kBigPosition[0], kBigPosition[1], kBigPosition[2]}, 0} : PlacementOf(k);
        record(bench.lists, [&] {
            RawMaterial(colour);
            RawTriangles(g.positions, g.triangles);
        });
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(p.position[0], p.position[1], p.position[2]);
        if (p.angle != 0) glRotatef(p.angle, kAxis[0], kAxis[1], kAxis[2]);
        glGetFloatv(GL_MODELVIEW_MATRIX, bench.matrices.emplace_back().data());
        glPopMatrix();
        bench.placements.push_back(p);
    }
}

// The lists the script's nodes draw from, which their first draw recorded:
// per node its material's and its subset's.
void TakeSceneLists(Bench& bench) {
    bench.materialLists.clear();
    bench.triangleLists.clear();
    const CVmArray* nodes = bench.module->Machine()->Globals()[kNodesGlobal].asArray;
    for (int32_t k = 0; k < nodes->count; ++k) {
        VRObj& node = static_cast<CVmObj*>(nodes->items[k].asObject)->Node();
        const VRNewMesh* mesh = dynamic_cast<const VRNewMesh*>(node.newMesh);
        const VRMaterial* material =
            mesh && !mesh->subsets.empty() ? mesh->Material(mesh->subsets[0].materialIndex) : nullptr;
        if (!material || !material->displayList || !mesh->subsets[0].displayList) {
            std::fprintf(stderr, "bench_frame: node %d drew without its lists\n", k);
            std::exit(1);
        }
        bench.materialLists.push_back(material->displayList);
        bench.triangleLists.push_back(mesh->subsets[0].displayList);
    }
}

void Prepare(Bench& bench, int n, bool big) {
    const std::string what = big ? "big" : "box " + std::to_string(n);
    if (bench.built == what) return;
    if (big)
        CallScript(bench, "BUILDBIG");
    else
        CallScript(bench, "BUILD", n);
    BuildRaw(bench, big ? 1 : n, big);
    CallScript(bench, "FRAME");
    glFinish();
    TakeSceneLists(bench);
    bench.built = what;
}

// The raw frame: the state and matrices a scene frame starts with (the
// projection the engine's last frame used, the default camera's identity
// view), then per node its transform and list.
void BeginRawFrame() {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(SceneProjectionMatrix);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
}

void EndRawFrame() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void RawFrame(const Bench& bench) {
    BeginRawFrame();
    for (size_t k = 0; k < bench.lists.size(); ++k) {
        const Placement& p = bench.placements[k];
        glPushMatrix();
        glTranslatef(p.position[0], p.position[1], p.position[2]);
        if (p.angle != 0) glRotatef(p.angle, kAxis[0], kAxis[1], kAxis[2]);
        glCallList(bench.lists[k]);
        glPopMatrix();
    }
    EndRawFrame();
}

// The raw frame with the GL calls of a scene node draw, on the nodes' lists.
void RawSameCallsFrame(const Bench& bench) {
    BeginRawFrame();
    float modelView[16];
    for (size_t k = 0; k < bench.lists.size(); ++k) {
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glMultMatrixf(bench.matrices[k].data());
        glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
        glEnable(GL_LIGHTING);
        glEnable(GL_CULL_FACE);
        glCallList(bench.materialLists[k]);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_2D);
        glCallList(bench.triangleLists[k]);
        glPopMatrix();
    }
    EndRawFrame();
}

// Pixels of the window that are not background: both sides must show the
// same picture.
double DrawnPixels() {
    std::vector<unsigned char> rgb(size_t(kWidth) * kHeight * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    size_t drawn = 0;
    for (size_t k = 0; k < rgb.size(); k += 3) drawn += (rgb[k] | rgb[k + 1] | rgb[k + 2]) != 0;
    return double(drawn);
}

double ProcessSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

enum class Loop { Scene, Raw, RawSameCalls };

void DrawFrame(Bench& bench, Loop loop) {
    switch (loop) {
    case Loop::Scene: CallScript(bench, "FRAME"); break;
    case Loop::Raw: RawFrame(bench); break;
    case Loop::RawSameCalls: RawSameCallsFrame(bench); break;
    }
    glFinish();
}

// nodes: state.range(0); big: one node of the 100,000-triangle grid.
void Frames(benchmark::State& state, Loop loop, bool big) {
    Bench* bench = Setup();
    if (!bench) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    const int n = big ? 1 : int(state.range(0));
    Prepare(*bench, n, big);
    DrawFrame(*bench, loop);  // one frame outside the timing
    const double process = ProcessSeconds();
    for (auto _ : state) DrawFrame(*bench, loop);
    const double frames = double(state.iterations());
    state.counters["process_ms"] = (ProcessSeconds() - process) * 1000.0 / frames;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["pixels"] = DrawnPixels();
    glutSwapBuffers();
}

void SceneNodes(benchmark::State& state) { Frames(state, Loop::Scene, false); }
void RawNodes(benchmark::State& state) { Frames(state, Loop::Raw, false); }
void RawSameCallsNodes(benchmark::State& state) { Frames(state, Loop::RawSameCalls, false); }
// The three loops' frames in turn, each timed by itself (real time). Each
// loop then finds its records as cold as a program finds them after its
// other work, and the host's drift falls on all three alike, so these
// ratios hold steadier than those of the loops run apart.
void InTurnNodes(benchmark::State& state) {
    Bench* bench = Setup();
    if (!bench) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    Prepare(*bench, int(state.range(0)), false);
    const Loop loops[3] = {Loop::Scene, Loop::RawSameCalls, Loop::Raw};
    double seconds[3] = {0, 0, 0};
    for (auto _ : state)
        for (int k = 0; k < 3; ++k) {
            const auto start = std::chrono::steady_clock::now();
            DrawFrame(*bench, loops[k]);
            seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    const double frames = double(state.iterations());
    state.counters["scene_ms"] = seconds[0] * 1e3 / frames;
    state.counters["same_calls_ms"] = seconds[1] * 1e3 / frames;
    state.counters["raw_ms"] = seconds[2] * 1e3 / frames;
    state.counters["scene/raw"] = seconds[0] / seconds[2];
    state.counters["scene/same_calls"] = seconds[0] / seconds[1];
}
void SceneBigMesh(benchmark::State& state) { Frames(state, Loop::Scene, true); }
void RawBigMesh(benchmark::State& state) { Frames(state, Loop::Raw, true); }

// Prints scene / raw of the median real, thread CPU and process CPU times.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            // Each repetition, or only the medians when the runs report
            // their aggregates alone.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type != Run::RT_Iteration && !median) || r.iterations == 0) continue;
            Times& t = (median ? m_medians : m_times)[r.benchmark_name().substr(0, r.benchmark_name().find("/min_time"))];
            const double frames = double(r.iterations);
            t.real.push_back(r.real_accumulated_time / frames);
            t.cpu.push_back(r.cpu_accumulated_time / frames);
            auto p = r.counters.find("process_ms");
            if (p != r.counters.end()) t.process.push_back(p->second.value / 1000.0);
        }
    }
    void PrintRatios() const {
        PrintRatios("scene / raw GL", "Scene", "Raw");
        PrintRatios("scene / raw GL making the scene's calls", "Scene", "RawSameCalls");
        PrintRatios("raw GL making the scene's calls / raw GL", "RawSameCalls", "Raw");
    }

private:
    // Rows "<first><rest>" against "<second><rest>".
    void PrintRatios(const char* title, const std::string& first, const std::string& second) const {
        std::printf("\n%s, medians per frame (ms: %s, %s):\n", title, first.c_str(), second.c_str());
        std::printf("  %-22s %-24s %-24s %-24s\n", "", "real", "thread CPU", "process CPU");
        std::set<std::string> names;
        for (const auto* map : {&m_times, &m_medians})
            for (const auto& entry : *map) names.insert(entry.first);
        for (const std::string& name : names) {
            if (name.rfind(first, 0) != 0) continue;
            const std::string rest = name.substr(first.size());
            const Times* a = Find(name);
            const Times* b = Find(second + rest);
            if (!b) continue;
            std::printf("  %-22s %-24s %-24s %-24s\n", rest.c_str(), Ratio(a->real, b->real).c_str(),
                        Ratio(a->cpu, b->cpu).c_str(), Ratio(a->process, b->process).c_str());
        }
    }

    struct Times {
        std::vector<double> real, cpu, process;
    };
    // The repetitions' times when the runs reported them, else their medians.
    const Times* Find(const std::string& name) const {
        for (const auto* map : {&m_times, &m_medians}) {
            auto it = map->find(name);
            if (it != map->end()) return &it->second;
        }
        return nullptr;
    }
    static double Median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
    static std::string Ratio(const std::vector<double>& a, const std::vector<double>& b) {
        char text[80];
        std::snprintf(text, sizeof text, "%.2f (%.2f, %.2f)", Median(a) / Median(b), Median(a) * 1e3,
                      Median(b) * 1e3);
        return text;
    }
    std::map<std::string, Times> m_times, m_medians;
};

}  // namespace

BENCHMARK(SceneNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RawNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RawSameCallsNodes)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(InTurnNodes)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(SceneBigMesh)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(RawBigMesh)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    // Five repetitions unless asked otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5";
    bool given = false;
    for (int i = 1; i < argc; ++i) given = given || std::string(argv[i]).rfind("--benchmark_repetitions", 0) == 0;
    if (!given) args.push_back(&repetitions[0]);
    argc = int(args.size());
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
