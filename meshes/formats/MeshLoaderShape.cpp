// The older mesh's file entry: the reader chosen by the file's name, then
// face normals and the mesh box; and what its readers share.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "meshes/MeshLoader.h"
#include "meshes/VRMesh.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ShapeFaces.h"
#include "platform/PathResolver.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"

namespace {

constexpr char kNoFile[] = "MESHLOADER->LoadShape() : Non e' stato specificato nessun file.\n";
constexpr char kNotFound[] = "MESHLOADER->LoadShape() : File not found\n";
constexpr char kRefused[] = "MESHLOADER->LoadShape() : File refused:";
constexpr char kBadKind[] = "MESHLOADER->LoadShape : Estensione non valida.\n";
constexpr char kTooManyVertices[] = "MESHLOADER->LoadShape : more than 65536 vertices, faces dropped:";

// Model files are text; none of the formats needs more.
constexpr uint64_t kMaxShapeFileBytes = 256ull << 20;

// The path named in the vertex-count warning and whether that warning was given; BeginLoad resets
// both, so each load warns at most once.
std::string g_loadPath;
bool g_warned = false;

// The last component of a name that may use either separator.
std::string LastComponent(const std::string& name) {
    // Either separator counts; with none, the whole name is its own last component.
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace

namespace shape_faces {

float ReadFloat(const char* text) { return static_cast<float>(std::strtod(text, nullptr)); }

// Text that is not a number gives 0; a value beyond 32 bits is clamped, so "99999999999" gives
// INT32_MAX.
int32_t ReadInt(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

void BeginLoad(const std::string& path) {
    g_loadPath = path;
    g_warned = false;
}

// An empty list passes. The first list of a load with an index outside 0..65535 reports the
// warning, and later ones fail silently.
bool FitsSixteenBits(const std::vector<int64_t>& indexes) {
    if (std::all_of(indexes.begin(), indexes.end(), [](int64_t i) { return i >= 0 && i <= 0xFFFF; })) return true;
    if (!g_warned) ReportWarning(kTooManyVertices, g_loadPath.c_str());
    g_warned = true;
    return false;
}

// Three indexes make one triangle. Four or more make a quad of the first four plus a fan from
// index 0 over the rest: five indexes give quad (0,1,2,3) and triangle (0,3,4). Fewer than three
// add nothing.
void Split(const std::vector<int64_t>& idx, std::vector<uint16_t>& triangles, std::vector<uint16_t>& quads) {
    const size_t k = idx.size();
    auto at = [&](size_t i) { return static_cast<uint16_t>(idx[i]); };
    if (k == 3) {
        triangles.insert(triangles.end(), {at(0), at(1), at(2)});
    } else if (k >= 4) {
        quads.insert(quads.end(), {at(0), at(1), at(2), at(3)});
        for (size_t i = 3; i + 1 < k; ++i) triangles.insert(triangles.end(), {at(0), at(i), at(i + 1)});
    }
}

}  // namespace shape_faces

int32_t MeshLoader::LoadShape(const char* name, VRMesh& mesh, int32_t flags) {
    TokenizerReset();
    if (!name || !*name) {
        ReportError(kNoFile, nullptr);
        return 0;
    }
    const std::string path = PathResolver::Shared().Resolve(std::string(BaseDirectory()) + name);
    ScriptFile opened = ScriptFile::Open(path, kMaxShapeFileBytes);
    if (!opened.IsOpen()) {
        if (opened.GetStatus() == ScriptFile::NotFound)
            ReportError(kNotFound, path.c_str());
        else
            ReportError(kRefused, opened.Reason().c_str());
        return 0;
    }
    // The kind comes from substrings of the last component only, tested in this order: a name
    // holding both "geo" and "rtg" reads nothing.
    const std::string last = LastComponent(name);
    FILE* file = opened.TakeStdio();
    // Must come before the reader, so a warning names this file and may be given again.
    shape_faces::BeginLoad(path);
    int32_t read = 1;
    if (last.find("geo") != std::string::npos) {
        // Read nothing.
    } else if (last.find("wrl") != std::string::npos || last.find("WRL") != std::string::npos) {
        read = LoadVRML(file, mesh, flags);
    } else if (last.find("rtg") != std::string::npos) {
        read = LoadRTG(file, mesh, flags);
    } else {
        ReportError(kBadKind, nullptr);
        std::fclose(file);
        return 0;
    }
    std::fclose(file);
    // A reader returns 0 only when a stop request ended its reading.
    if (!read) {
        // Stopped: nothing of the file is kept.
        ReportError(kLoadStoppedError, path.c_str());
        mesh.Preallocate();
        return 0;
    }
    ComputeShapeFaceNormals(mesh);

    mesh.box.Init();
    // The box starts at the first point and grows by each later full triple. A trailing partial
    // triple is skipped, and no positions leave the box as Init set it.
    for (size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        if (i == 0)
            mesh.box.StartAt(&mesh.positions[0]);
        else
            mesh.box.Grow(&mesh.positions[i]);
    }
    return 1;
}
