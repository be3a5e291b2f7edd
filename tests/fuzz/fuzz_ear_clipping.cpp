// Outlines from arbitrary bytes (up to 64 points of any floats, NaN and
// infinities included) through the ear clipping and the extrusion: the loop
// ends, every output point is an outline point, and every index and group
// lies inside the triangles built.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ProceduralShapeCheck.h"
#include "meshes/procedural/Extrusion.h"

namespace {

bool IsOutlinePoint(const std::vector<float>& outline, const float* p) {
    for (size_t k = 0; k < outline.size(); k += 2)
        if (std::memcmp(&outline[k], p, 2 * sizeof(float)) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    // First byte: the wall flip and the count's form; four bytes of height;
    // then the points.
    const uint8_t mode = data[0];
    float height;
    std::memcpy(&height, data + 1, sizeof height);
    const size_t floats = std::min<size_t>((size - 5) / sizeof(float), 128);
    std::vector<float> outline(floats);
    if (floats) std::memcpy(outline.data(), data + 5, floats * sizeof(float));

    std::vector<float> out;
    EarClipTriangulate(outline, out);
    if (out.size() % 6 != 0 || out.size() / 6 > outline.size() / 2) std::abort();
    for (size_t k = 0; k < out.size(); k += 2)
        if (!IsOutlinePoint(outline, &out[k])) std::abort();

    // Counts below, at and above the outline's pairs.
    const int32_t count = static_cast<int32_t>(mode >> 1) - 64;
    Extrusion e(count, outline.data(), static_cast<int32_t>(outline.size()), height, mode & 1);
    e.Build(nullptr);
    CheckShape(e);
    return 0;
}
