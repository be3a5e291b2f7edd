#include "support/StandInDaeModel.h"

#include <algorithm>
#include <cstring>

namespace qemtest {

namespace {

// Little-endian 4-byte values, counts before arrays and texts.
class Writer {
public:
    // Copies exactly 4 bytes, so only 4-byte types (int32_t, float) may pass through Value, Fixed
    // and Array.
    void Value(const void* v) { m_out.append(static_cast<const char*>(v), 4); }
    void Int(int32_t v) { Value(&v); }
    template <class T, size_t N>
    void Fixed(const std::array<T, N>& values) {
        for (const T& v : values) Value(&v);
    }
    template <class T>
    void Array(const std::vector<T>& values) {
        Int(static_cast<int32_t>(values.size()));
        for (const T& v : values) Value(&v);
    }
    void Text(const std::string& text) {
        // The count is in bytes, and no terminator follows the text.
        Int(static_cast<int32_t>(text.size()));
        m_out += text;
    }
    std::string m_out;
};

// Reads what is there; past the end every value reads 0 and every count 0.
class Reader {
public:
    explicit Reader(const std::string& in) : m_in(in) {}
    void Value(void* v) {
        // Zeroed first, so a tail of 1 to 3 bytes reads as 0 rather than as a partial value.
        std::memset(v, 0, 4);
        if (m_at + 4 <= m_in.size()) std::memcpy(v, m_in.data() + m_at, 4);
        // m_at is capped at the input size, so m_in.size() - m_at never wraps around.
        m_at = std::min(m_at + 4, m_in.size());
    }
    int32_t Int() {
        int32_t v;
        Value(&v);
        return v;
    }
    // A count of items of `bytes` bytes that the rest can hold.
    size_t Count(size_t bytes) {
        const int32_t n = Int();
        // Zero or negative counts give 0; with 10 bytes left, Count(4) turns a claimed 100 into 2.
        return n <= 0 ? 0 : std::min(static_cast<size_t>(n), (m_in.size() - m_at) / bytes);
    }
    template <class T, size_t N>
    void Fixed(std::array<T, N>& values) {
        for (T& v : values) Value(&v);
    }
    template <class T>
    void Array(std::vector<T>& values) {
        values.resize(Count(4));
        for (T& v : values) Value(&v);
    }
    void Text(std::string& text) {
        const size_t n = Count(1);
        // n is already capped by Count(1), so substr never runs past the input.
        text = m_in.substr(m_at, n);
        m_at += n;
    }
    bool AtEnd() const { return m_at >= m_in.size(); }

private:
    // Holds a reference, so the Reader must not outlive the string it was given.
    const std::string& m_in;
    size_t m_at = 0;
};

// The smallest node, mesh and material each take more than this.
constexpr size_t kSmallest = 16;

}  // namespace

std::string EncodeStandInDaeModel(const StandInDaeModel& model) {
    Writer w;
    // Eight header ints, in the order Decode reads them.
    w.Int(model.none ? 1 : 0);
    w.Int(model.upAxis);
    w.Int(model.nodeCount);
    w.Int(model.meshCount);
    w.Int(model.materialCount);
    w.Int(static_cast<int32_t>(model.missingOperations));
    w.Int(model.noOperations ? 1 : 0);
    w.Int(model.tooLarge ? 1 : 0);
    // The real number of nodes, not nodeCount; the claimed count travels in the header.
    w.Int(static_cast<int32_t>(model.nodes.size()));
    for (const StandInDaeNode& n : model.nodes) {
        w.Text(n.name);
        w.Int(n.parent);
        w.Fixed(n.matrix);
        w.Fixed(n.position);
        w.Fixed(n.scale);
        w.Int(n.rotationKind);
        w.Fixed(n.rotation);
    }
    w.Int(static_cast<int32_t>(model.meshes.size()));
    for (const StandInDaeMesh& m : model.meshes) {
        w.Int(m.node);
        w.Array(m.positions);
        w.Array(m.triangles);
        w.Array(m.texCoords);
        w.Array(m.texFaces);
        w.Array(m.normals);
        w.Array(m.normalFaces);
        w.Array(m.triangleRanges);
        w.Array(m.texFaceRanges);
        w.Int(static_cast<int32_t>(m.subsetNames.size()));
        for (const std::string& name : m.subsetNames) w.Text(name);
        w.Array(m.subsetMaterials);
        // The counts come last in each mesh, so Decode can stop a truncated mesh before them.
        w.Fixed(m.counts);
    }
    w.Int(static_cast<int32_t>(model.materials.size()));
    for (const StandInDaeMaterial& m : model.materials) {
        w.Fixed(m.ambient);
        w.Fixed(m.diffuse);
        w.Fixed(m.emission);
        w.Fixed(m.specular);
        // shininess and transparency are floats, each written as its 4 bytes.
        w.Value(&m.shininess);
        w.Value(&m.transparency);
        w.Text(m.diffuseTexture);
        w.Text(m.secondTexture);
    }
    return w.m_out;
}

StandInDaeModel DecodeStandInDaeModel(const std::string& bytes) {
    StandInDaeModel model;
    Reader r(bytes);
    model.none = r.Int() != 0;
    model.upAxis = r.Int();
    model.nodeCount = r.Int();
    model.meshCount = r.Int();
    model.materialCount = r.Int();
    model.missingOperations = static_cast<uint32_t>(r.Int());
    model.noOperations = r.Int() != 0;
    model.tooLarge = r.Int() != 0;
    // The node count is capped by the bytes left, so a short file never allocates nodes it cannot
    // hold.
    model.nodes.resize(r.Count(kSmallest));
    for (StandInDaeNode& n : model.nodes) {
        r.Text(n.name);
        n.parent = r.Int();
        r.Fixed(n.matrix);
        r.Fixed(n.position);
        r.Fixed(n.scale);
        n.rotationKind = r.Int();
        r.Fixed(n.rotation);
    }
    model.meshes.resize(r.Count(kSmallest));
    for (StandInDaeMesh& m : model.meshes) {
        m.node = r.Int();
        r.Array(m.positions);
        r.Array(m.triangles);
        r.Array(m.texCoords);
        r.Array(m.texFaces);
        r.Array(m.normals);
        r.Array(m.normalFaces);
        r.Array(m.triangleRanges);
        r.Array(m.texFaceRanges);
        m.subsetNames.resize(r.Count(4));
        for (std::string& name : m.subsetNames) r.Text(name);
        r.Array(m.subsetMaterials);
        // An unfinished mesh answers what it holds.
        if (r.AtEnd()) break;
        // Skipped by the break, the counts keep their kStandInHeld defaults, as do all later
        // meshes.
        r.Fixed(m.counts);
    }
    // After a break at the end of input this reads 0, so an unfinished mesh list leaves no
    // materials.
    model.materials.resize(r.Count(kSmallest));
    for (StandInDaeMaterial& m : model.materials) {
        r.Fixed(m.ambient);
        r.Fixed(m.diffuse);
        r.Fixed(m.emission);
        r.Fixed(m.specular);
        r.Value(&m.shininess);
        r.Value(&m.transparency);
        r.Text(m.diffuseTexture);
        r.Text(m.secondTexture);
    }
    return model;
}

StandInDaeMesh StandInTriangles(int32_t triangles) {
    StandInDaeMesh mesh;
    for (int32_t t = 0; t < triangles; ++t) {
        const float x = static_cast<float>(t);
        // Triangle t has its own three corners; for t = 1 they are (1,0,0), (2,0,0), (1,1,0),
        // indexed 3, 4 and 5.
        mesh.positions.insert(mesh.positions.end(), {x, 0, 0, x + 1, 0, 0, x, 1, 0});
        mesh.texCoords.insert(mesh.texCoords.end(), {0, 0, 1, 0, 0, 1});
        mesh.triangles.insert(mesh.triangles.end(), {3 * t, 3 * t + 1, 3 * t + 2});
    }
    // Valid because there is one texture coordinate pair per position.
    mesh.texFaces = mesh.triangles;
    // One (first, count) range covering every triangle, matching the single subset.
    mesh.triangleRanges = {0, triangles};
    mesh.texFaceRanges = {0, triangles};
    mesh.subsetNames = {"part"};
    mesh.subsetMaterials = {0};
    return mesh;
}

}  // namespace qemtest
