// Appending one mesh to another. The result is a consistent mesh: every
// per-vertex array covers every vertex (padded where only one of the two
// had it), the other's quads, normal indexes, subsets, materials and
// shaders come along with their indexes moved past this mesh's, and display
// lists are never shared between the two meshes.
#include <algorithm>

#include "meshes/VRNewMesh.h"
#include "meshes/VRVertexAttribSet.h"
#include "scene/ShaderPass.h"

namespace {

const float kWhite[3] = {1.0f, 1.0f, 1.0f};
const float kNoTangent[4] = {0.0f, 0.0f, 0.0f, 1.0f};
const float kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Appends n entries of `width` values from `from`, `pad` beyond what it
// holds.
void AppendPadded(std::vector<float>& to, const std::vector<float>& from, size_t n, size_t width, const float* pad) {
    // held is how many whole entries `from` supplies, capped at n; any extra entries in `from` are
    // dropped. For example, n = 5, width = 3 and 9 floats in `from` give held = 3, so 9 floats are
    // copied and then two pads of 3 are added, 15 floats in all.
    const size_t held = std::min(n, from.size() / width);
    to.insert(to.end(), from.begin(), from.begin() + static_cast<ptrdiff_t>(held * width));
    for (size_t i = held; i < n; ++i) to.insert(to.end(), pad, pad + width);
}

// Appends the first n indexes of `from` (0 beyond what it holds) plus
// `shift`.
void AppendShifted(std::vector<int32_t>& to, const std::vector<int32_t>& from, size_t n, size_t shift) {
    // For example, with shift = 10 and from = {0, 2} and n = 3, this appends 10, 12, 10. A missing
    // index becomes `shift` itself, which is the first entry of the appended mesh.
    for (size_t i = 0; i < n; ++i) to.push_back((i < from.size() ? from[i] : 0) + static_cast<int32_t>(shift));
}

// All of a material, keys and name included; its display list stays with
// the original.
void CopyMaterial(VRMaterial& to, const VRMaterial& from) {
    to.CopyFrom(from);
    to.name = from.name;
    to.diffuseKeys = from.diffuseKeys;
    to.opacityKeys = from.opacityKeys;
    to.secondChannel = from.secondChannel;
    to.inUse = from.inUse;
    // The copy starts with no display list, so deleting it can never free the source material's
    // list.
    to.displayList = 0;
    to.displayListState = kMaterialNoList;
}

// Each pass gets its own copy of its uniform and state lists; a pass without either keeps null
// there.
std::unique_ptr<ShaderPassList> CopyPasses(ShaderPassList& from) {
    auto to = std::make_unique<ShaderPassList>();
    for (int32_t p = 0; p < from.Count(); ++p) {
        const ShaderPass& pass = *from.Pass(p);
        to->AddPass(pass.program.Get(), pass.uniforms ? std::make_unique<ShaderUniformList>(*pass.uniforms) : nullptr,
                    pass.states ? std::make_unique<GLStateList>(*pass.states) : nullptr);
    }
    return to;
}

// What one of the two meshes holds.
struct Held {
    // Entry counts (vertices, triangles, quads, texture coordinates, vertex normals) from
    // HeldEntries over each count field and its array. Every append and shift below is sized by
    // these, not by the raw count fields.
    size_t v, t, q, k, normals;
    explicit Held(const VRNewMesh& m)
        : v(HeldEntries(m.vertexCount, m.positions.size(), 3)),
          t(HeldEntries(m.triangleCount, m.triangles.size(), 3)),
          q(HeldEntries(m.quadCount, m.quads.size(), 4)),
          k(HeldEntries(m.texCoordCount, m.texCoords.size(), 2)),
          normals(HeldEntries(m.vertexNormalCount, m.vertexNormals.size(), 3)) {}
};

// The two meshes' geometry, one after the other, every index moved past
// this mesh's.
struct MergedArrays {
    std::vector<float> positions, texCoords, faceNormals, quadNormals, normals, colours, tangents, bitangents;
    std::vector<int32_t> triangles, textureIndexes, quads, normalIndexes, smoothingGroups;
    bool separateNormals = false;

    MergedArrays(const VRNewMesh& a, const Held& ha, bool aSeparate, const VRNewMesh& b, const Held& hb,
                 bool bSeparate) {
        AppendPadded(positions, a.positions, ha.v, 3, kZero);
        AppendPadded(positions, b.positions, hb.v, 3, kZero);
        AppendPadded(texCoords, a.texCoords, ha.k, 2, kZero);
        AppendPadded(texCoords, b.texCoords, hb.k, 2, kZero);
        AppendShifted(triangles, a.triangles, ha.t * 3, 0);
        // The other mesh's vertex indexes are moved past this mesh's vertices: with ha.v = 10, its
        // index 2 becomes 12.
        AppendShifted(triangles, b.triangles, hb.t * 3, ha.v);
        // Texture indexes, whole: a subset's offset counts in this array.
        AppendShifted(textureIndexes, a.textureIndexes, a.textureIndexes.size(), 0);
        // Texture indexes point into texCoords, so they move past this mesh's ha.k coordinates.
        AppendShifted(textureIndexes, b.textureIndexes, b.textureIndexes.size(), ha.k);
        AppendShifted(quads, a.quads, ha.q * 4, 0);
        AppendShifted(quads, b.quads, hb.q * 4, ha.v);
        AppendPadded(faceNormals, a.faceNormals, ha.t, 3, kZero);
        AppendPadded(faceNormals, b.faceNormals, hb.t, 3, kZero);
        AppendPadded(quadNormals, a.quadNormals, ha.q, 3, kZero);
        AppendPadded(quadNormals, b.quadNormals, hb.q, 3, kZero);

        // Normals: through indexes when either mesh has them so (a mesh
        // with per-vertex normals indexes them by its vertex indexes), else
        // per vertex.
        separateNormals = aSeparate || bSeparate;
        if (separateNormals) {
            // aCount is how many normals this mesh adds, so the other's normal indexes are shifted
            // by it. For example, 8 per-vertex normals here and 5 separate normals there give 13
            // normals, and the other's normal index 0 becomes 8.
            const size_t aCount = aSeparate ? ha.normals : ha.v;
            AppendPadded(normals, a.vertexNormals, aCount, 3, kZero);
            AppendPadded(normals, b.vertexNormals, bSeparate ? hb.normals : hb.v, 3, kZero);
            // A mesh without valid separate indexes has one normal per vertex, so its triangle
            // indexes serve as its normal indexes.
            AppendShifted(normalIndexes, aSeparate ? a.normalIndexes : a.triangles, ha.t * 3, 0);
            AppendShifted(normalIndexes, bSeparate ? b.normalIndexes : b.triangles, hb.t * 3, aCount);
        } else if (ha.normals > 0 || hb.normals > 0) {
            AppendPadded(normals, a.vertexNormals, ha.v, 3, kZero);
            AppendPadded(normals, b.vertexNormals, hb.v, 3, kZero);
        }

        // Smoothing groups are kept only when this mesh has them; the other mesh's missing groups
        // become 0. If this mesh has none, the other's are dropped.
        if (!a.smoothingGroups.empty()) {
            AppendShifted(smoothingGroups, a.smoothingGroups, ha.t, 0);
            AppendShifted(smoothingGroups, b.smoothingGroups, hb.t, 0);
        }
        if (!a.colours.empty() || !b.colours.empty()) {
            // Missing colours are padded with white.
            AppendPadded(colours, a.colours, ha.v, 3, kWhite);
            AppendPadded(colours, b.colours, hb.v, 3, kWhite);
        }
        if (!a.tangents.empty() || !b.tangents.empty()) {
            // Missing tangents get {0, 0, 0, 1}, and the matching bitangents get zeros.
            AppendPadded(tangents, a.tangents, ha.v, 4, kNoTangent);
            AppendPadded(tangents, b.tangents, hb.v, 4, kNoTangent);
            AppendPadded(bitangents, a.bitangents, ha.v, 3, kZero);
            AppendPadded(bitangents, b.bitangents, hb.v, 3, kZero);
        }
    }
};

// This mesh's attribute data for its vertices, then the other's when its
// attributes are laid out alike, else zeros.
void MergeAttributes(VRVertexAttribSet& set, const VRVertexAttribSet* other, size_t aVertices, size_t bVertices) {
    // A set with no floats per vertex is left as it is.
    if (set.floatsPerVertex <= 0) return;
    const size_t width = static_cast<size_t>(set.floatsPerVertex);
    const std::vector<float> zeros(width, 0.0f);
    // When the other mesh has no set, or its width differs, the other's vertices get zeros so the
    // data still covers every merged vertex.
    const bool alike = other && other->floatsPerVertex == set.floatsPerVertex;
    std::vector<float> data;
    AppendPadded(data, set.data, aVertices, width, zeros.data());
    AppendPadded(data, alike ? other->data : std::vector<float>(), bVertices, width, zeros.data());
    set.data = std::move(data);
}

}  // namespace

void VRNewMesh::Append(VRNewMesh& other, uint8_t finalize, uint8_t release) {
    // When a mesh is appended to itself, release is forced off. Releasing would wipe the merged
    // result, and its shaders must be copied, not moved out from under the loop.
    const bool self = &other == this;
    if (self) release = 0;
    // Both counts are taken before anything is moved, so every later offset refers to the meshes
    // as they were.
    const Held a(*this), b(other);
    if (a.v == 0 && other.geometryGiven) geometryGiven = 1;
    MergedArrays merged(*this, a, separateNormalIndexes && NormalIndexesValid(), other, b,
                        other.separateNormalIndexes && other.NormalIndexesValid());
    if (vertexAttribs) MergeAttributes(*vertexAttribs, other.vertexAttribs.get(), a.v, b.v);

    // Records: the other's are copied first, so that appending a mesh to
    // itself reads them before this mesh's own are moved.
    const size_t aM = static_cast<size_t>(MaterialCount()), bM = static_cast<size_t>(other.MaterialCount());
    auto material = std::make_shared<VRMaterialArray>(aM + bM);
    for (size_t i = 0; i < bM; ++i) CopyMaterial((*material)[aM + i], (*other.materials)[i]);
    // The material array can be shared. Materials are moved only when no other holder exists;
    // otherwise they are copied so the other holders keep theirs.
    const bool ownMaterials = materials.use_count() == 1;
    for (size_t i = 0; i < aM; ++i) {
        if (ownMaterials)
            (*material)[i] = std::move((*materials)[i]);
        else
            CopyMaterial((*material)[i], (*materials)[i]);
    }

    const size_t aShaders = shaders.size(), bShaders = other.shaders.size();
    std::vector<std::unique_ptr<ShaderPassList>> shader(aShaders + bShaders);
    for (size_t i = 0; i < bShaders; ++i) {
        // A null shader slot stays null at its shifted position.
        if (!other.shaders[i]) continue;
        // With release, the other mesh gives up its pass lists; otherwise they are copied deeply.
        shader[aShaders + i] = release ? std::move(other.shaders[i]) : CopyPasses(*other.shaders[i]);
    }
    for (size_t i = 0; i < aShaders; ++i) shader[i] = std::move(shaders[i]);

    // This mesh's subset display lists are deleted before its subsets are moved into the merged
    // array.
    DeleteSubsetDLists(-1, 1);
    const size_t aS = subsets.size(), bS = other.subsets.size();
    std::vector<VRMeshSubset> subset(aS + bS);
    for (size_t i = 0; i < bS; ++i) {
        const VRMeshSubset& from = other.subsets[i];
        VRMeshSubset& to = subset[aS + i];
        // A box is allocated only when the source subset has one, and before CopyFrom runs.
        if (from.box) to.box = std::make_unique<VRBoundingBox>();
        to.CopyFrom(from);
        to.frontFace = from.frontFace;
        to.doubleSided = from.doubleSided;
        to.alpha = from.alpha;
        to.displayList = to.secondDisplayList = 0;  // the other's lists
        // Offsets move past this mesh's records. For example, with 3 materials here and 20
        // triangles here, material 1 becomes 4, and firstIndex grows by 60.
        to.materialIndex += static_cast<int32_t>(aM);
        to.firstIndex += static_cast<int32_t>(a.t * 3);
        // textureIndexes is still this mesh's own array at this point (it is replaced further
        // down), so its size is the correct offset.
        to.firstTextureIndex += static_cast<int32_t>(textureIndexes.size());
        // A negative shader index means no shader and is left unchanged.
        if (to.shaderIndex >= 0) to.shaderIndex += static_cast<int32_t>(aShaders);
    }
    for (size_t i = 0; i < aS; ++i) subset[i] = std::move(subsets[i]);
    // Translucency marks are trimmed or padded to one per subset. For example, with 2 subsets here
    // and 1 mark, this gives {mark, 0}, followed by the other's marks, padded with 0 up to its
    // subset count.
    std::vector<int32_t> marks = translucent;
    marks.resize(aS, 0);
    marks.insert(marks.end(), other.translucent.begin(),
                 other.translucent.begin() + static_cast<ptrdiff_t>(std::min(bS, other.translucent.size())));
    marks.resize(aS + bS, 0);

    vertexCount = static_cast<int32_t>(a.v + b.v);
    triangleCount = static_cast<int32_t>(a.t + b.t);
    quadCount = static_cast<int32_t>(a.q + b.q);
    texCoordCount = static_cast<int32_t>(a.k + b.k);
    // This count is summed from the fields rather than from the merged array's size.
    textureIndexCount += other.textureIndexCount;
    // The count is derived from the merged array, so it stays in step with whatever normal layout
    // was chosen above.
    vertexNormalCount = static_cast<int32_t>(merged.normals.size() / 3);
    separateNormalIndexes = merged.separateNormals;
    colourCount = static_cast<int32_t>(merged.colours.size() / 3);
    if (merged.smoothingGroups.empty()) smoothingGroupsFlag = 0;
    positions = std::move(merged.positions);
    texCoords = std::move(merged.texCoords);
    triangles = std::move(merged.triangles);
    textureIndexes = std::move(merged.textureIndexes);
    quads = std::move(merged.quads);
    faceNormals = std::move(merged.faceNormals);
    quadNormals = std::move(merged.quadNormals);
    vertexNormals = std::move(merged.normals);
    normalIndexes = std::move(merged.normalIndexes);
    smoothingGroups = std::move(merged.smoothingGroups);
    colours = std::move(merged.colours);
    tangents = std::move(merged.tangents);
    bitangents = std::move(merged.bitangents);
    materials = std::move(material);
    shaders = std::move(shader);
    subsets = std::move(subset);
    ResetPerSubsetArrays();
    translucent = std::move(marks);

    // The other mesh's geometry is freed only after all of it has been copied or moved.
    if (release) other.ReleaseGeometry();
    if (finalize) Finalize(0);
}

void VRNewMesh::CopyShaderTable(VRNewMesh& from) {
    // Any existing table is replaced. Each list from `from` is copied deeply, so the two meshes
    // never share pass lists.
    shaders.clear();
    shaders.reserve(from.shaders.size());
    for (const auto& list : from.shaders) shaders.push_back(list ? CopyPasses(*list) : nullptr);
}

void VRNewMesh::ReleaseGeometry() {
    DeleteSubsetDLists(-1, 1);
    // Swapping with an empty vector frees each array's storage, which clear alone would keep.
    for (auto* values : {&positions, &vertexNormals, &colours, &tangents, &bitangents, &faceNormals, &quadNormals,
                         &texCoords, &depthKeys})
        std::vector<float>().swap(*values);
    for (auto* indexes : {&triangles, &normalIndexes, &quads, &textureIndexes, &smoothingGroups, &drawOrder,
                          &translucent, &subsetScratch})
        std::vector<int32_t>().swap(*indexes);
    std::vector<VRMeshSubset>().swap(subsets);
    std::vector<std::unique_ptr<ShaderPassList>>().swap(shaders);
    vertexCount = triangleCount = quadCount = texCoordCount = textureIndexCount = 0;
    vertexNormalCount = colourCount = 0;
    separateNormalIndexes = 0;
    // The attribute set itself is kept; only its data is emptied, so its layout survives.
    if (vertexAttribs) vertexAttribs->data.clear();
}
