// One frame of a 200,000-triangle mesh in 100 subsets (one material each),
// drawn from recorded display lists, side by side with OpenSceneGraph
// drawing the very same triangles (the mesh's final positions, normals and
// indexes, one geometry with display lists and one material per subset)
// through an embedded viewer in the same GL context, window and camera.
//
// A frame is: clear, projection and view, the mesh, glFinish. The engine's
// subset and material lists are recorded by a draw before the timing; the
// viewer's lists by its first frame. Run under Xvfb (Mesa's software
// rasteriser): both sides rasterise the same pixels, so the difference is
// what each does around its lists.
#include <GL/freeglut.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Material>
#include <osgViewer/Viewer>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "scene/VRScene.h"

namespace {

constexpr int kSide = 256;  // window and viewport, pixels
constexpr int kSubsets = 100;
constexpr int kColumns = 500, kRows = 200;  // quads: 2 x 500 x 200 = 200,000 triangles
const float kEye[3] = {5, 9, 13}, kCentre[3] = {5, 0, 5}, kUp[3] = {0, 1, 0};

bool OpenWindow() {
    static int window = 0;
    if (window) return true;
    if (!std::getenv("DISPLAY")) return false;
    int argc = 1;
    char name[] = "bench_mesh_draw";
    char* argv[] = {name, nullptr};
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kSide, kSide);
    window = glutCreateWindow("bench_mesh_draw");
    glutDisplayFunc([] {});
    glViewport(0, 0, kSide, kSide);
    return window != 0;
}

// Pixels of the window that are not background: both sides must show the
// same field.
double DrawnPixels() {
    std::vector<unsigned char> rgb(size_t(kSide) * kSide * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSide, kSide, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    size_t drawn = 0;
    for (size_t k = 0; k < rgb.size(); k += 3) drawn += (rgb[k] | rgb[k + 1] | rgb[k + 2]) != 0;
    return double(drawn);
}

float SubsetColour(int s, int channel) { return 0.2f + 0.8f * float((s * (channel + 3) * 37) % 100) / 100.0f; }

// A wavy 10 x 10 field of kColumns x kRows quads; the triangles are split
// into kSubsets runs, one material each.
std::unique_ptr<VRNewMesh> MakeField() {
    std::vector<float> positions;
    std::vector<int32_t> triangles, ranges;
    std::vector<std::string> names;
    for (int y = 0; y <= kRows; ++y)
        for (int x = 0; x <= kColumns; ++x) {
            const float fx = float(x) / kColumns, fy = float(y) / kRows;
            positions.insert(positions.end(),
                             {fx * 10, 0.3f * std::sin(fx * 40) * std::cos(fy * 30), fy * 10});
        }
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x) {
            const int32_t a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    const int32_t per = int32_t(triangles.size() / 3) / kSubsets;
    for (int s = 0; s < kSubsets; ++s) {
        ranges.insert(ranges.end(), {s * per, per});
        names.push_back("s" + std::to_string(s));
    }
    VRMeshGeometry g;
    g.vertexCount = int32_t(positions.size() / 3);
    g.positions = positions;
    g.triangleCount = int32_t(triangles.size() / 3);
    g.triangles = triangles;
    g.groupCount = kSubsets;
    g.groupRanges = ranges;
    g.groupNames = names;
    auto mesh = std::make_unique<VRNewMesh>();
    if (mesh->SetGeometry(g) != 0) return nullptr;
    for (int s = 0; s < kSubsets; ++s) {
        VRMaterial& m = *mesh->Material(s);
        for (int k = 0; k < 3; ++k) m.diffuse[k] = SubsetColour(s, k);
    }
    return mesh;
}

struct Shared {
    std::unique_ptr<VRScene> scene;
    std::unique_ptr<VRNewMesh> mesh;
};

Shared& Setup() {
    static Shared shared;
    if (!shared.scene && OpenWindow()) {
        shared.scene = std::make_unique<VRScene>(60.0f, 0.1f, 1000.0f);
        shared.mesh = MakeField();
    }
    return shared;
}

void BeginEngineFrame(VRScene& scene) {
    VRCamera& camera = *scene.currentCamera;
    camera.mode = kCameraTarget;
    camera.SetPosition(kEye[0], kEye[1], kEye[2]);
    camera.target[0] = kCentre[0], camera.target[1] = kCentre[1], camera.target[2] = kCentre[2];
    scene.SceneBegin(nullptr, 0);
}

void EngineFrame(benchmark::State& state) {
    Shared& shared = Setup();
    if (!shared.mesh) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    VRNewMesh& mesh = *shared.mesh;
    glViewport(0, 0, kSide, kSide);
    BeginEngineFrame(*shared.scene);
    mesh.Draw(0, 0, 0, nullptr);  // records the lists
    glFinish();
    for (auto _ : state) {
        BeginEngineFrame(*shared.scene);
        benchmark::DoNotOptimize(mesh.Draw(0, 0, 0, nullptr));
        glFinish();
    }
    state.counters["triangles"] = double(shared.scene->primitiveCount);
    state.counters["pixels"] = DrawnPixels();
    state.counters["subsets"] = double(mesh.SubsetCount());
}

// The same triangles as one OpenSceneGraph geometry per subset.
osg::ref_ptr<osg::Node> SceneGraphOf(const VRNewMesh& mesh) {
    auto vertices = osg::ref_ptr<osg::Vec3Array>(new osg::Vec3Array);
    auto normals = osg::ref_ptr<osg::Vec3Array>(new osg::Vec3Array);
    for (int32_t v = 0; v < mesh.vertexCount; ++v) {
        const float* p = &mesh.positions[size_t(v) * 3];
        const float* n = &mesh.vertexNormals[size_t(v) * 3];
        vertices->push_back(osg::Vec3(p[0], p[1], p[2]));
        normals->push_back(osg::Vec3(n[0], n[1], n[2]));
    }
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    for (int32_t s = 0; s < mesh.SubsetCount(); ++s) {
        const VRMeshSubset& subset = mesh.subsets[size_t(s)];
        osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
        geometry->setVertexArray(vertices.get());
        geometry->setNormalArray(normals.get(), osg::Array::BIND_PER_VERTEX);
        auto elements = new osg::DrawElementsUInt(GL_TRIANGLES);
        for (int32_t k = 0; k < subset.triangleCount * 3; ++k)
            elements->push_back(GLuint(mesh.triangles[size_t(subset.firstIndex + k)]));
        geometry->addPrimitiveSet(elements);
        geometry->setUseVertexBufferObjects(false);
        geometry->setUseDisplayList(true);
        const VRMaterial& m = *mesh.Material(subset.materialIndex);
        osg::ref_ptr<osg::Material> material = new osg::Material;
        material->setAmbient(osg::Material::FRONT, osg::Vec4(m.ambient[0], m.ambient[1], m.ambient[2], m.ambient[3]));
        material->setDiffuse(osg::Material::FRONT, osg::Vec4(m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]));
        material->setSpecular(osg::Material::FRONT,
                              osg::Vec4(m.specular[0], m.specular[1], m.specular[2], m.specular[3]));
        material->setShininess(osg::Material::FRONT, m.shininess);
        geometry->getOrCreateStateSet()->setAttributeAndModes(material.get());
        geode->addDrawable(geometry.get());
    }
    return geode;
}

void SceneGraphFrame(benchmark::State& state) {
    Shared& shared = Setup();
    if (!shared.mesh) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    osgViewer::Viewer viewer;
    viewer.setThreadingModel(osgViewer::Viewer::SingleThreaded);
    viewer.setUpViewerAsEmbeddedInWindow(0, 0, kSide, kSide);
    viewer.setSceneData(SceneGraphOf(*shared.mesh));
    osg::Camera* camera = viewer.getCamera();
    camera->setClearColor(osg::Vec4(0, 0, 0, 0));
    camera->setComputeNearFarMode(osg::CullSettings::DO_NOT_COMPUTE_NEAR_FAR);
    camera->setProjectionMatrixAsPerspective(60.0, 1.0, 0.1, 1000.0);
    camera->setViewMatrixAsLookAt(osg::Vec3(kEye[0], kEye[1], kEye[2]), osg::Vec3(kCentre[0], kCentre[1], kCentre[2]),
                                  osg::Vec3(kUp[0], kUp[1], kUp[2]));
    viewer.frame();  // records the lists
    glFinish();
    for (auto _ : state) {
        viewer.frame();
        glFinish();
    }
    state.counters["pixels"] = DrawnPixels();
    state.counters["subsets"] = double(shared.mesh->SubsetCount());
}

}  // namespace

BENCHMARK(EngineFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(SceneGraphFrame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
