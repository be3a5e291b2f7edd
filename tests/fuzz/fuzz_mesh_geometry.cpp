// Geometry as a script hands it over, from arbitrary bytes: seven counts,
// float arrays that may be short, long or hold any float (indexes out of
// range, NaN, huge), descriptions and optional smoothing groups, through
// the script checks and into the mesh, then tangents on what was built.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "meshes/MeshLoader.h"
#include "meshes/ScriptGeometry.h"
#include "scene/EngineServices.h"

namespace {

int Quiet(const char*) { return 0; }

struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
    // A count from -2 up to about 600.
    int32_t Count() {
        const uint8_t b = Next();
        return b >= 0xFE ? b - 0x100 : (b & 0x80 ? (b & 0x7F) * 5 : b & 0x1F);
    }
    // Small values (indexes among them), and the floats no index is.
    float Real() {
        const uint8_t b = Next();
        switch (b) {
        case 0xFF: return std::numeric_limits<float>::quiet_NaN();
        case 0xFE: return std::numeric_limits<float>::infinity();
        case 0xFD: return 3e38f;
        case 0xFC: return -1.0f;
        default: return b < 0x80 ? static_cast<float>(b & 0x1F) : (static_cast<float>(b) - 160.0f) / 8.0f;
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        SetEngineErrorHandler(Quiet);
        SetEngineWarningHandler(Quiet);
        return true;
    }();
    (void)quiet;
    Bytes in{data, size};
    static const size_t kWidths[ScriptGeometry::kParts] = {3, 2, 3, 3, 3, 3};

    ScriptGeometry g;
    std::vector<float> arrays[ScriptGeometry::kParts];
    for (int p = 0; p < ScriptGeometry::kParts; ++p) g.counts[static_cast<size_t>(p)] = in.Count();
    for (int p = 0; p < ScriptGeometry::kParts; ++p) {
        const int32_t c = g.counts[static_cast<size_t>(p)];
        size_t n = c > 0 ? static_cast<size_t>(c) * kWidths[p] : 0;
        const uint8_t shape = in.Next();
        if (shape == 0x55 && n > 0) --n;  // short by one
        if (shape == 0x56) n += 5;        // longer than needed
        arrays[p].resize(n);
        for (float& v : arrays[p]) v = in.Real();
        g.values[static_cast<size_t>(p)] = arrays[p];
    }
    const size_t descriptions = static_cast<size_t>(in.Next() % 8);
    for (size_t i = 0; i < descriptions; ++i) {
        const size_t length = in.Next() == 0x77 ? 300 : in.Next() % 8;
        std::string text(length, '\0');
        for (char& c : text) c = static_cast<char>(in.Next());
        g.descriptions.push_back(text);
    }
    std::vector<float> groups;
    if (in.Next() & 1) {
        g.hasSmoothingGroups = true;
        groups.resize(static_cast<size_t>(in.Count() & 0x3FF));
        for (float& v : groups) v = in.Real();
        g.smoothingGroups = groups;
    }

    VRNewMesh mesh;
    g.LengthError();
    if (!g.Apply(mesh)) {
        mesh.shaderFlag = 1;
        MeshLoader::ComputeTangents(mesh);
        // A second geometry over the first.
        g.Apply(mesh);
    }
    return 0;
}
