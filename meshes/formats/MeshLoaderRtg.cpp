// The RTG reader: a keyword-driven text export with a material list and
// objects of vertices, texture coordinates and polygons. Object o fills
// subset o; its faces go to the end of the mesh's arrays when its polygons
// have been read, so the subsets' faces lie in subset order.
#include <algorithm>
#include <cstring>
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

class RtgReader {
public:
    RtgReader(FILE* file, VRMesh& mesh, int32_t flags) : m_file(file), m_mesh(mesh), m_flags(flags) {}

    // False when a stop request ended the reading.
    bool Read() {
        Next();
        while (!m_end) {
            const uint64_t before = m_tokensRead;
            Step();
            // A step that stopped on a token it did not consume leaves it
            // current for the steps of the next round (when it read any:
            // otherwise the same step would come again for ever).
            if (!m_keep || m_tokensRead == before) Next();
            m_keep = false;
        }
        const size_t subsets = std::max(m_subsetCount, m_objectCount);
        m_mesh.subsets.resize(subsets);
        return !m_stopped;
    }

private:
    // The next token becomes current; at the end of the file it reads "\n"
    // and the reading ends.
    const std::string& Next() {
        if (!m_end) {
            ++m_tokensRead;
            m_stopped = m_stopped || EndFileWhenStopped(m_file);
            m_token = TokenizerNextToken(m_file, 0);
            if (m_token == "\n") m_end = true;
        }
        if (m_end) m_token = "\n";
        return m_token;
    }
    float NextFloat() { return ReadFloat(Next().c_str()); }
    int32_t NextInt() { return ReadInt(Next().c_str()); }
    // Reads up to the keyword (made current); false at the end.
    bool SkipTo(const char* keyword) {
        while (!m_end && m_token != keyword) Next();
        return !m_end;
    }
    bool SkipToKeyword(const char* keyword) {
        Next();
        return SkipTo(keyword);
    }
    // Reads up to a token beginning with the letter, the current one
    // included; false at the end.
    bool SkipToLetter(char letter) {
        while (!m_end && m_token[0] != letter) Next();
        return !m_end;
    }

    VRMeshSubset& Subset(size_t i) {
        if (m_mesh.subsets.size() <= i) m_mesh.subsets.resize(i + 1);
        return m_mesh.subsets[i];
    }

    void Step() {
        const std::string token = m_token;
        if (token == "SHOW_INDEX_COUNTERS") {
            m_counters = Next() == "on";
        } else if (token == "OUTPUT_VERT_NORMS") {
            Next();
        } else if (token == "OUTPUT_POLY_NORMS") {
            m_polygonNormals = Next() == "on";
        } else if (token == "OUTPUT_TEX_COORDS") {
            m_texCoords = Next() == "on";
        } else if (token == "MATERIAL_LIST") {
            MaterialList();
        } else if (token == "OBJECT_START") {
            ObjectStart();
        } else if (token == "USES_MATERIAL") {
            const int32_t m = NextInt();
            Subset(m_objectCount).materialIndex =
                m >= 0 && static_cast<size_t>(m) < m_mesh.materials.size() ? m : 0;
        } else if (token == "VERTEX") {
            Vertices();
        } else if (token == "TEXCOORD") {
            TexCoords();
        } else if (token == "POLYGON") {
            Polygons();
        }
    }

    void MaterialList() {
        const int32_t n = NextInt();
        if (!SkipToKeyword("MATERIAL")) return;
        for (int32_t k = 0; k < n && !m_end; ++k) {
            const size_t m = m_subsetCount;
            VRMeshSubset& s = Subset(m);
            // A subset an object has filled already keeps its faces.
            if (m >= m_objectCount) {
                s.triangleCount = s.quadCount = s.textureTriangleCount = s.textureQuadCount = 0;
                s.box.reset();
                s.url.reset();
                s.description.reset();
            }
            s.materialIndex = static_cast<int32_t>(m);
            if (m_mesh.materials.size() <= m) m_mesh.materials.resize(m + 1);
            VRMaterial& material = m_mesh.materials[m];
            ReadColour("AMBIENT", material.ambient);
            ReadColour("DIFFUSE", material.diffuse);
            ReadColour("SPECULAR", material.specular);
            ReadColour("EMMISION", material.emission);
            material.shininess = SkipToKeyword("SHININESS") ? NextFloat() : 0.0f;
            const float t = SkipToKeyword("TRANSPARENCY") ? NextFloat() : 0.0f;
            material.transparency = t;
            material.ambient[3] = material.diffuse[3] = material.specular[3] = material.emission[3] = t;
            // The token read here is looked at again by the next round's
            // steps unless it names a texture.
            Next();
            if (m_token == "TEXTURE_NAME" && !(m_flags & kVRMeshNoTextures)) {
                Next();
                Next();
                Next();
                const std::string name = Next();
                if (VRTextureManager* manager = SharedTextureManager())
                    material.SetLayerTexture(0, manager->GetTexture(name.c_str(), 0));
            } else {
                m_keep = true;
            }
            ++m_subsetCount;
        }
    }

    void ReadColour(const char* keyword, float* colour) {
        const bool found = SkipToKeyword(keyword);
        for (int k = 0; k < 3; ++k) colour[k] = found ? NextFloat() : 0.0f;
    }

    void ObjectStart() {
        VRMeshSubset& s = Subset(m_objectCount);
        s.triangleCount = s.quadCount = s.textureTriangleCount = s.textureQuadCount = 0;
        s.materialIndex = 0;
        s.box.reset();
        s.url.reset();
        s.description.reset();
        Next();  // the object's name
        m_announcedVertices = std::max(0, ReadInt(Next().c_str() + 1));
        m_announcedTexCoords = 0;
        if (m_texCoords && SkipToLetterAfterNext('t')) m_announcedTexCoords = std::max(0, ReadInt(m_token.c_str() + 1));
        m_announcedPolygons = SkipToLetterAfterNext('p') ? std::max(0, ReadInt(m_token.c_str() + 1)) : 0;
        m_objectVertices = m_objectTexCoords = 0;
    }
    bool SkipToLetterAfterNext(char letter) {
        Next();
        return SkipToLetter(letter);
    }

    void Vertices() {
        Next();
        m_firstVertex = m_mesh.positions.size() / 3;
        m_objectVertices = 0;
        for (int32_t k = 0; k < m_announcedVertices && !m_end; ++k) {
            if (m_counters) Next();
            const float x = NextFloat(), y = NextFloat(), z = NextFloat();
            if (m_end) break;  // cut short in the middle of the vertex
            m_mesh.positions.insert(m_mesh.positions.end(), {x, y, z});
            ++m_objectVertices;
        }
    }

    void TexCoords() {
        m_firstTexCoord = m_mesh.texCoords.size() / 2;
        m_objectTexCoords = 0;
        for (int32_t k = 0; k < m_announcedTexCoords && !m_end; ++k) {
            if (m_counters) Next();
            const float u = NextFloat(), v = NextFloat();
            if (m_end) break;
            m_mesh.texCoords.insert(m_mesh.texCoords.end(), {u, 1.0f - v});
            ++m_objectTexCoords;
        }
    }

    // Indexes from the token after the current one while they begin with a
    // digit, each plus `first`; the token that ends them is current. False
    // when one lies outside the object's `count` entries.
    bool ReadIndexes(size_t first, size_t count, std::vector<int64_t>& out) {
        out.clear();
        bool inside = true;
        while (!m_end && IsDigit(Next()[0])) {
            const int32_t i = ReadInt(m_token.c_str());
            if (i < 0 || static_cast<size_t>(i) >= count) inside = false;
            out.push_back(static_cast<int64_t>(first) + i);
        }
        return inside;
    }

    void Polygons() {
        std::vector<uint16_t> triangles, quads, textureTriangles, textureQuads;
        std::vector<int64_t> vertices, textures;
        if (m_counters) Next();
        for (int32_t k = 0; k < m_announcedPolygons && !m_end; ++k) {
            if (!SkipToLetter('v')) break;
            bool keep = ReadIndexes(m_firstVertex, m_objectVertices, vertices);
            textures.clear();
            if (m_texCoords) {
                if (m_polygonNormals) SkipToLetter('t');
                keep = ReadIndexes(m_firstTexCoord, m_objectTexCoords, textures) && keep;
            }
            if (!keep || !shape_faces::FitsSixteenBits(vertices) || !shape_faces::FitsSixteenBits(textures)) continue;
            shape_faces::Split(vertices, triangles, quads);
            shape_faces::Split(textures, textureTriangles, textureQuads);
        }
        // The polygons' last token may be the next keyword.
        m_keep = true;

        VRMeshSubset& s = Subset(m_objectCount);
        s.textureTriangleCount = static_cast<int32_t>(textureTriangles.size() / 3);
        s.textureQuadCount = static_cast<int32_t>(textureQuads.size() / 4);
        s.triangleCount = static_cast<int32_t>(triangles.size() / 3);
        s.quadCount = static_cast<int32_t>(quads.size() / 4);
        auto append = [](std::vector<uint16_t>& to, const std::vector<uint16_t>& from) {
            to.insert(to.end(), from.begin(), from.end());
        };
        append(m_mesh.textureTriangles, textureTriangles);
        append(m_mesh.textureQuads, textureQuads);
        append(m_mesh.triangles, triangles);
        append(m_mesh.quads, quads);
        ++m_objectCount;
    }

    FILE* m_file;
    VRMesh& m_mesh;
    int32_t m_flags;
    std::string m_token;
    bool m_end = false;
    bool m_stopped = false;
    uint64_t m_tokensRead = 0;
    bool m_keep = false;
    bool m_counters = false;
    bool m_polygonNormals = false;
    bool m_texCoords = false;
    size_t m_subsetCount = 0;
    size_t m_objectCount = 0;
    int32_t m_announcedVertices = 0, m_announcedTexCoords = 0, m_announcedPolygons = 0;
    size_t m_firstVertex = 0, m_firstTexCoord = 0;
    size_t m_objectVertices = 0, m_objectTexCoords = 0;
};

}  // namespace

int32_t MeshLoader::LoadRTG(FILE* file, VRMesh& mesh, int32_t flags) {
    return RtgReader(file, mesh, flags).Read() ? 1 : 0;
}
