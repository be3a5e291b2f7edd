// The VRML reader of the older mesh: a token scanner, not a scene-graph
// parser. It reacts to a fixed set of node and field names wherever they
// appear, flattens every point through the transform of the brace level
// it was met at, and makes one subset per material.
//
// Each token goes through the checks in a fixed order; a check that reads
// further tokens leaves the last one read as the token the later checks
// see. Transforms live on a stack with one matrix per brace level: a
// transform field multiplies its level's matrix, and a transform met after
// a material at a level already written starts that level (and the deeper
// ones) afresh, so that sibling Transforms do not add up. Beside each level
// the product of the levels down to it is kept, and made again only from
// the first level that changed, so that a field costs the same at any
// depth: a level above it changes only after the braces between them were
// closed and opened again.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "meshes/MeshLoader.h"
#include "meshes/VRMesh.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ShapeFaces.h"
#include "scene/EngineServices.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRTextureManager.h"

namespace {

using shape_faces::ReadFloat;
using shape_faces::ReadInt;
using Matrix = std::array<float, 16>;

constexpr Matrix kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr double kPi = 3.141592653589;
// Textures wider and higher than this get smaller copies.
constexpr int32_t kChainThreshold = 32;
constexpr int32_t kLevelFlags = 0x1 | 0x2 | 0x4 | 0x8;

// An Anchor's texts wait for the next material, also across loads.
std::string g_pendingUrl, g_pendingDescription;
bool g_hasPendingUrl = false, g_hasPendingDescription = false;

// out = a b, column-major (b applied first).
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix out{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + r] * b[c * 4 + k];
            out[c * 4 + r] = sum;
        }
    return out;
}

// The rotation by `degrees` about the axis, as the GL builds it; a zero axis
// turns nothing.
Matrix Rotation(float degrees, float x, float y, float z) {
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (!(length > 0.0)) return kIdentity;
    const double ax = x / length, ay = y / length, az = z / length;
    const double radians = degrees * kPi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians), t = 1.0 - c;
    Matrix m = kIdentity;
    m[0] = float(ax * ax * t + c);
    m[1] = float(ay * ax * t + az * s);
    m[2] = float(ax * az * t - ay * s);
    m[4] = float(ax * ay * t - az * s);
    m[5] = float(ay * ay * t + c);
    m[6] = float(ay * az * t + ax * s);
    m[8] = float(ax * az * t + ay * s);
    m[9] = float(ay * az * t - ax * s);
    m[10] = float(az * az * t + c);
    return m;
}

class VrmlReader {
public:
    VrmlReader(FILE* file, VRMesh& mesh, int32_t flags) : m_file(file), m_mesh(mesh), m_flags(flags) {}

    // False when a stop request ended the reading.
    bool Read() {
        Next();
        while (!m_end) {
            Checks();
            if (TokenizerBraceDepth == 0 && m_written >= 0) {
                std::fill(m_levels.begin(), m_levels.begin() + m_written + 1, kIdentity);
                m_written = -1;
                m_productsValid = -1;
                m_current = kIdentity;
            }
            if (!m_end && m_token == "ImageTexture" && !(m_flags & kVRMeshNoTextures)) ImageTexture();
            Next();
        }
        return !m_stopped;
    }

private:
    // The next token; "\n" at the end of the file, which ends the reading.
    // A "}" that would take the depth below 0 leaves it at 0.
    const std::string& Next() {
        if (!m_end) {
            m_stopped = m_stopped || EndFileWhenStopped(m_file);
            m_token = TokenizerNextToken(m_file, 0);
            if (m_token == "\n") m_end = true;
            if (TokenizerBraceDepth < 0) TokenizerBraceDepth = 0;
        }
        if (m_end) m_token = "\n";
        return m_token;
    }
    // The end of a list: its "]", or a "}" of a file that lost it.
    bool ListEnds() const { return m_end || m_token == "]" || m_token == "}"; }
    // The next token that is not a ",".
    const std::string& NextValue() {
        do Next();
        while (m_token == "," && !m_end);
        return m_token;
    }
    float NextFloat() { return ReadFloat(NextValue().c_str()); }
    bool SkipTo(const char* a, const char* b = nullptr) {
        while (!m_end && m_token != a && (!b || m_token != b)) Next();
        return !m_end;
    }
    bool SkipToNext(const char* a, const char* b = nullptr) {
        Next();
        return SkipTo(a, b);
    }
    // Reads up to the name inside the node whose body is open at `depth`:
    // false, with the token that stopped it current, when the node closes
    // or its children begin first.
    bool SkipInNode(const char* name, int32_t depth) {
        while (!m_end && m_token != name) {
            if (m_token == "children" || TokenizerBraceDepth < depth) return false;
            Next();
        }
        return !m_end;
    }
    // The text after a field name: the first entry of a list, or the token.
    std::string FieldText() {
        Next();
        if (m_token == "[") Next();
        return m_token;
    }

    void Checks() {
        if (m_token == "TextureTransform") SkipNode();
        if (m_token == "Coordinate") Coordinates();
        if (m_token == "IndexedLineSet") m_faceSet = false;
        if (m_token == "IndexedFaceSet") m_faceSet = true;
        if (m_token == "TextureCoordinate" || m_token == "TextureCoordinate3") TexCoords();
        if (m_token == "texCoordIndex" && m_faceSet) Indexes(true);
        if (m_token == "material") ++m_materialCount;
        if (m_token == "translation" || m_token == "rotation" || m_token == "scale") Transform();
        if (m_token == "coordIndex" && m_faceSet) Indexes(false);
        if (m_token == "Anchor") Anchor();
        if (m_token == "material") Material();
    }

    // A texture transform's translation, rotation and scale turn texture
    // coordinates, not points: its body is passed over whole.
    void SkipNode() {
        const int32_t outside = TokenizerBraceDepth;
        if (Next() != "{") return;
        while (!m_end && TokenizerBraceDepth > outside) Next();
    }

    void Coordinates() {
        m_coordinateBase = m_mesh.positions.size() / 3;
        if (!SkipToNext("[")) return;
        float p[3];
        int n = 0;
        while (NextValue(), !ListEnds()) {
            p[n++] = ReadFloat(m_token.c_str());
            if (n < 3) continue;
            n = 0;
            const Matrix& m = m_current;
            m_mesh.positions.insert(m_mesh.positions.end(),
                                    {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                                     m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                                     m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]});
        }
    }

    void TexCoords() {
        m_texCoordBase = m_mesh.texCoords.size() / 2;
        if (!SkipToNext("point") || !SkipToNext("[")) return;
        float uv[2];
        int n = 0;
        while (NextValue(), !ListEnds()) {
            uv[n++] = ReadFloat(m_token.c_str());
            if (n < 2) continue;
            n = 0;
            m_mesh.texCoords.insert(m_mesh.texCoords.end(), {uv[0], 1.0f - uv[1]});
        }
    }

    // The current subset: the last one, made with the default material
    // when faces come before any material.
    VRMeshSubset& CurrentSubset() {
        if (m_mesh.subsets.empty()) NewSubset(false);
        return m_mesh.subsets.back();
    }

    // A coordIndex (texCoordIndex) list: polygons closed by -1 (or by the
    // list's end) split into the mesh's (textured) triangles and quads. A
    // polygon naming a point outside the current list is skipped.
    void Indexes(bool textures) {
        if (!SkipToNext("[")) return;
        VRMeshSubset& subset = CurrentSubset();
        const size_t base = textures ? m_texCoordBase : m_coordinateBase;
        const size_t total = textures ? m_mesh.texCoords.size() / 2 : m_mesh.positions.size() / 3;
        const size_t points = total > base ? total - base : 0;
        std::vector<uint16_t>& triangles = textures ? m_mesh.textureTriangles : m_mesh.triangles;
        std::vector<uint16_t>& quads = textures ? m_mesh.textureQuads : m_mesh.quads;
        const size_t trianglesBefore = triangles.size(), quadsBefore = quads.size();
        std::vector<int64_t> polygon;
        bool inside = true;
        auto close = [&] {
            if (inside && shape_faces::FitsSixteenBits(polygon)) shape_faces::Split(polygon, triangles, quads);
            polygon.clear();
            inside = true;
        };
        while (NextValue(), !ListEnds()) {
            const int32_t i = ReadInt(m_token.c_str());
            if (i == -1) {
                close();
                continue;
            }
            if (i < 0 || static_cast<size_t>(i) >= points) {
                inside = false;
                polygon.push_back(0);
                continue;
            }
            polygon.push_back(static_cast<int64_t>(base) + i);
            // A coordinate outside 0..1 asks for repeated textures.
            if (textures) {
                const float u = m_mesh.texCoords[(base + i) * 2];
                if (u < 0.0f || u > 1.0f) subset.wrapMode = kWrapRepeat;
            }
        }
        if (!m_end) close();  // the last polygon may go without its -1
        const int32_t newTriangles = static_cast<int32_t>((triangles.size() - trianglesBefore) / 3);
        const int32_t newQuads = static_cast<int32_t>((quads.size() - quadsBefore) / 4);
        if (textures) {
            subset.textureTriangleCount += newTriangles;
            subset.textureQuadCount += newQuads;
        } else {
            subset.triangleCount += newTriangles;
            subset.quadCount += newQuads;
        }
    }

    void Transform() {
        const std::string field = m_token;
        const int32_t level = std::max(TokenizerBraceDepth - 1, 0);
        if (m_levels.size() <= static_cast<size_t>(level)) {
            m_levels.resize(level + 1, kIdentity);
            m_products.resize(level + 1, kIdentity);
        }
        // A transform after a shape at a level written before starts afresh.
        if (m_deepest >= level && m_materialCount > m_materialsAtReset) {
            for (int32_t k = level; k <= m_deepest && static_cast<size_t>(k) < m_levels.size(); ++k)
                m_levels[k] = kIdentity;
            m_materialsAtReset = m_materialCount;
        }
        Matrix factor = kIdentity;
        if (field == "rotation") {
            const float x = NextFloat(), y = NextFloat(), z = NextFloat(), angle = NextFloat();
            factor = Rotation(static_cast<float>(angle * 180.0 / kPi), x, y, z);
        } else {
            const float x = NextFloat(), y = NextFloat(), z = NextFloat();
            if (field == "translation") {
                factor[12] = x;
                factor[13] = y;
                factor[14] = z;
            } else {
                factor[0] = x;
                factor[5] = y;
                factor[10] = z;
            }
        }
        m_levels[level] = Multiply(m_levels[level], factor);
        m_deepest = level;
        m_written = std::max(m_written, level);
        // The products from this level down are made again from the first
        // one that is out of date.
        m_productsValid = std::min(m_productsValid, level - 1);
        for (int32_t k = m_productsValid + 1; k <= level; ++k)
            m_products[k] = Multiply(k == 0 ? kIdentity : m_products[k - 1], m_levels[k]);
        m_productsValid = level;
        m_current = m_products[level];
    }

    void Anchor() {
        Next();
        const int32_t depth = TokenizerBraceDepth + (m_token == "{" ? 0 : 1);
        for (int k = 0; k < 2; ++k) {
            const char* wanted = k == 0 ? nullptr : (m_lastAnchorField == "url" ? "description" : "url");
            if (k == 0) {
                while (!m_end && m_token != "url" && m_token != "description") {
                    if (m_token == "children" || TokenizerBraceDepth < depth) return;
                    Next();
                }
                if (m_end) return;
            } else {
                Next();
                if (!SkipInNode(wanted, depth)) return;
            }
            m_lastAnchorField = m_token;
            const std::string text = FieldText().substr(0, 255);
            if (m_lastAnchorField == "url") {
                g_pendingUrl = text;
                g_hasPendingUrl = true;
            } else {
                g_pendingDescription = text;
                g_hasPendingDescription = true;
            }
        }
    }

    // Subset s and its material at the defaults: VRML's own material
    // (diffuse 0.8 grey, ambient intensity 0.2, no specular or emission),
    // which is also what a shape without a material or a material without
    // its colours is drawn with; clamped textures; the pending anchor
    // texts. With `reuse` an empty last subset is taken again.
    size_t NewSubset(bool reuse) {
        std::vector<VRMeshSubset>& subsets = m_mesh.subsets;
        size_t s = subsets.size();
        if (reuse && s > 0) {
            const VRMeshSubset& last = subsets[s - 1];
            if (last.triangleCount + last.quadCount + last.textureTriangleCount + last.textureQuadCount == 0) --s;
        }
        if (s == subsets.size()) subsets.emplace_back();
        VRMeshSubset& subset = subsets[s];
        subset.Init();
        subset.materialIndex = static_cast<int32_t>(s);
        subset.wrapMode = kWrapClamp;
        if (g_hasPendingUrl) subset.url = g_pendingUrl;
        if (g_hasPendingDescription) subset.description = g_pendingDescription;
        g_hasPendingUrl = g_hasPendingDescription = false;
        if (m_mesh.materials.size() <= s) m_mesh.materials.resize(s + 1);
        VRMaterial& material = m_mesh.materials[s];
        material = VRMaterial();
        const float ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f}, diffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f},
                    black[4] = {0, 0, 0, 1};
        std::copy(ambient, ambient + 4, material.ambient);
        std::copy(diffuse, diffuse + 4, material.diffuse);
        for (float* c : {material.specular, material.emission}) std::copy(black, black + 4, c);
        material.shininess = 0.0f;
        material.transparency = 0.0f;
        return s;
    }

    void Material() {
        Next();
        if (m_token == "NULL") return;  // no material node follows
        if (!SkipTo("{", "USE")) return;
        const bool use = m_token == "USE";
        if (use) Next();  // the name of a material defined before: not looked up
        VRMaterial& material = m_mesh.materials[NewSubset(true)];
        while (!m_end && Next() != "}") {
            if (use) continue;
            float* colour = nullptr;
            if (m_token == "ambientIntensity") {
                const float a = NextFloat();
                material.ambient[0] = material.ambient[1] = material.ambient[2] = a;
                material.ambient[3] = 1.0f;
            } else if (m_token == "diffuseColor") {
                colour = material.diffuse;
            } else if (m_token == "specularColor") {
                colour = material.specular;
            } else if (m_token == "emissiveColor") {
                colour = material.emission;
            } else if (m_token == "shininess") {
                material.shininess = NextFloat() * 128.0f;
            } else if (m_token == "transparency") {
                const float t = NextFloat();
                material.transparency = t;
                for (float* c : {material.ambient, material.diffuse, material.specular, material.emission})
                    c[3] = 1.0f - t;
            }
            if (colour) {
                for (int k = 0; k < 3; ++k) colour[k] = NextFloat();
                colour[3] = 1.0f;
            }
        }
    }

    void ImageTexture() {
        Next();
        const int32_t depth = TokenizerBraceDepth + (m_token == "{" ? 0 : 1);
        if (!SkipInNode("url", depth)) return;
        const std::string name = FieldText();
        VRTextureManager* manager = SharedTextureManager();
        if (!manager) return;
        VRTexture* texture = manager->GetTexture(name.c_str(), (m_flags & kLevelFlags) ? kTexNoMipmaps : 0);
        VRMaterial& material = m_mesh.materials[CurrentSubsetIndex()];
        material.SetLayerTexture(0, texture);
        if (!texture || texture->width <= kChainThreshold || texture->height <= kChainThreshold) return;
        // Of the chains asked for, the last in this order wins.
        static const int32_t kChains[3][4] = {{0x1, 24, 24, 24}, {0x2, 8, 24, 16}, {0x8, 16, 24, 8}};
        const int32_t* chain = nullptr;
        for (const auto& row : kChains)
            if (m_flags & row[0]) chain = row;
        if (!chain) return;
        VRTexture* source = texture;
        for (int level = 1; level < kMaterialTextureLevels; ++level) {
            source = manager->CreateHalfSizeCopy(source, chain[level]);
            if (!source) break;
            material.texture[level] = VRTextureRef(source);
        }
    }
    size_t CurrentSubsetIndex() {
        CurrentSubset();
        return m_mesh.subsets.size() - 1;
    }

    FILE* m_file;
    VRMesh& m_mesh;
    int32_t m_flags;
    std::string m_token;
    bool m_end = false;
    bool m_stopped = false;
    std::vector<Matrix> m_levels;
    // m_products[k] = level 0 x ... x level k, for k up to m_productsValid.
    std::vector<Matrix> m_products;
    int32_t m_productsValid = -1;
    // No level past this one differs from the identity.
    int32_t m_written = -1;
    int32_t m_deepest = -1;
    Matrix m_current = kIdentity;
    int64_t m_materialCount = 0, m_materialsAtReset = 0;
    bool m_faceSet = false;
    size_t m_coordinateBase = 0, m_texCoordBase = 0;
    std::string m_lastAnchorField;
};

}  // namespace

int32_t MeshLoader::LoadVRML(FILE* file, VRMesh& mesh, int32_t flags) {
    return VrmlReader(file, mesh, flags).Read() ? 1 : 0;
}

void MeshLoader::ClearPendingAnchor() {
    g_pendingUrl.clear();
    g_pendingDescription.clear();
    g_hasPendingUrl = g_hasPendingDescription = false;
}
