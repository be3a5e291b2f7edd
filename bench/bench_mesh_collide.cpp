// Box and segment tests, side by side with the Flexible Collision Library:
// - the oriented-box overlap test per pair of boxes, beside fcl's
//   OBB::overlap on the same 1024 pairs (about half of them overlapping);
// - a segment against a 20,000-triangle mesh (IsColliding: the box test,
//   then every triangle for the nearest hit), for a segment that hits, one
//   that misses every triangle inside the box and one that misses the box;
//   beside fcl answering whether a capsule of radius 1e-4 along the same
//   segment touches the same triangles through its prebuilt bounding-volume
//   tree (a yes/no answer, not the nearest hit).
#include <benchmark/benchmark.h>

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/math/bv/OBB.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "BenchMeshes.h"
#include "meshes/VROrientedBox.h"

namespace {

// --- Box pairs ----------------------------------------------------------------------

struct BoxPairs {
    std::vector<VROrientedBox> ours;
    std::vector<fcl::OBB<float>> theirs;
    int overlapping = 0;
};

const BoxPairs& Pairs() {
    static const BoxPairs pairs = [] {
        BoxPairs p;
        std::mt19937 random(42);
        std::uniform_real_distribution<float> unit(-1, 1), size(0.2f, 1.5f), place(-2.5f, 2.5f);
        for (int n = 0; n < 2048; ++n) {
            float q[4];
            for (float& v : q) v = unit(random);
            const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            const Eigen::Quaternionf rotation(q[3] / len, q[0] / len, q[1] / len, q[2] / len);
            const Eigen::Matrix3f r = rotation.toRotationMatrix();
            float m[16] = {};
            for (int k = 0; k < 3; ++k)
                for (int i = 0; i < 3; ++i) m[4 * k + i] = r(i, k);
            m[12] = place(random), m[13] = place(random), m[14] = place(random), m[15] = 1;
            VRBoundingBox box;
            for (int k = 0; k < 3; ++k) {
                const float h = size(random);
                box.min[k] = -h;
                box.max[k] = h;
            }
            p.ours.emplace_back(box, m);
            fcl::OBB<float> obb;
            obb.axis = r;
            obb.To = Eigen::Vector3f(m[12], m[13], m[14]);
            obb.extent = Eigen::Vector3f(box.max[0], box.max[1], box.max[2]);
            p.theirs.push_back(obb);
        }
        for (size_t n = 0; n < p.ours.size(); n += 2) p.overlapping += p.ours[n].Overlaps(p.ours[n + 1]);
        return p;
    }();
    return pairs;
}

void OrientedBoxOverlaps(benchmark::State& state) {
    const BoxPairs& p = Pairs();
    int hits = 0;
    for (auto _ : state) {
        for (size_t n = 0; n < p.ours.size(); n += 2) hits += p.ours[n].Overlaps(p.ours[n + 1]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.ours.size() / 2));
    state.counters["overlapping"] = double(p.overlapping);
}
BENCHMARK(OrientedBoxOverlaps);

void FclObbOverlap(benchmark::State& state) {
    const BoxPairs& p = Pairs();
    int hits = 0;
    for (auto _ : state) {
        for (size_t n = 0; n < p.theirs.size(); n += 2) hits += p.theirs[n].overlap(p.theirs[n + 1]);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(p.theirs.size() / 2));
    // The same boxes give the same answers.
    int agree = 0;
    for (size_t n = 0; n < p.theirs.size(); n += 2)
        agree += p.theirs[n].overlap(p.theirs[n + 1]) == p.ours[n].Overlaps(p.ours[n + 1]);
    state.counters["agreeing"] = double(agree);
}
BENCHMARK(FclObbOverlap);

// --- A segment against a mesh ------------------------------------------------------

const benchmesh::Shape& Terrain() {
    static const benchmesh::Shape shape = benchmesh::Grid(100, 100);  // 20,000 triangles
    return shape;
}

VRNewMesh& Mesh() {
    static VRNewMesh* mesh = [] {
        auto* m = new VRNewMesh();
        benchmesh::Load(Terrain(), *m);
        m->Finalize(0);
        return m;
    }();
    return *mesh;
}

// The grid spans 0..10 in x and z, -0.3..0.3 in y.
struct Segment {
    float p0[3], p1[3];
};
const Segment kSegments[] = {
    {{5.03f, 5, 5.07f}, {5.03f, -5, 5.07f}},      // down through the grid: a hit
    {{0.5f, 0.29f, 0.5f}, {9.5f, 0.29f, 9.5f}},   // inside the box, above the surface where it crosses
    {{-1, 5, -1}, {-1, -5, -1}},                  // beside the box
};

void MeshIsColliding(benchmark::State& state) {
    VRNewMesh& mesh = Mesh();
    const Segment& s = kSegments[state.range(0)];
    float point[3], normal[3], distance = 0;
    int32_t face = -1;
    bool hit = false;
    for (auto _ : state) {
        hit = mesh.IsColliding(s.p0, s.p1, point, normal, &face, 0, &distance);
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = hit;
    state.counters["triangles"] = double(mesh.triangleCount);
}
BENCHMARK(MeshIsColliding)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

struct FclScene {
    std::shared_ptr<fcl::BVHModel<fcl::OBBRSS<double>>> model;
    std::unique_ptr<fcl::CollisionObject<double>> object;
};

const FclScene& Fcl() {
    static const FclScene scene = [] {
        FclScene f;
        const benchmesh::Shape& s = Terrain();
        std::vector<fcl::Vector3<double>> points;
        for (size_t v = 0; v + 2 < s.positions.size(); v += 3)
            points.emplace_back(s.positions[v], s.positions[v + 1], s.positions[v + 2]);
        std::vector<fcl::Triangle> triangles;
        for (size_t t = 0; t + 2 < s.triangles.size(); t += 3)
            triangles.emplace_back(s.triangles[t], s.triangles[t + 1], s.triangles[t + 2]);
        f.model = std::make_shared<fcl::BVHModel<fcl::OBBRSS<double>>>();
        f.model->beginModel();
        f.model->addSubModel(points, triangles);
        f.model->endModel();
        f.object = std::make_unique<fcl::CollisionObject<double>>(f.model);
        return f;
    }();
    return scene;
}

void FclCapsuleCollide(benchmark::State& state) {
    const FclScene& f = Fcl();
    const Segment& s = kSegments[state.range(0)];
    const Eigen::Vector3d a(s.p0[0], s.p0[1], s.p0[2]), b(s.p1[0], s.p1[1], s.p1[2]);
    // fcl's capsule lies along z about its origin.
    auto capsule = std::make_shared<fcl::Capsule<double>>(1e-4, (b - a).norm());
    fcl::Transform3<double> place = fcl::Transform3<double>::Identity();
    place.linear() = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), b - a).toRotationMatrix();
    place.translation() = (a + b) / 2;
    fcl::CollisionObject<double> segment(capsule, place);
    fcl::CollisionRequest<double> request;
    bool hit = false;
    for (auto _ : state) {
        fcl::CollisionResult<double> result;
        hit = fcl::collide(&segment, f.object.get(), request, result) > 0;
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit"] = hit;
}
BENCHMARK(FclCapsuleCollide)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
