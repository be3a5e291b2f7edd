// Text mesh files: textures, materials and groups of triangles, each group
// one subset. A first pass counts the keywords that size the arrays of
// numbers (each keyword brings its few numbers), a second fills them;
// materials and subsets, records far larger than their keywords, are made
// as they are read, so that a file of bare keywords stays small.
//
// Keywords are exact tokens; everything between them is skipped. The
// numbers after VERTEX:, INDEXES:, TEXCOORD: and TEXINDEXES: are read
// straight from the file, so they may stand on the lines that follow.
// Indexes are relative to the first vertex (texture coordinate) of their
// group. What cannot be trusted is dropped, not stored: a triangle naming a
// vertex (texture coordinate) outside the file's, a triangle outside a
// group, a texture or material index beyond its list, entries past the
// first pass's counts.
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "meshes/MeshLoader.h"
#include "meshes/VRNewMesh.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ScannedNumber.h"
#include "scene/EngineServices.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRTextureManager.h"

namespace {

constexpr int32_t kFlagNoTextures = 0x1000;

inline bool Is(const char* token, const char* keyword) {
    return token[0] == keyword[0] && std::strcmp(token, keyword) == 0;
}

bool IsEnd(const char* token) { return token[0] == '\n'; }

char* Next(FILE* file) {
    EndFileWhenStopped(file);
    return TokenizerNextToken(file, 0);
}

// What the first pass counts.
struct TxtCounts {
    size_t vertices = 0, triangles = 0, texCoords = 0, texTriangles = 0, textures = 0;
    // Groups that end: room for them is made once.
    size_t groupEnds = 0;
};

TxtCounts CountKeywords(FILE* file) {
    TxtCounts n;
    for (const char* t = Next(file); !IsEnd(t); t = Next(file)) {
        if (Is(t, "VERTEX:")) ++n.vertices;
        else if (Is(t, "ENDGROUP")) ++n.groupEnds;
        else if (Is(t, "INDEXES:")) ++n.triangles;
        else if (Is(t, "TEXCOORD:")) ++n.texCoords;
        else if (Is(t, "TEXINDEXES:")) ++n.texTriangles;
        else if (Is(t, "TEXTURE")) ++n.textures;
    }
    return n;
}

// A real read from the file; 0 when none is there.
float Real(FILE* file) {
    EndFileWhenStopped(file);
    float v = 0.0f;
    ScanReal(file, v);
    return v;
}

// Tokens up to `keyword` are skipped, then `n` reals are read (0 each when
// the keyword never comes).
void ReadAfter(FILE* file, const char* keyword, float* out, int n) {
    TokenizerSkipTo(file, keyword, nullptr, nullptr, 0);
    for (int i = 0; i < n; ++i) out[i] = Real(file);
}

// A token's decimal integer; 0 when it holds none.
int32_t TokenInt(const char* token) {
    int32_t v = 0;
    std::from_chars(token, token + std::strlen(token), v);
    return v;
}

// Three indexes relative to `first`, stored at `out` when all were read and
// all land in 0..limit-1.
bool ReadTriangle(FILE* file, int64_t first, size_t limit, int32_t* out) {
    int32_t c[3];
    for (int32_t& v : c)
        if (!ScanInt(file, v)) return false;
    for (int i = 0; i < 3; ++i) {
        const int64_t v = first + c[i];
        if (v < 0 || static_cast<uint64_t>(v) >= limit) return false;
        out[i] = static_cast<int32_t>(v);
    }
    return true;
}

class TxtReader {
public:
    TxtReader(FILE* file, VRNewMesh& mesh, int32_t flags) : m_file(file), m_mesh(mesh), m_flags(flags) {}

    void Allocate(const TxtCounts& n) {
        m_counts = n;
        VRNewMesh& m = m_mesh;
        m.positions.assign(n.vertices * 3, 0.0f);
        m.texCoords.assign(n.texCoords * 2, 0.0f);
        m.triangles.assign(n.triangles * 3, 0);
        m.textureIndexes.assign(n.texTriangles * 3, 0);
        m.materials = std::make_shared<VRMaterialArray>();
        m.subsets.clear();
        m.subsets.reserve(n.groupEnds);
        m_textures.assign(n.textures, nullptr);
    }

    void Fill() {
        FILE* file = m_file;
        for (const char* t = Next(file); !IsEnd(t); t = Next(file)) {
            if (Is(t, "TEXTURE")) ReadTexture();
            else if (Is(t, "MATERIAL")) ReadMaterial();
            else if (Is(t, "GROUP")) BeginGroup();
            else if (Is(t, "ENDGROUP")) EndGroup();
            else if (Is(t, "MATERIALID:")) ReadMaterialId();
            else if (Is(t, "VERTEX:")) ReadVertex();
            else if (Is(t, "INDEXES:")) ReadIndexes();
            else if (Is(t, "TEXCOORD:")) ReadTexCoord();
            else if (Is(t, "TEXINDEXES:")) ReadTexIndexes();
        }
    }

    // The mesh's counts become what was stored.
    void Finish() {
        VRNewMesh& m = m_mesh;
        m.triangles.resize(m_triangles * 3);
        m.textureIndexes.resize(m_texTriangles * 3);
        m.subsets.resize(m_subsets);
        // An index naming no material leaves the subset on material 0.
        for (VRMeshSubset& s : m.subsets)
            if (s.materialIndex >= m.MaterialCount()) s.materialIndex = 0;
        m.vertexCount = static_cast<int32_t>(m_counts.vertices);
        m.texCoordCount = static_cast<int32_t>(m_counts.texCoords);
        m.triangleCount = static_cast<int32_t>(m_triangles);
        m.textureIndexCount = static_cast<int32_t>(m_texTriangles);
    }

private:
    // The subset the group keywords fill: the next one, made when a group
    // begins.
    VRMeshSubset* Current() {
        return m_subsets < m_mesh.subsets.size() ? &m_mesh.subsets[m_subsets] : nullptr;
    }

    void ReadTexture() {
        // The tokens before the name end with the one ending in ':'.
        for (const char* t = Next(m_file); !IsEnd(t); t = Next(m_file)) {
            const size_t n = std::strlen(t);  // 0 for a token of a zero byte
            if (n > 0 && t[n - 1] == ':') break;
        }
        VRTexture* texture = nullptr;
        if (!(m_flags & kFlagNoTextures)) {
            const std::string name = Next(m_file);
            VRTextureManager* manager = SharedTextureManager();
            if (!IsEnd(name.c_str()) && manager) texture = manager->GetTexture(name.c_str(), 0);
        }
        if (m_textureCount < m_textures.size()) m_textures[m_textureCount++] = texture;
    }

    void ReadMaterial() {
        VRMaterial& m = m_mesh.materials->emplace_back();
        float ambient = 0.0f;
        ReadAfter(m_file, "AMBIENT:", &ambient, 1);
        ReadAfter(m_file, "DIFFUSE:", m.diffuse, 3);
        for (int i = 0; i < 3; ++i) m.ambient[i] = ambient * m.diffuse[i];
        ReadAfter(m_file, "SPECULAR:", m.specular, 3);
        ReadAfter(m_file, "EMISSION:", m.emission, 3);
        ReadAfter(m_file, "SHININESS:", &m.shininess, 1);
        ReadAfter(m_file, "TRANSPARENCY:", &m.transparency, 1);
        TokenizerSkipTo(m_file, "TEXTUREID:", nullptr, nullptr, 0);
        int32_t id = -1;
        ScanInt(m_file, id);
        if (id >= 0 && static_cast<size_t>(id) < m_textureCount && m_textures[static_cast<size_t>(id)])
            m.SetLayerTexture(0, m_textures[static_cast<size_t>(id)]);
    }

    void BeginGroup() {
        m_groupFirstVertex = m_vertices;
        m_groupFirstTexCoord = m_texCoords;
        m_groupTriangles = 0;
        m_groupTexTriangles = 0;
        // A group that did not end is begun again in the same subset.
        if (m_subsets == m_mesh.subsets.size()) m_mesh.subsets.emplace_back();
        VRMeshSubset* s = Current();
        m_inGroup = true;
        s->quadCount = 0;
        s->textureQuadCount = 0;
        s->box.reset();
        s->displayList = 0;
        // The group's triangles follow those stored before it.
        s->firstIndex = static_cast<int32_t>(m_triangles * 3);
        s->firstTextureIndex = static_cast<int32_t>(m_texTriangles * 3);
    }

    void EndGroup() {
        VRMeshSubset* s = Current();
        if (!m_inGroup || !s) return;
        s->triangleCount = m_groupTriangles;
        s->textureTriangleCount = m_groupTexTriangles;
        ++m_subsets;
        m_inGroup = false;
    }

    void ReadMaterialId() {
        // Checked against the materials once all are read.
        const int32_t id = TokenInt(Next(m_file));
        VRMeshSubset* s = Current();
        if (s && id >= 0) s->materialIndex = id;
    }

    void ReadVertex() {
        float p[3] = {Real(m_file), Real(m_file), Real(m_file)};
        if (m_vertices >= m_counts.vertices) return;
        std::memcpy(&m_mesh.positions[m_vertices * 3], p, sizeof p);
        ++m_vertices;
    }

    void ReadTexCoord() {
        float uv[2] = {Real(m_file), Real(m_file)};
        if (m_texCoords >= m_counts.texCoords) return;
        std::memcpy(&m_mesh.texCoords[m_texCoords * 2], uv, sizeof uv);
        ++m_texCoords;
    }

    void ReadIndexes() {
        ReadGroupTriangle(m_groupFirstVertex, m_counts.vertices, m_mesh.triangles, m_triangles, m_groupTriangles);
    }

    void ReadTexIndexes() {
        ReadGroupTriangle(m_groupFirstTexCoord, m_counts.texCoords, m_mesh.textureIndexes, m_texTriangles,
                          m_groupTexTriangles);
    }

    // A triangle of indexes relative to `first` into `out` (room for the
    // first pass's count), kept when it lies inside a group and names
    // entries 0..limit-1.
    void ReadGroupTriangle(size_t first, size_t limit, std::vector<int32_t>& out, size_t& stored,
                           int32_t& inGroup) {
        int32_t c[3];
        if (!ReadTriangle(m_file, static_cast<int64_t>(first), limit, c)) return;
        if (!m_inGroup || (stored + 1) * 3 > out.size()) return;
        std::memcpy(&out[stored * 3], c, sizeof c);
        ++stored;
        ++inGroup;
    }

    FILE* m_file;
    VRNewMesh& m_mesh;
    int32_t m_flags;
    TxtCounts m_counts;
    std::vector<VRTexture*> m_textures;
    size_t m_textureCount = 0, m_subsets = 0;
    size_t m_vertices = 0, m_texCoords = 0, m_triangles = 0, m_texTriangles = 0;
    size_t m_groupFirstVertex = 0, m_groupFirstTexCoord = 0;
    int32_t m_groupTriangles = 0, m_groupTexTriangles = 0;
    bool m_inGroup = false;
};

}  // namespace

int32_t MeshLoader::LoadTxt(FILE* file, VRNewMesh& mesh, int32_t flags) {
    if (!file) return 0;
    const std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
    TxtReader reader(file, mesh, flags);
    TokenizerReset();
    reader.Allocate(CountKeywords(file));
    std::rewind(file);
    TokenizerReset();
    reader.Fill();
    reader.Finish();
    if (LoadStopped()) return 0;

    // Nothing of an earlier geometry stays beside the new one.
    mesh.quads.clear();
    mesh.quadNormals.clear();
    mesh.quadCount = 0;
    mesh.normalIndexes.clear();
    mesh.separateNormalIndexes = 0;
    mesh.colours.clear();
    mesh.colourCount = 0;
    mesh.smoothingGroups.clear();
    mesh.tangents.clear();
    mesh.bitangents.clear();
    mesh.frameCount = 1;

    mesh.ComputeBoundingBox();
    mesh.translucent.assign(mesh.subsets.size(), 0);
    mesh.subsetScratch.assign(mesh.subsets.size(), 0);
    ComputeFaceNormals(mesh);
    ComputeVertexNormals(mesh);
    return 1;
}
