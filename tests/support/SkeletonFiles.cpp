/*
 * Turns a SkelFile description into the text of a skeleton file, and builds the descriptions the
 * tests start from. SkeletonFileText writes the header, the counts and the material text, then
 * each object through PutObject. PutObject writes an object's fields in a fixed order and fills
 * every number or count left at -1 from the data actually written. The fixtures start most bones
 * from SegmentObject and then overwrite fields, so whatever a fixture sets afterwards replaces the
 * segment's default.
 */
#include "support/SkeletonFiles.h"

#include <algorithm>
#include <sstream>

namespace qemtest {

namespace {

void PutList(std::ostringstream& out, const std::vector<float>& values, size_t perLine) {
    // A newline follows each perLine-th value and a space follows every other value; for example,
    // six values at three per line give two lines. An incomplete last group ends with a space and
    // no newline.
    for (size_t i = 0; i < values.size(); ++i) out << values[i] << ((i + 1) % perLine == 0 ? "\n" : " ");
}

void PutObject(std::ostringstream& out, const SkelObject& o, size_t position) {
    // position is the object's index in file.objects, used as its number when number is -1.
    out << "Obj: " << (o.number == -1 ? int32_t(position) : o.number) << " " << o.name << "\n";
    out << "Par: " << o.parent << "\nTM:";
    for (float v : o.tm) out << " " << v;
    out << "\nMatID: " << o.material << "\nV_List: "
        << (o.vertexCount == -1 ? int32_t(o.vertices.size() / 3) : o.vertexCount) << "\n";
    PutList(out, o.vertices, 3);
    if (!o.skin.empty()) out << "SKIN: " << o.skin << "\n";
    out << "TV_List: " << o.texCoords.size() / 2 << "\n";
    PutList(out, o.texCoords, 2);
    size_t triangles = 0;
    for (const SkelGroup& g : o.groups) triangles += g.triangles.size();
    // The face count sums the triangles of all groups (texture triangles are not counted),
    // followed by the group count. With rawGroups, both figures still come from groups unless
    // faces is set.
    out << "I_List: " << (o.faces == -1 ? int32_t(triangles) : o.faces) << " " << o.groups.size() << "\n";
    if (!o.rawGroups.empty()) {
        out << o.rawGroups;
    } else {
        for (const SkelGroup& g : o.groups) {
            out << "NEWGROUP: " << g.number << "\n";
            const size_t n = std::max(g.triangles.size(), g.textureTriangles.size());
            for (size_t k = 0; k < n; ++k) {
                if (k < g.triangles.size()) {
                    const auto& t = g.triangles[k];
                    out << "I: " << t[0] << " " << t[1] << " " << t[2] << " 1\n";
                }
                if (k < g.textureTriangles.size()) {
                    const auto& t = g.textureTriangles[k];
                    out << "TI: " << t[0] << " " << t[1] << " " << t[2] << "\n";
                }
            }
            out << "ENDGROUP\n";
        }
    }
    out << "Anim_Ctrl: " << o.controller << "\n}\n";
}


}  // namespace

SkelObject SegmentObject(const char* name, int32_t parent, float x, float y, float z) {
    SkelObject o;
    o.name = name;
    o.parent = parent;
    // Elements 9 to 11 are the translation, after the three axes in elements 0 to 8.
    o.tm[9] = x;
    o.tm[10] = y;
    o.tm[11] = z;
    o.skin = "N";
    o.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    o.groups = {SkelGroup{0, {{0, 1, 2}}, {}}};
    return o;
}

std::string SkeletonFileText(const SkelFile& file) {
    std::ostringstream out;
    out << file.header;
    out << "NObj: " << (file.objectCount == -1 ? int32_t(file.objects.size()) : file.objectCount) << "\n";
    out << "NFrames: " << file.frames << "\nAnimation_mode: " << file.mode << "\n";
    out << file.materials;
    for (size_t i = 0; i < file.objects.size(); ++i) PutObject(out, file.objects[i], i);
    return out.str();
}

SkelFile SkeletonFixture() {
    SkelFile f;
    std::string multi;
    for (const char* blue : {"0.1", "0.2", "0.3", "0.4"})
        multi += std::string("Am: 0 0 0\nDi: 0 0 ") + blue + "\nSp: 0 0 0\nTr: 0\nSh: 0.5\nTx: N\nTS: N\n}\n";
    f.materials = "MatCount: 2\nClass: Standard\nAm: 0.1 0.2 0.3\nDi: 1 0 0\nSp: 0.5 0.5 0.5\nTr: 0.4\nSh: 0.25\n"
                  "SI: 0.2 0.3 0.4\nTx: N\nTS: N\nDifKeys: 1\n0 1 0 0\nOpKeys: 2\n0 1\n10 0.5\n}\n"
                  "Class: Multi\nNSubs: 4\n" +
                  multi + "ENDMATERIALS\n";

    SkelObject hips = SegmentObject("Hips", -1, 0, 1, 0);
    hips.material = 0;
    hips.vertices = {-2, -0.5f, -1, 2, 0.5f, 1, -2, 0.5f, 1};
    hips.controller = "Y\nPsSam: 2\n0 1 2 3\n1 4 5 6\n}";

    SkelObject spine = SegmentObject("Spine", 0, 0, 1, 0);
    // The first axis (0, 1, 0) and the second (-1, 0, 0) give the quarter turn about z; the
    // translation (0, 1, 0) and unit scale follow.
    spine.tm = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1};
    spine.controller = "Y\nRtSam: 2\n0 0 0 1 0\n1 0 0 1 1.5707963\n}";

    SkelObject shoulder = SegmentObject("LeftShoulder", 1, 1, 0, 0);

    SkelObject body;
    body.name = "Body";
    body.material = 1;
    body.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Vertex 0: six pairs (weights 0.1 0.4 0.05 0.2 0.15 0.1); vertex 1:
    // three pairs as they are; vertex 2: one.
    body.skin = "Y\n0 6 0 0.1 1 0.4 2 0.05 0 0.2 1 0.15 2 0.1\n1 3 0 0.5 1 0.25 2 0.5\n2 1 2 1\n";
    body.texCoords = {0, 0, 1, 0, 0, 1};
    // Group 0 pairs its triangle with a texture triangle. Group 3 has none, and its triangle runs
    // the other way round.
    body.groups = {SkelGroup{0, {{0, 1, 2}}, {{0, 1, 2}}}, SkelGroup{3, {{2, 1, 0}}, {}}};

    f.objects = {hips, spine, shoulder, body};
    return f;
}

SkelFile HAnimFixture() {
    SkelFile f;
    f.header = "SkelType:H-AnimLOA3\n";
    f.materials = "MatCount: 0\nENDMATERIALS\n";
    f.objects = {SegmentObject("HumanoidRoot", -1, 0, 1, 0), SegmentObject("vt1", 0, 0, 1, 0),
                 SegmentObject("l_elbow", 1, 1, 0, 0)};
    // With an empty skin, no SKIN line is written for any of the three bones.
    for (SkelObject& o : f.objects) o.skin.clear();
    return f;
}

// Writes one line per vertex: its index, its pair count, then each bone and weight. For example,
// {{1, 0.5}, {2, 0.5}} at vertex 4 gives "4 2 1 0.5 2 0.5".
std::string SkinRecords(const std::vector<std::vector<std::pair<int32_t, float>>>& influences) {
    std::ostringstream out;
    out << "Y\n";
    for (size_t v = 0; v < influences.size(); ++v) {
        out << v << " " << influences[v].size();
        for (const auto& pair : influences[v]) out << " " << pair.first << " " << pair.second;
        out << "\n";
    }
    return out.str();
}

SkelFile ArmSkinFixture() {
    SkelFile f;
    f.header = "SkelType:H-AnimLOA3\n";
    const char* glow = "Am: 0 0 0\nDi: 0 0 0\nSp: 0 0 0\nTr: 0\nSh: 0\nSI: %s\nTx: N\nTS: N\n}\n";
    std::string multi = "MatCount: 1\nClass: Multi\nNSubs: 2\n";
    for (const char* colour : {"1 0 0", "0 1 0"}) {
        std::string entry = glow;
        // The template's %s is replaced as plain text, so sub-material 0 gets SI 1 0 0 and
        // sub-material 1 gets SI 0 1 0.
        entry.replace(entry.find("%s"), 2, colour);
        multi += entry;
    }
    f.materials = multi + "ENDMATERIALS\n";

    auto segment = [](const char* name, int32_t parent, float x) {
        SkelObject o = SegmentObject(name, parent, x, 0, 0);
        o.material = 0;
        o.vertices = {0, -0.2f, -0.2f, 2, 0.2f, 0.2f, 0, 0.2f, 0.2f};
        return o;
    };
    SkelObject skin;
    skin.name = "Skin";
    skin.material = 0;
    skin.vertices = {0, -0.5f, 0, 0, 0.5f, 0, 1, -0.5f, 0, 1, 0.5f, 0, 2, -0.5f, 0, 2, 0.5f, 0, 4, -0.5f, 0, 4, 0.5f, 0};
    const std::pair<int32_t, float> shoulder{1, 1.0f}, elbow{2, 1.0f};
    const std::vector<std::pair<int32_t, float>> half = {{1, 0.5f}, {2, 0.5f}};
    // Bones 1 and 2 are l_shoulder and l_elbow by their positions in objects, and each vertex's
    // weights add up to 1.
    skin.skin = SkinRecords({{shoulder}, {shoulder}, {shoulder}, {shoulder}, half, half, {elbow}, {elbow}});
    skin.groups = {SkelGroup{0, {{0, 2, 3}, {0, 3, 1}, {2, 4, 5}, {2, 5, 3}}, {}},
                   SkelGroup{1, {{4, 6, 7}, {4, 7, 5}}, {}}};
    f.objects = {segment("HumanoidRoot", -1, 0), segment("l_shoulder", 0, 0), segment("l_elbow", 1, 2), skin};
    return f;
}

}  // namespace qemtest
