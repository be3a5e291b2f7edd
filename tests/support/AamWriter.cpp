/*
 * Builds the bytes of an AAM model file from an AamModel, in text or behind a "BINARY" line with
 * numbers written as raw little-endian words. AamFile copies the materials text as it stands,
 * writes the geometry header, then goes frame by frame and object by object. Every frame writes
 * each object's header and vertex list. Only the first frame adds the extra text, the texture
 * list, the face groups and the closing brace. The Aam* builders make the small models the tests
 * load, and PutWord and PutFloat also write raw bytes for callers elsewhere.
 */
#include "support/AamWriter.h"

#include <cstdio>
#include <cstring>

namespace qemtest {

void PutWord(std::string& out, uint32_t bits) {
    // Puts the least significant byte first on any host: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

void PutFloat(std::string& out, float value) {
    uint32_t bits;
    // memcpy copies the float's bits into the word without breaking aliasing rules.
    std::memcpy(&bits, &value, 4);
    PutWord(out, bits);
}

namespace {

void PutText(std::string& out, float value) {
    char text[32];
    // %g with a trailing space separates the text numbers; 32 bytes is enough for any float
    // written with %g.
    std::snprintf(text, sizeof text, "%g ", static_cast<double>(value));
    out += text;
}

// A run of numbers, then a line end: the header scan needs a separator
// between a raw run and the keyword after it.
void PutFloats(std::string& out, const std::vector<float>& values, bool binary) {
    for (float v : values) binary ? PutFloat(out, v) : PutText(out, v);
    out += "\n";
}

void PutInts(std::string& out, const int32_t* values, int n, bool binary) {
    // Binary casts each int to uint32_t, so -1 goes out as FF FF FF FF. Text writes the decimal
    // followed by a space.
    for (int i = 0; i < n; ++i) binary ? PutWord(out, static_cast<uint32_t>(values[i])) : void(out += std::to_string(values[i]) + " ");
    out += "\n";
}

}  // namespace

std::string AamFile(const AamModel& m, bool binary) {
    std::string out = binary ? "BINARY\n" : "";
    out += m.materials;
    out += "GEOMETRY SmGEnabled\nNObj: " + std::to_string(m.objects.size()) + "\nNFrames: " + std::to_string(m.frames) +
           "\n";
    for (int32_t f = 0; f < m.frames; ++f) {
        for (size_t o = 0; o < m.objects.size(); ++o) {
            const AamObject& obj = m.objects[o];
            // A negative number writes the object's position: AamQuadAndWrongObject's second
            // object writes 5 where its position would give 1.
            out += "Obj: " + std::to_string(obj.number < 0 ? static_cast<int32_t>(o) : obj.number) + " " + obj.name +
                   "\nMatID: " + std::to_string(obj.material) + "\n";
            if (!obj.userProperties.empty()) out += "UserProp: " + obj.userProperties + "\n";
            const std::vector<float>& v = obj.frames[static_cast<size_t>(f)];
            // The count is the floats divided by 3, rounded down.
            out += "V_List: " + std::to_string(v.size() / 3) + "\n";
            PutFloats(out, v, binary);
            // Later frames stop after the vertices, with no texture list, no groups and no "}".
            if (f > 0) continue;
            out += obj.extra;
            out += "TV_List: " + std::to_string(obj.texCoords.size() / 2) + "\n";
            PutFloats(out, obj.texCoords, binary);
            size_t faces = 0;
            for (const AamGroup& g : obj.groups) faces += g.faces.size();
            // The count covers the faces of all groups, written before the first group.
            out += "I_List: " + std::to_string(faces) + "\n";
            for (const AamGroup& g : obj.groups) {
                out += "NEWGROUP: " + std::to_string(g.value);
                // The default shader of -2 leaves the NEWGROUP line with its value only.
                if (g.shader >= -1) out += " " + std::to_string(g.shader);
                out += "\n";
                for (const AamFace& face : g.faces) {
                    out += "I: ";
                    PutInts(out, face.corners.data(), 4, binary);
                    for (const auto& ti : face.textureFaces) {
                        out += "TI: ";
                        PutInts(out, ti.data(), 3, binary);
                    }
                }
                out += "ENDGROUP\n";
            }
            out += "}\n";
        }
    }
    return out + "ENDGEOMETRY\n";
}

AamModel AamQuad() {
    AamObject o;
    o.userProperties = "mass=2 kind=\"crate\"";
    o.frames = {{1, 2, 3, 4, 2, 3, 4, 5, 3, 1, 5, 3}};
    o.texCoords = {0, 0, 1, 0, 1, 1, 0, 1};
    // Two faces split the quad along corners 0 and 2, each with smoothing group 1, and each has
    // one texture face matching its corners.
    o.groups = {{0, {{{0, 1, 2, 1}, {{0, 1, 2}}}, {{0, 2, 3, 1}, {{0, 2, 3}}}}}};
    AamModel m;
    m.objects = {o};
    return m;
}

AamModel AamQuadAndWrongObject() {
    AamModel m = AamQuad();
    AamObject second = m.objects[0];
    second.number = 5;
    second.name = "Other";
    second.material = -1;
    m.objects.push_back(second);
    return m;
}

AamModel AamTwoFrames() {
    AamObject o;
    o.frames = {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1}};
    o.texCoords = {0, 0, 1, 0, 0, 1};
    o.groups = {{0, {{{0, 1, 2, 7}, {{0, 1, 2}}}}}};
    AamModel m;
    m.objects = {o};
    m.frames = 2;
    return m;
}

AamModel AamGrid(int32_t n) {
    AamObject o;
    o.name = "Grid";
    std::vector<float> v;
    for (int32_t y = 0; y <= n; ++y)
        for (int32_t x = 0; x <= n; ++x) {
            // z = (x * y) % 7 gives the grid uneven heights.
            v.insert(v.end(), {static_cast<float>(x), static_cast<float>(y), static_cast<float>((x * y) % 7)});
            o.texCoords.insert(o.texCoords.end(), {static_cast<float>(x) / n, static_cast<float>(y) / n});
        }
    o.frames = {v};
    AamGroup g;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            // For n = 2 at x = 0, y = 0: a = 0, b = 1, c = 4, d = 3, so the cell splits into (0,
            // 1, 4) and (0, 4, 3).
            const int32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 2, d = a + n + 1;
            g.faces.push_back({{a, b, c, 1}, {{a, b, c}}});
            g.faces.push_back({{a, c, d, 1}, {{a, c, d}}});
        }
    o.groups = {g};
    AamModel m;
    m.objects = {o};
    return m;
}

}  // namespace qemtest
