// Characters from model files: the choice of reader by the name's
// extension, the AAM reader's passes assembled into components, and the
// node tree the loaders share.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "characters/VRCharacter.h"
#include "meshes/formats/AAMData.h"
#include "meshes/formats/ModelFile.h"
#include "scene/EngineServices.h"
#include "scene/ShaderPass.h"
#include "scene/VRScene.h"

namespace {

// The load flag that puts each AAM component's pivot at minus its
// translation.
constexpr int32_t kFlagPivotAtOrigin = 0x80;

// The name of a component whose mesh has no subsets.
constexpr const char* kNoName = "NOT_AVAILABLE";

// The fewest bytes of an object a character is read from: "Obj:", "Par:"
// and "MatID:" with their numbers, "TM:" with its 15 numbers, "V_List:",
// "TV_List:" and "I_List:" with their counts, each with a separator.
constexpr int64_t kSmallestObjectBytes = 64;
// The shader section is read once and copied into every component: the
// copies hold at most this many uniform rows, state commands and passes
// together (a section far beyond what a character shades with would
// otherwise be copied once per component).
constexpr int64_t kMostCopiedShaderItems = int64_t{1} << 16;

// The entries of a shader table: its passes, their uniform rows and their
// state commands.
int64_t ShaderItems(const VRNewMesh& mesh) {
    int64_t items = 0;
    for (const auto& list : mesh.shaders) {
        if (!list) continue;
        for (int32_t p = 0; p < list->Count(); ++p) {
            const ShaderPass& pass = *list->Pass(p);
            items += 1 + (pass.uniforms ? pass.uniforms->Count() : 0) + (pass.states ? pass.states->Count() : 0);
        }
    }
    return items;
}

enum class CharacterReader { Vrml, Asf, Aam, Dae };

// The accepted spellings of each extension, in the order they are tried.
struct ExtensionEntry {
    const char* extension;
    CharacterReader reader;
    VRCharacterType type;
};
constexpr ExtensionEntry kExtensions[] = {
    {"wrl", CharacterReader::Vrml, kCharacterVrml}, {"WRL", CharacterReader::Vrml, kCharacterVrml},
    {"Wrl", CharacterReader::Vrml, kCharacterVrml}, {"asf", CharacterReader::Asf, kCharacterAsf},
    {"ASF", CharacterReader::Asf, kCharacterAsf},   {"aam", CharacterReader::Aam, kCharacterAam},
    {"AAM", CharacterReader::Aam, kCharacterAam},   {"Aam", CharacterReader::Aam, kCharacterAam},
    {"dae", CharacterReader::Dae, kCharacterCollada}, {"DAE", CharacterReader::Dae, kCharacterCollada},
    {"Dae", CharacterReader::Dae, kCharacterCollada},
};

const ExtensionEntry* FindExtension(const std::string& extension) {
    for (const ExtensionEntry& entry : kExtensions)
        if (extension == entry.extension) return &entry;
    return nullptr;
}

void CopyKeys(const std::vector<std::array<float, 4>>& from, std::vector<float>& to) {
    to.clear();
    for (const auto& key : from) to.insert(to.end(), key.begin(), key.end());
}
void CopyKeys(const std::vector<std::array<float, 2>>& from, std::vector<float>& to) {
    to.clear();
    for (const auto& key : from) to.insert(to.end(), key.begin(), key.end());
}

}  // namespace

VRCharacter::VRCharacter(const std::string& name, int32_t flags) : VRCharacter() {
    // Every way out leaves a root node for the script's transforms.
    Allocate(0, 0, 0);
    const std::string extension = name.size() >= 3 ? name.substr(name.size() - 3) : name;
    const ExtensionEntry* entry = FindExtension(extension);
    if (!entry) {
        ReportError("VRCharacter - Extension not valid: ", extension.c_str());
        return;
    }
    int32_t result = -1;
    switch (entry->reader) {
    case CharacterReader::Vrml: result = LoadVRML(name, flags); break;
    case CharacterReader::Asf: result = LoadASF(name); break;
    case CharacterReader::Aam: result = LoadAAM(name, flags); break;
    case CharacterReader::Dae: result = LoadDAE(name, flags); break;
    }
    if (result < 0 && result != kCharacterFileRefused)
        ReportError("VRCharacter - File not found: ", name.c_str());
    else
        typeCode = entry->type;
}

FILE* VRCharacter::OpenModel(const std::string& path, bool* refused) {
    std::string refusal;
    FILE* file = OpenModelFile(path, &refusal);
    *refused = !refusal.empty();
    if (*refused) ReportError("VRCharacter - File refused:", refusal.c_str());
    return file;
}

void VRCharacter::ReserveChildNodes() {
    const int32_t n = Components();
    std::vector<int32_t> counts(size_t(n) + 1, 0);  // the root's last
    for (int32_t i = 0; i < n; ++i) {
        const int32_t p = parents[size_t(i)];
        if (p == -1)
            ++counts[size_t(n)];
        else if (p >= 0 && p < n)
            ++counts[size_t(p)];
    }
    for (int32_t i = 0; i < n; ++i) components[size_t(i)].ReserveChildren(counts[size_t(i)]);
    if (root) root->ReserveChildren(counts[size_t(n)]);
}

void VRCharacter::HoldParentsToTree() {
    const int32_t n = Components();
    for (int32_t i = 0; i < n; ++i) {
        int32_t& parent = parents[size_t(i)];
        if (parent < -1 || parent >= n) {
            parent = -1;
            continue;
        }
        // Up from the parent: meeting i again is a cycle. The later
        // components' parents are not checked yet, so the walk is bounded.
        int32_t p = parent;
        for (int32_t steps = 0; p >= 0 && p < n && steps <= n; ++steps) {
            if (p == i) {
                parent = -1;
                break;
            }
            p = parents[size_t(p)];
        }
    }
    // Then no component deeper than kMostTreeDepth: the walks over the node
    // tree recurse once per level. Cutting a component only makes those
    // below it shallower, so one pass in component order holds every depth.
    for (int32_t i = 0; i < n; ++i) {
        int32_t depth = 1;
        for (int32_t p = parents[size_t(i)]; p >= 0 && p < n && depth <= kMostTreeDepth; p = parents[size_t(p)])
            ++depth;
        if (depth > kMostTreeDepth) parents[size_t(i)] = -1;
    }
}

void VRCharacter::HangComponent(int32_t i) {
    const float* transform = tracks[size_t(i)].defaultTransform;
    const int32_t p = parents[size_t(i)];
    VRObj& parentNode = p >= 0 && p < Components() ? components[size_t(p)] : *root;
    VRObj& node = components[size_t(i)];
    parentNode.AddCheckedChild(&node, transform[12], transform[13], transform[14]);
    float rotation[16];
    std::copy(transform, transform + 16, rotation);
    rotation[12] = rotation[13] = rotation[14] = 0.0f;
    node.SetRotationMatrix(rotation);
}

int32_t VRCharacter::LoadAAM(const std::string& name, int32_t flags) {
    Allocate(0, 0, 0);
    componentCount = 0;
    const std::string path = std::string(BaseDirectory()) + name;
    bool refused = false;
    FILE* opened = OpenModel(path, &refused);
    if (refused) return kCharacterFileRefused;
    if (!opened) {
        ReportError("VRCharacter - File not found:", path.c_str());
        return -1;
    }
    // The file is closed and the reader deleted on every way out.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(opened, &std::fclose);

    TokenizerReset();
    const char* mode = TokenizerSkipTo(file.get(), "Animation_mode:", nullptr, nullptr, 0)
                           ? TokenizerNextToken(file.get(), 0)
                           : nullptr;
    if (!mode || std::strcmp(mode, "Keyframe") != 0) return -2;
    std::rewind(file.get());

    auto reader = std::make_unique<AAMData>();
    reader->fileName = path;
    reader->ScanHeader(file.get());

    // Components only for the objects the file holds: no more than its
    // "Obj:" keywords, nor than its bytes can hold well-formed objects.
    const int64_t most = reader->FileBytes() / kSmallestObjectBytes + 1;
    const int32_t n = int32_t(std::min<int64_t>({reader->objectCount, reader->objectKeywords, most}));
    Allocate(n, n, 0);
    componentCount = n;
    frameCount = reader->frameCount;
    materials = std::make_shared<VRMaterialArray>();
    reader->ReadMaterials(*materials, &materialCount, flags);

    // The shader section is read once, before the objects whose groups
    // name its entries.
    std::rewind(file.get());
    TokenizerReset();
    const char* first = TokenizerNextToken(file.get(), 0);
    const uint8_t hasShaders = first && std::strcmp(first, "SHADERS") == 0;
    std::rewind(file.get());
    VRNewMesh shaderSource;
    if (hasShaders) {
        shaderSource.shaderFlag = 1;
        reader->ReadShaders(shaderSource);
    }
    std::rewind(file.get());
    const int64_t items = std::max<int64_t>(ShaderItems(shaderSource), 1);
    int64_t copied = 0;

    for (int32_t i = 0; i < n; ++i) {
        VRNewMesh& mesh = meshes[size_t(i)];
        VRAnimTrack& track = tracks[size_t(i)];
        mesh.shaderFlag = hasShaders ? shaderSource.shaderFlag : 0;
        if (!shaderSource.shaders.empty() && (copied == 0 || copied + items <= kMostCopiedShaderItems)) {
            mesh.CopyShaderTable(shaderSource);
            copied += items;
        }
        mesh.materials = materials;
        reader->ReadObjects(mesh, 1, 1, 1, &track, &parents[size_t(i)], flags);
        if (track.mirror != 0) mesh.mirrored = 1;
        mesh.Finalize(flags);
        if (SceneLoadCallback) SceneLoadCallback(0, int32_t((int64_t(materialCount) + i) * 100 / (int64_t(n) + materialCount)));
    }
    // A load a stop request ended leaves an empty character.
    if (reader->stopped) {
        Allocate(0, 0, 0);
        componentCount = 0;
        ReportError(kLoadStoppedError, path.c_str());
        return -1;
    }

    HoldParentsToTree();
    ReserveChildNodes();
    for (int32_t i = 0; i < n; ++i) {
        VRObj& node = components[size_t(i)];
        VRNewMesh& mesh = meshes[size_t(i)];
        VRAnimTrack& track = tracks[size_t(i)];
        node.id = i;
        node.LinkToNewMesh(&mesh);
        SetName(i, mesh.subsets.empty() ? kNoName : mesh.subsets[0].Name());
        const float* t = track.defaultTransform + 12;
        if (flags & kFlagPivotAtOrigin) node.SetPivotPoint(-t[0], -t[1], -t[2]);
        HangComponent(i);
        node.SetScale(track.defaultScale[0], track.defaultScale[1], track.defaultScale[2]);
        if (mesh.subsets.empty()) continue;
        // The first subset's material animates the whole component.
        if (VRMaterial* material = mesh.Material(mesh.subsets[0].materialIndex)) {
            track.diffuseCount = material->DiffuseKeyCount();
            CopyKeys(material->diffuseKeys, track.diffuseKeys);
            track.opacityCount = material->OpacityKeyCount();
            CopyKeys(material->opacityKeys, track.opacityKeys);
            if (track.opacityCount > 0) material->ambient[3] = material->diffuse[3] = material->specular[3] = 1.0f;
        }
    }
    return 0;
}
