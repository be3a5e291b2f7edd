/*
 * Turns a ColladaModel into a flat byte stream and back. WriteModel emits a start marker, then the
 * nodes, parent indexes, geometries, mesh-node links and materials, each array as a 64-bit count
 * followed by its raw values, and an end marker. ReadModel walks the same order with a Reader that
 * checks every count against the bytes left and a memory budget before resizing anything, so a
 * short or inflated stream fails before any large allocation. The writer's and reader's field
 * orders must change together.
 */
#include "ModelStream.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

constexpr char kStart[8] = {'Q', 'E', 'M', 'D', 'A', 'E', '2', '\0'};
constexpr char kEnd[4] = {'E', 'N', 'D', '.'};

class Writer {
public:
    explicit Writer(std::string& out) : m_out(out) {}

    void Bytes(const void* data, size_t size) {
        if (size) m_out.append(static_cast<const char*>(data), size);
    }
    void Count(size_t n) {
        // Counts always take 8 bytes whatever the width of size_t, matching the uint64_t that
        // Reader::Count reads.
        const uint64_t v = n;
        Bytes(&v, sizeof v);
    }
    template <typename T>
    void Array(const T* values, size_t n) {
        // Values are copied byte for byte, so only types whose bytes are their whole value can be
        // streamed.
        static_assert(std::is_trivially_copyable_v<T>);
        Count(n);
        Bytes(values, n * sizeof(T));
    }
    template <typename T>
    void Array(const std::vector<T>& values) {
        Array(values.data(), values.size());
    }
    void Text(const std::string& text) {
        // A name is a counted char array with no terminator.
        Array(text.data(), text.size());
    }

private:
    std::string& m_out;
};

// The fewest stream bytes of a node (its name's count, its matrix), of a
// geometry (the counts of its eight arrays) and of a material (its colours,
// shininess and transparency, the counts of its two names).
constexpr size_t kNodeStreamBytes = 8 + 8 + 16 * sizeof(float);
// Each geometry has eight arrays, so even an empty one takes eight 8-byte counts: 64 bytes.
constexpr size_t kMeshStreamBytes = 8 * 8;
// Worked: four colours at 8 + 12 = 80, shininess and transparency at 2 × (8 + 4) = 24, two empty
// names 16: 120 bytes.
constexpr size_t kMaterialStreamBytes = 4 * (8 + 3 * sizeof(float)) + 2 * (8 + sizeof(float)) + 2 * 8;

// Every read checks what is left; after the first failure all reads fail.
// Every count is checked against the bytes left (at the fewest bytes an
// element takes in the stream) and against the memory budget (at what an
// element takes in memory) before anything is made for it.
class Reader {
public:
    Reader(std::string_view in, uint64_t budget) : m_data(in.data()), m_left(in.size()), m_budget(budget) {}

    bool Bytes(void* out, size_t size) {
        // Failure is sticky: m_ok turns false, and every later Bytes returns false at once.
        if (!m_ok || size > m_left) return m_ok = false;
        if (size == 0) return true;
        std::memcpy(out, m_data, size);
        m_data += size;
        m_left -= size;
        return true;
    }
    // A count of elements of at least `size` stream bytes that the rest can
    // hold, each taking `memory` bytes of the budget (0: part of an element
    // already counted).
    bool Count(size_t& n, size_t size, size_t memory) {
        uint64_t v = 0;
        // Dividing rather than multiplying keeps v × size from overflowing; with 100 bytes left
        // and nodes of at least 80 bytes, a count above 1 fails.
        if (!Bytes(&v, sizeof v) || v > m_left / size) return m_ok = false;
        // The same division guards the budget, so the subtraction below cannot wrap.
        if (memory && v > m_budget / memory) {
            m_overBudget = true;
            return m_ok = false;
        }
        // The budget is charged before the elements exist, so later counts see only what remains.
        m_budget -= v * memory;
        n = static_cast<size_t>(v);
        return true;
    }
    template <typename T>
    bool Array(std::vector<T>& values) {
        size_t n = 0;
        // Values are stored raw, so one element costs sizeof(T) both in the stream and in memory.
        if (!Count(n, sizeof(T), sizeof(T))) return false;
        values.resize(n);
        return Bytes(values.data(), n * sizeof(T));
    }
    template <typename T, size_t N>
    bool Fixed(T (&values)[N]) {
        size_t n = 0;
        // Memory 0, since the fixed array lies inside a record already charged; a count other than
        // N fails the read.
        return Count(n, sizeof(T), 0) && (n == N || (m_ok = false)) && Bytes(values, sizeof values);
    }
    bool Text(std::string& text) {
        size_t n = 0;
        if (!Count(n, 1, 1)) return false;
        text.resize(n);
        return Bytes(text.data(), n);
    }
    bool Marker(const char* expected, size_t size) {
        // Holds at most 8 bytes, enough for both markers.
        char got[8];
        return Bytes(got, size) && (std::memcmp(got, expected, size) == 0 || (m_ok = false));
    }
    bool AtEnd() const {
        // Bytes left after the end marker make the stream fail.
        return m_ok && m_left == 0;
    }
    bool OverBudget() const { return m_overBudget; }

private:
    const char* m_data;
    size_t m_left;
    uint64_t m_budget;
    bool m_ok = true;
    bool m_overBudget = false;
};

void WriteColour(Writer& w, const float (&rgb)[3]) {
    // Written as a counted array of three, so the reader's Fixed can check that the count is 3.
    w.Array(rgb, 3);
}

}  // namespace

std::string WriteModel(const ColladaModel& model) {
    std::string out;
    WriteModel(model, out);
    return out;
}

void WriteModel(const ColladaModel& model, std::string& out) {
    // clear keeps the string's capacity for the next model.
    out.clear();
    Writer w(out);
    w.Bytes(kStart, sizeof kStart);
    w.Count(model.nodes.size());
    for (const ColladaNode& node : model.nodes) {
        w.Text(node.name);
        w.Array(node.matrix, 16);
    }
    w.Array(model.parentIndexes);
    w.Count(model.geometries.size());
    for (const ColladaMesh& mesh : model.geometries) {
        w.Array(mesh.positions);
        w.Array(mesh.triangles);
        w.Array(mesh.texCoords);
        w.Array(mesh.normals);
        w.Array(mesh.triangleRanges);
        w.Array(mesh.texFaceRanges);
        w.Array(mesh.subsetNames);
        w.Array(mesh.subsetMaterials);
    }
    w.Array(model.meshNodeIndexes);
    w.Array(model.meshGeometries);
    w.Count(model.materials.size());
    for (const ColladaMaterial& material : model.materials) {
        WriteColour(w, material.ambient);
        WriteColour(w, material.diffuse);
        WriteColour(w, material.emission);
        WriteColour(w, material.specular);
        // Single floats go out as arrays of one so that they read back through Fixed like the
        // colours.
        w.Array(&material.shininess, 1);
        w.Array(&material.transparency, 1);
        w.Text(material.diffuseTexture);
        w.Text(material.secondTexture);
    }
    w.Bytes(kEnd, sizeof kEnd);
}

std::unique_ptr<ColladaModel> ReadModel(std::string_view bytes, int32_t upAxis, uint64_t budget, bool* overBudget) {
    if (overBudget) *overBudget = false;
    auto model = std::make_unique<ColladaModel>();
    Reader r(bytes, budget);
    size_t n = 0;
    // Each resize takes n only while ok holds, so a failed count makes no elements and the loop
    // after it does nothing.
    bool ok = r.Marker(kStart, sizeof kStart) && r.Count(n, kNodeStreamBytes, sizeof(ColladaNode));
    model->nodes.resize(ok ? n : 0);
    for (ColladaNode& node : model->nodes) ok = ok && r.Text(node.name) && r.Fixed(node.matrix);
    ok = ok && r.Array(model->parentIndexes) && r.Count(n, kMeshStreamBytes, sizeof(ColladaMesh));
    model->geometries.resize(ok ? n : 0);
    for (ColladaMesh& mesh : model->geometries)
        ok = ok && r.Array(mesh.positions) && r.Array(mesh.triangles) && r.Array(mesh.texCoords) &&
             r.Array(mesh.normals) && r.Array(mesh.triangleRanges) && r.Array(mesh.texFaceRanges) &&
             r.Array(mesh.subsetNames) && r.Array(mesh.subsetMaterials);
    ok = ok && r.Array(model->meshNodeIndexes) && r.Array(model->meshGeometries) &&
         r.Count(n, kMaterialStreamBytes, sizeof(ColladaMaterial));
    model->materials.resize(ok ? n : 0);
    for (ColladaMaterial& m : model->materials) {
        // Fixed needs an array, so each scalar is read into a one-element local and then copied
        // into the material.
        float shininess[1] = {0}, transparency[1] = {0};
        ok = ok && r.Fixed(m.ambient) && r.Fixed(m.diffuse) && r.Fixed(m.emission) && r.Fixed(m.specular) &&
             r.Fixed(shininess) && r.Fixed(transparency) && r.Text(m.diffuseTexture) && r.Text(m.secondTexture);
        m.shininess = shininess[0];
        m.transparency = transparency[0];
    }
    ok = ok && r.Marker(kEnd, sizeof kEnd) && r.AtEnd();
    // Set only when a count was refused by the budget, not for other failures.
    if (overBudget) *overBudget = r.OverBudget();
    // Even a stream that reads whole is dropped unless KeepsPromises accepts the model, and only
    // then is it published.
    if (!ok || !model->KeepsPromises()) return nullptr;
    model->Publish(upAxis);
    return model;
}
