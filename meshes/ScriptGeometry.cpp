/*
 * Checks and converts the geometry a script supplies (six counts with their float arrays, subset
 * descriptions and optional smoothing groups) into a VRMeshGeometry and hands it to
 * VRNewMesh::SetGeometry. Apply runs every check first: LengthError, then negative counts, then
 * index ranges. So any rejection returns a message before the mesh is touched. Face, texture-face,
 * subset and smoothing values arrive as floats and are truncated to integers on the way.
 */
#include "meshes/ScriptGeometry.h"

#include <cmath>
#include <limits>

#include "meshes/VRMeshSubset.h"

namespace {

// Values each count stands for, per part.
constexpr std::array<int64_t, ScriptGeometry::kParts> kWidths = {3, 2, 3, 3, 3, 3};

// Indexed by Part, in the same order as kWidths; LengthError returns the entry of the first part
// that is too short.
const char* const kLengthMessages[ScriptGeometry::kParts] = {
    "Parameters 1 e 2: the number of vertices specified in the vector is less than required",
    "Parameters 3 e 4: the number of vertices specified in the vector is less than required",
    "Parameters 5 e 6: the number of faces specified in the vector is less than required",
    "Parameters 7 e 8:  the number of faces specified in the vector is less than required",
    "Parameters 9 e 10:  the number of normals specified in the vector is less than required",
    "Parameters 11 e 12:  the number of subsets specified in the vector is less than required",
};
const char* const kFewDescriptions =
    "Parameters 13: the number of descriptions specified in the vector is less than required";
const char* const kFewSmoothingGroups =
    "Parameter 14:  the number of smoothing groups specified in the vector is less than required";

const char* const kFaceOutOfRange = "Parameters 5 e 6: a face index is out of range";
const char* const kTexFaceOutOfRange = "Parameters 7 e 8: a texture face index is out of range";
const char* const kSubsetOutOfRange = "Parameters 11 e 12: a subset is out of range";
const char* const kNormalPerVertex = "Parameters 9 e 10: one normal per vertex is needed";
const char* const kNegativeCount = "A count is negative";
const char* const kNotBuilt = "The geometry cannot be built";

// A float truncated toward zero; out of range and NaN give INT32_MIN.
int32_t Truncate(float f) {
    // The negated test also catches NaN, which fails both comparisons; the INT32_MIN result is
    // negative, so AllIn and the subset check reject it.
    if (!(f > -2147483649.0f && f < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(f);
}

// The first `n` values truncated (n values are there).
std::vector<int32_t> Integers(const VRDataView<float>& v, size_t n) {
    std::vector<int32_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = Truncate(v.data[i]);
    return out;
}

// True for an empty vector; rejects any value below 0 or at or above count, so a count of 0
// rejects every value.
bool AllIn(const std::vector<int32_t>& values, int32_t count) {
    for (int32_t x : values)
        if (x < 0 || x >= count) return false;
    return true;
}

}  // namespace

const char* ScriptGeometry::LengthError() const {
    for (int p = 0; p < kParts; ++p)
        if (int64_t{counts[p]} * kWidths[p] > static_cast<int64_t>(values[p].size)) return kLengthMessages[p];
    if (int64_t{counts[Subsets]} > static_cast<int64_t>(descriptions.size())) return kFewDescriptions;
    if (hasSmoothingGroups && int64_t{counts[Faces]} > static_cast<int64_t>(smoothingGroups.size))
        return kFewSmoothingGroups;
    return nullptr;
}

const char* ScriptGeometry::Apply(VRNewMesh& mesh) const {
    if (const char* e = LengthError()) return e;
    // Runs after LengthError, so a negative count that LengthError let through is reported here
    // instead.
    for (int32_t c : counts)
        if (c < 0) return kNegativeCount;
    const int32_t nV = counts[Vertices], nT = counts[TexCoords], nF = counts[Faces], nTF = counts[TexFaces],
                  nN = counts[Normals], nS = counts[Subsets];
    const std::vector<int32_t> faces = Integers(values[Faces], size_t(nF) * 3);
    if (!AllIn(faces, nV)) return kFaceOutOfRange;
    std::vector<int32_t> texFaces = Integers(values[TexFaces], size_t(nTF) * 3);
    if (!AllIn(texFaces, nT)) return kTexFaceOutOfRange;
    // Texture faces fewer than the faces (but not none) are padded with zero indices; with 4 faces
    // and 2 texture faces, the 6 values grow to 12. With none, the vector stays empty.
    if (nTF > 0 && nTF < nF) texFaces.resize(size_t(nF) * 3, 0);
    // Normals are either absent or at least one per vertex.
    if (nN > 0 && nN < nV) return kNormalPerVertex;
    std::vector<int32_t> ranges(static_cast<size_t>(nS) * 2);
    for (size_t i = 0; i < size_t(nS); ++i) {
        // Only the first two of each subset's three floats are read. They are kept in 64 bits so
        // that first + n cannot overflow.
        const int64_t first = Truncate(values[Subsets].data[3 * i]), n = Truncate(values[Subsets].data[3 * i + 1]);
        // A subset must end within the triangles; with 4 faces, first 2 and count 3 ends at 5 and
        // is rejected.
        if (first < 0 || n < 0 || first + n > nF) return kSubsetOutOfRange;
        ranges[2 * i] = static_cast<int32_t>(first);
        ranges[2 * i + 1] = static_cast<int32_t>(n);
    }
    std::vector<std::string> names(static_cast<size_t>(nS));
    // LengthError has already ensured at least nS descriptions.
    for (size_t i = 0; i < names.size(); ++i) names[i] = descriptions[i].substr(0, kSubsetStringSize);
    std::vector<int32_t> groups;
    if (hasSmoothingGroups) groups = Integers(smoothingGroups, size_t(nF));

    VRMeshGeometry g;
    g.vertexCount = nV;
    g.positions = values[Vertices];
    g.texCoordCount = nT;
    g.texCoords = values[TexCoords];
    g.triangleCount = nF;
    g.triangles = faces;
    // Matches the padding above: the padded count is the face count.
    g.textureIndexCount = nTF > 0 && nTF < nF ? nF : nTF;
    g.textureIndexes = texFaces;
    g.normalCount = nN;
    g.normals = values[Normals];
    g.groupCount = nS;
    g.groupRanges = ranges;
    g.groupNames = names;
    g.smoothingGroups = groups;
    // SetGeometry returns 0 on success; any other result yields kNotBuilt.
    return mesh.SetGeometry(g) == 0 ? nullptr : kNotBuilt;
}
