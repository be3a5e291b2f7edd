/*
 * Builds the cross vault's triangles straight into the base arrays, with every curve worked out
 * once in one cell's own frame. Each of the four cells reaches its place through its own rotation
 * about +y, and the top uses the shared 45-degree rotation. Build sizes the arrays and names the
 * groups, reads the five matrices from a placement stack and traces the arch and rib curves. It
 * then emits the groups in the order their ranges give: the vaults against one arch, their wall
 * faces, the vaults against the other arch, their wall faces, then the roof. Every emit advances
 * one running triangle index.
 */
#include "meshes/procedural/Loggiata.h"

#include <cmath>
#include <vector>

#include "meshes/procedural/ShapePlacement.h"
#include "meshes/procedural/Triangolo.h"

// Build halves the count with integer division, so -1 and 1 both give k = 0; only counts from -2
// down are replaced.
Loggiata::Loggiata(float r, float h, int32_t n) : radius(r), height(h) { segments = n <= -2 ? 20 : n; }

void Loggiata::Build(VRNewMesh* mesh, ShapePlacement* placement) {
    const int32_t k = segments / 2;
    const int64_t big = k;
    // Per cell the vault takes 2k triangles against each arch, and each wall face takes k + 1 (a
    // fan plus one closing triangle). The four cells give 8k + 4k + 4 twice, and the top adds 2,
    // so the total is 24k + 10. With k = 0 no cell triangle is built, so 8 are taken off and only
    // the top's 2 remain.
    if (!Allocate(24 * big + 10 - (k == 0 ? 8 : 0))) return;
    AddGroup("Vault_A", 0, 8 * k);
    AddGroup("Frame_A", 8 * k, k ? 4 * k + 4 : 0);
    AddGroup("Vault_B", k ? 12 * k + 4 : 0, 8 * k);
    AddGroup("Frame_B", k ? 20 * k + 4 : 0, k ? 4 * k + 4 : 0);
    AddGroup("Top", k ? 24 * k + 8 : 0, 2);

    // Cell q turns by 45 + 90 (q + 1) degrees about +y, the top by 45.
    CpuShapePlacement cpu;
    ShapePlacement& stack = placement ? *placement : cpu;
    float cells[4][16], top[16];
    stack.Push();
    stack.LoadIdentity();
    stack.Rotate(45, 0, 1, 0);
    // The inner Push keeps the 45-degree matrix, so after the four cells have each added 90
    // degrees the Pop returns to it for the top.
    stack.Push();
    for (auto& cell : cells) {
        stack.Rotate(90, 0, 1, 0);
        stack.Read(cell);
    }
    stack.Pop();
    stack.Read(top);
    stack.Pop();

    const float r = radius, h = height;
    // s = R / sqrt 2 is the arches' radius and the bay's half width; for R = 2, s is about 1.414.
    const float s = std::sqrt(2 * r * r) * 0.5f;
    const float c45 = static_cast<float>(std::cos(-0.7853982f)), s45 = static_cast<float>(std::sin(-0.7853982f));
    // The curves of a cell, j = 0 .. K: the wall arch's halves (E, E') and
    // the diagonal ribs (D, D'), with their normals toward the arch's centre
    // and the ribs' (the origin), and the angles of the arch's halves.
    struct Curve {
        std::vector<float> point, normal, sine;
    };
    auto curve = [&](auto place, bool arch) {
        Curve out;
        for (int32_t j = 0; j <= k; ++j) {
            float p[3], sine = 0;
            place(j, p, sine);
            float nrm[3] = {arch ? r / 2 - p[0] : -p[0], -p[1], arch ? r / 2 - p[2] : -p[2]};
            Normalize(nrm);
            out.point.insert(out.point.end(), p, p + 3);
            out.normal.insert(out.normal.end(), nrm, nrm + 3);
            out.sine.push_back(sine);
        }
        return out;
    };
    // The guard avoids 0 / 0 when k = 0, since curve still places j = 0 then. For k = 2, j = 1
    // gives pi/4.
    auto angle = [&](int32_t j) { return k ? static_cast<double>(j) / k * (kShapePi / 2) : 0.0; };
    // This is a half circle of radius s about (R/2, 0, R/2) in the vertical plane along (c45,
    // s45). a = 0 is the crown cw, and a = pi/2 is the foot (R, 0, 0), because s * 0.7071 = R/2.
    auto wall = [&](double a, float* p, float& sine) {
        sine = static_cast<float>(std::sin(a));
        p[0] = r / 2 + s * sine * c45;
        p[1] = s * static_cast<float>(std::cos(a));
        p[2] = r / 2 + s * sine * s45;
    };
    const Curve e = curve([&](int32_t j, float* p, float& sine) { wall(angle(j), p, sine); }, true);
    const Curve e2 = curve([&](int32_t j, float* p, float& sine) { wall(angle(j) - kShapePi / 2, p, sine); }, true);
    // The rib falls from (0, R, 0) to (R, 0, 0), matching e, which falls from the crown. With k -
    // j, the second rib climbs from (0, 0, R) to (0, R, 0), matching e2, which climbs from (0, 0,
    // R) to the crown.
    const Curve rib = curve(
        [&](int32_t j, float* p, float&) {
            const double a = angle(j);
            p[0] = r * static_cast<float>(std::sin(a));
            p[1] = r * static_cast<float>(std::cos(a));
            p[2] = 0;
        },
        false);
    const Curve rib2 = curve(
        [&](int32_t j, float* p, float&) {
            const double a = angle(k - j);
            p[0] = 0;
            p[1] = r * static_cast<float>(std::cos(a));
            p[2] = r * static_cast<float>(std::sin(a));
        },
        false);
    const float fa[3] = {r, h, 0}, fb[3] = {0, h, r}, ct[3] = {r / 2, h, r / 2}, cw[3] = {r / 2, s, r / 2};

    Triangolo tri;
    int32_t t = 0;
    // A triangle in a cell's frame: its points and (when smooth) normals
    // go through the cell's matrix.
    auto emit = [&](const float* m, const float* a, const float* b, const float* c, const float* uv,
                    const float* na, const float* nb, const float* nc) {
        const float nine[9] = {a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]};
        tri.SetVerticesTransformed(positions, t, nine, m, false);
        tri.SetTexCoords(texCoords, t, uv, false, -1);
        if (!na) return tri.Commit(triangles, textureIndexes, normals, &t, nullptr, nullptr, nullptr);
        // Each normal gets four floats because TransformPoint also writes w.
        float turned[3][4];
        TransformPoint(m, na[0], na[1], na[2], turned[0]);
        TransformPoint(m, nb[0], nb[1], nb[2], turned[1]);
        TransformPoint(m, nc[0], nc[1], nc[2], turned[2]);
        tri.Commit(triangles, textureIndexes, normals, &t, turned[0], turned[1], turned[2]);
    };
    auto at = [](const Curve& c, int32_t j) { return &c.point[3 * static_cast<size_t>(j)]; };
    auto nAt = [](const Curve& c, int32_t j) { return &c.normal[3 * static_cast<size_t>(j)]; };
    const float kf = static_cast<float>(k);
    for (const float* m : cells)
        for (int32_t j = 0; j < k; ++j) {
            // u falls from 1 to 0 along the curves, so k = 2, j = 0 gives u0 = 1 and u1 = 0.5; v
            // is 0 on the arch and 1 on the rib.
            const float u0 = 1 - j / kf, u1 = 1 - (j + 1) / kf;
            const float first[6] = {u0, 0, u0, 1, u1, 0}, second[6] = {u1, 0, u0, 1, u1, 1};
            emit(m, at(e, j), at(rib, j), at(e, j + 1), first, nAt(e, j), nAt(rib, j), nAt(e, j + 1));
            emit(m, at(e, j + 1), at(rib, j), at(rib, j + 1), second, nAt(e, j + 1), nAt(rib, j), nAt(rib, j + 1));
        }
    for (const float* m : cells)
        for (int32_t j = 0; j < k; ++j) {
            const float uv[6] = {(1 + e.sine[j]) / 2, at(e, j)[1] / h, (1 + e.sine[j + 1]) / 2, at(e, j + 1)[1] / h,
                                 1, 1};
            emit(m, at(e, j), at(e, j + 1), fa, uv, nullptr, nullptr, nullptr);
            // Once per cell, the triangle from the crown to fa and the top centre ct closes the
            // face above the crown; this is the extra one in the k + 1.
            if (j == 0) {
                const float crown[6] = {0.5f, s / h, 1, 1, 0.5f, 1};
                emit(m, cw, fa, ct, crown, nullptr, nullptr, nullptr);
            }
        }
    for (const float* m : cells)
        for (int32_t j = 0; j < k; ++j) {
            const float u0 = 1 - j / kf, u1 = 1 - (j + 1) / kf;
            const float first[6] = {u0, 0, u0, 1, u1, 0}, second[6] = {u0, 1, u1, 1, u1, 0};
            emit(m, at(e2, j), at(rib2, j), at(e2, j + 1), first, nAt(e2, j), nAt(rib2, j), nAt(e2, j + 1));
            emit(m, at(rib2, j), at(rib2, j + 1), at(e2, j + 1), second, nAt(rib2, j), nAt(rib2, j + 1),
                 nAt(e2, j + 1));
        }
    for (const float* m : cells)
        for (int32_t j = 0; j < k; ++j) {
            const float uv[6] = {(1 + e2.sine[j + 1]) / 2, at(e2, j + 1)[1] / h, 0, 1, (1 + e2.sine[j]) / 2,
                                 at(e2, j)[1] / h};
            emit(m, at(e2, j + 1), fb, at(e2, j), uv, nullptr, nullptr, nullptr);
            if (j == 0) {
                // e2 starts at about (0, 0, R), so lifting it by H lands at about fb.
                const float raised[3] = {at(e2, 0)[0], at(e2, 0)[1] + h, at(e2, 0)[2]};
                const float crown[6] = {0.5f, s / h, 0.5f, 1, 0, 1};
                emit(m, cw, ct, raised, crown, nullptr, nullptr, nullptr);
            }
        }
    // In the top's 45-degree frame these points become the corners of the square |x|, |z| <= s.
    const float east[3] = {r, h, 0}, west[3] = {-r, h, 0}, south[3] = {0, h, r}, north[3] = {0, h, -r};
    const float roof1[6] = {1, 1, 0, 0, 1, 0}, roof2[6] = {1, 1, 0, 1, 0, 0};
    emit(top, east, west, south, roof1, nullptr, nullptr, nullptr);
    emit(top, east, north, west, roof2, nullptr, nullptr, nullptr);
    TransferToMesh(mesh);
}
