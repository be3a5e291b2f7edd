// Characters from CAD assemblies exported as VRML: an assembly file names
// sub-assembly and part files, each file reached becomes a component (a
// node, a track holding its placement, one material) and each part's face
// sets become its meshes, from detailed to coarse. A count file beside the
// model ("aai" for the last three characters of its path) keeps the numbers
// of components and meshes, so that later loads need not count them.
//
// The count file is a hint: when the files hold more than it says, the load
// starts over with counts made afresh and writes back what it read.
// Referenced files are looked up under the base folder as the model is; a
// file already being read further up the chain of references is not read
// again, references nest at most kMostNesting deep and one pass reads at
// most kMostFileReads files, so no set of files makes a load endless.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "characters/VRCharacter.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ModelTokens.h"
#include "meshes/formats/ScannedNumber.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"
#include "scene/MatrixStack.h"
#include "scene/VRScene.h"

namespace {

constexpr int kMostNesting = 64;
constexpr int32_t kMostFileReads = 1 << 14;
// A count file naming more components or meshes than this is not believed.
constexpr int32_t kMostCountedItems = 1 << 14;
constexpr uint64_t kMostCountFileBytes = 4096;
// Readings of the files before a load gives up growing its arrays.
constexpr int kMostAttempts = 16;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A component's material: not read yet, read (or given), or its colours
// copied from the component it belongs under.
enum MaterialState : uint8_t { kMaterialUnset = 0, kMaterialSet = 1, kMaterialCopied = 2 };

// The shared tokenizer's next token; the file ends early once the engine
// is asked to stop.
const char* Token(FILE* file, uint8_t splitQuoted) {
    EndFileWhenStopped(file);
    return TokenizerNextToken(file, splitQuoted);
}

bool Is(const char* token, const char* word) { return std::strcmp(token, word) == 0; }
bool IsEnd(const char* token) { return token[0] == '\n'; }

// The sixth character of the exporter's type word ("A" assembly, "P" part).
char SixthCharacter(const char* word) { return std::strlen(word) >= 6 ? word[5] : 0; }

// A coarser mesh of the component being read: "_pr" as the eighth- to
// sixth-last characters of its file name.
bool IsCoarserLevel(const std::string& name) {
    const size_t n = name.size();
    return n >= 8 && name[n - 8] == '_' && name[n - 7] == 'p' && name[n - 6] == 'r';
}

// The count file's two numbers; false when it is missing or holds none.
bool ReadCountFile(const std::string& path, int32_t& components, int32_t& meshes) {
    std::string text;
    if (!ScriptFile::ReadAll(ResolveModelPath(path), kMostCountFileBytes, text, nullptr)) return false;
    int c = 0, m = 0;
    if (std::sscanf(text.c_str(), "%d %d", &c, &m) != 2) return false;
    components = c;
    meshes = m;
    return true;
}

bool WriteCountFile(const std::string& path, int32_t components, int32_t meshes) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%d %d\n", components, meshes);
    return ScriptFile::WriteAll(ResolveModelPath(path), text, size_t(n), nullptr);
}

// Commas between the next "[" and its "]", read with the shared tokenizer,
// which hands back the comma that ends a number.
int32_t CountCommas(FILE* file) {
    TokenizerReset();
    if (!TokenizerSkipTo(file, "[", nullptr, nullptr, 0)) return 0;
    int32_t commas = 0;
    for (const char* t = Token(file, 0); !IsEnd(t) && !Is(t, "]"); t = Token(file, 0))
        if (Is(t, ",")) ++commas;
    return commas;
}

// The next number of a list (commas and an opening bracket passed over);
// false at its "]" or the end.
bool NextNumber(FILE* file, char* token) {
    for (;;) {
        const int32_t r = ModelNextToken(file, token);
        if (IsEnd(token) || Is(token, "]")) return false;
        if (!Is(token, ",") && !Is(token, "[") && token[0]) return true;
        if (r == -1) return false;
    }
}

// Reads up to `most` triples of a list into `to` from triple `first`; the
// triples read.
int32_t ReadTriples(FILE* file, int32_t most, std::vector<float>& to, int32_t first) {
    char token[kModelTokenSize];
    int32_t read = 0;
    while (read < most) {
        float v[3];
        int k = 0;
        for (; k < 3 && NextNumber(file, token); ++k) v[k] = LeadingReal(token);
        if (k < 3) break;
        const size_t at = (size_t(first) + size_t(read)) * 3;
        if (at + 3 > to.size()) break;
        std::copy(v, v + 3, to.begin() + ptrdiff_t(at));
        ++read;
    }
    return read;
}

// The next value token of a material field (an opening bracket passed).
float NextMaterialValue(FILE* file) {
    const char* t = Token(file, 0);
    if (Is(t, "[")) t = Token(file, 0);
    return LeadingReal(t);
}

}  // namespace

// --- The state of one load ---------------------------------------------------------

struct VRCharacter::VrmlLoad {
    enum class Variant { Inline, Assembly, Member, ThinkDesign };

    explicit VrmlLoad(VRCharacter& character) : c(character) {}

    VRCharacter& c;
    int version = 2;
    Variant variant = Variant::Member;
    bool single = false;
    std::string modelName;
    int32_t component = -1;  // the running component index
    int32_t meshesRead = 0;
    // What the reading asked for; more than was allocated sets `overflow`.
    int32_t wantedComponents = 0;
    int32_t wantedMeshes = 0;
    int32_t missedMeshes = 0;
    bool overflow = false;
    int32_t fileReads = 0;
    std::vector<std::string> chain;  // the files being read, outermost first
    std::vector<uint8_t> materialState;
    // The material of a "Member" waiting for the component its file makes.
    std::unique_ptr<VRMaterial> memberMaterial;

    int32_t Allocated() const { return c.m_allocated; }
    int32_t Meshes() const { return std::min(c.meshCount, c.m_allocatedMeshes); }

    // A fresh pass over the files with arrays for these counts.
    void Start(int32_t components, int32_t meshes) {
        single = components == 1 && meshes == 0;
        c.Allocate(components, single ? 1 : meshes, components);
        c.componentCount = 0;
        materialState.assign(size_t(c.m_allocated), kMaterialUnset);
        VRMaterial& first = (*c.materials)[0];
        for (float* colour : {first.ambient, first.diffuse, first.specular}) {
            std::fill(colour, colour + 3, 0.5f);
            colour[3] = 1.0f;
        }
        first.transparency = 0.0f;
        materialState[0] = kMaterialSet;
        component = -1;
        meshesRead = 0;
        wantedComponents = wantedMeshes = missedMeshes = 0;
        overflow = false;
        fileReads = 0;
        memberMaterial.reset();
    }

    // The next component, placed and named; -1 when the arrays are full.
    int32_t NewComponent(int32_t parent, const float* matrix, const std::string& name) {
        const int32_t i = ++component;
        wantedComponents = std::max(wantedComponents, i + 1);
        if (i >= Allocated()) {
            overflow = true;
            return -1;
        }
        Place(i, parent, matrix, name);
        if (memberMaterial) {
            (*c.materials)[size_t(i)].CopyFrom(*memberMaterial);
            materialState[size_t(i)] = kMaterialSet;
            memberMaterial.reset();
        }
        return i;
    }
    // The component of the file being read; in single mode the model
    // itself is the one component, named after it.
    int32_t FileComponent(int32_t parent, const float* matrix, const std::string& name) {
        if (!single || chain.size() != 1) return NewComponent(parent, matrix, name);
        component = 0;
        wantedComponents = std::max(wantedComponents, 1);
        Place(0, parent, matrix, modelName);
        return 0;
    }
    void Place(int32_t i, int32_t parent, const float* matrix, const std::string& name) {
        c.parents[size_t(i)] = parent;
        std::copy(matrix, matrix + 16, c.tracks[size_t(i)].defaultTransform);
        c.SetName(i, name);
        c.firstLevels[size_t(i)] = -1;
        c.levelCounts[size_t(i)] = 0;
    }
    void Progress(int32_t i) const {
        if (SceneLoadCallback && Allocated() > 0) SceneLoadCallback(0, int32_t(int64_t(i) * 100 / Allocated()));
    }

    // The next mesh to read, or null when the arrays are full.
    VRNewMesh* NextMesh() {
        if (meshesRead >= Meshes()) {
            overflow = true;
            wantedMeshes = std::max(wantedMeshes, meshesRead + ++missedMeshes);
            return nullptr;
        }
        wantedMeshes = std::max(wantedMeshes, meshesRead + 1);
        return &c.meshes[size_t(meshesRead)];
    }
    // The mesh NextMesh gave is component i's next level.
    void AddLevel(int32_t i) {
        if (c.firstLevels[size_t(i)] == -1) c.firstLevels[size_t(i)] = meshesRead;
        ++c.levelCounts[size_t(i)];
        ++meshesRead;
    }

    // Nodes, links, placement and the level that fits each component.
    void FinishTree(int32_t flags) {
        const int32_t n = c.Components();
        for (int32_t j = 0; j < Meshes(); ++j) {
            VRNewMesh& mesh = c.meshes[size_t(j)];
            mesh.smoothingGroupsFlag = 0;
            if (mesh.vertexCount > 0) mesh.Finalize(flags);
        }
        const float* top = c.tracks[0].defaultTransform;
        c.root->SetPivotPoint(top[12], top[13], top[14]);
        c.ReserveChildNodes();
        for (int32_t i = 0; i < n; ++i) {
            VRObj& node = c.components[size_t(i)];
            node.id = i;
            if (c.firstLevels[size_t(i)] != -1) {
                c.currentLevels[size_t(i)] = c.firstLevels[size_t(i)];
                node.LinkToNewMesh(&c.meshes[size_t(c.firstLevels[size_t(i)])]);
            }
            c.HangComponent(i);
        }
        c.largestSize = 0.0f;
        for (int32_t i = 0; i < n; ++i) c.largestSize = std::max(c.largestSize, c.ComputeScaledRadius(i));
        c.LinkFittingLods();
    }
};

// One referenced file open for reading, on the chain while it lives. Not
// opened (get() null) when missing, already on the chain, too deep or past
// the pass's budget of files.
class VRCharacter::VrmlFile {
public:
    VrmlFile(VrmlLoad& load, const std::string& name) : m_load(load) {
        if (int(load.chain.size()) >= kMostNesting || load.fileReads >= kMostFileReads) return;
        const std::string path = ResolveModelPath(std::string(BaseDirectory()) + name);
        if (std::find(load.chain.begin(), load.chain.end(), path) != load.chain.end()) return;
        m_file = OpenModelFile(path, nullptr);
        if (!m_file) return;
        ++load.fileReads;
        load.chain.push_back(path);
    }
    ~VrmlFile() {
        if (!m_file) return;
        std::fclose(m_file);
        m_load.chain.pop_back();
    }
    VrmlFile(const VrmlFile&) = delete;
    VrmlFile& operator=(const VrmlFile&) = delete;
    FILE* get() const { return m_file; }

private:
    VrmlLoad& m_load;
    FILE* m_file = nullptr;
    ModelQuoteScope m_quotes;
};

int32_t VRCharacter::LoadVRML(const std::string& name, int32_t flags) {
    Allocate(0, 0, 0);
    componentCount = 0;
    VrmlLoad load(*this);
    load.modelName = name;
    const std::string path = std::string(BaseDirectory()) + name;
    {
        bool refused = false;
        FILE* file = OpenModel(path, &refused);
        if (!file) return refused ? kCharacterFileRefused : -1;
        const std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
        const ModelQuoteScope quotes;
        char tokens[4][kModelTokenSize];
        for (auto& token : tokens) ModelNextToken(file, token);
        const char version = std::strlen(tokens[1]) >= 2 ? tokens[1][1] : 0;
        if (version != '1' && version != '2') {
            ReportWarning("VRML version unknown", nullptr);
            return -1;
        }
        load.version = version - '0';
        if (load.version == 2)
            load.variant = VrmlLoad::Variant::Member;
        else if (Is(tokens[3], "#thinkdesign"))
            load.variant = VrmlLoad::Variant::ThinkDesign;
        else if (Is(tokens[3], "Header_Info"))
            load.variant = VrmlLoad::Variant::Assembly;
        else
            load.variant = VrmlLoad::Variant::Inline;
        typeCode = load.version == 1 ? kCharacterVrml : kCharacterVrml2Reading;
    }

    m_vrml = &load;
    const std::string countPath = path.substr(0, path.size() >= 3 ? path.size() - 3 : 0) + "aai";
    int32_t components = 0, meshTotal = 0;
    bool fromFile = ReadCountFile(countPath, components, meshTotal) && components >= 1 &&
                    components <= kMostCountedItems && meshTotal >= 0 && meshTotal <= kMostCountedItems;
    auto count = [&]() {
        load.fileReads = 0;
        meshTotal = 0;
        components = 1 + (load.version == 1 ? CountVrmlInlines(name, &meshTotal) : CountVrmlMembers(name, &meshTotal));
    };
    if (!fromFile) {
        count();
        if (!WriteCountFile(countPath, components, meshTotal)) ReportWarning("Cannot create infofile", nullptr);
    }

    int32_t result = -1;
    for (int attempt = 0; attempt < kMostAttempts; ++attempt) {
        load.Start(components, meshTotal);
        int32_t mesh = 0;
        switch (load.variant) {
        case VrmlLoad::Variant::Inline: result = ReadVrmlInlineFile(name, -1, 0, kIdentity, &mesh); break;
        case VrmlLoad::Variant::Assembly: result = ReadVrmlAssemblyFile(name, -1, 0, kIdentity, &mesh); break;
        case VrmlLoad::Variant::Member: result = ReadVrmlMemberFile(name, -1, 0, kIdentity, &mesh); break;
        case VrmlLoad::Variant::ThinkDesign: result = -1; break;
        }
        if (!load.overflow) {
            // Counts that had to grow are written back as read.
            if (attempt > 0 && result == 0 &&
                !WriteCountFile(countPath, load.component + 1, load.meshesRead))
                ReportWarning("Cannot create infofile", nullptr);
            break;
        }
        // The files hold more than the counts said: count afresh (the count
        // file may be stale), and grow at least to what was asked for. A
        // reader stops at the first component it has no room for, so the
        // counts may have to grow more than once.
        if (fromFile) count();
        fromFile = false;
        const bool grow = attempt > 0;
        components = std::max({components, load.wantedComponents, grow ? 2 * load.Allocated() : 0});
        meshTotal = std::max({meshTotal, load.wantedMeshes, grow ? 2 * load.Meshes() : 0});
    }
    m_vrml = nullptr;
    componentCount = std::min(load.component + 1, load.Allocated());
    if (LoadStopped()) {
        ReportError(kLoadStoppedError, path.c_str());
        result = -1;
    }
    if (result < 0 || componentCount <= 0) {
        componentCount = 0;
        return -1;
    }
    loaderMeshCount = load.meshesRead;
    loadedObjectCount = componentCount;
    load.FinishTree(flags);
    typeCode = kCharacterVrml;
    return 0;
}

// --- Counting ----------------------------------------------------------------------

int32_t VRCharacter::CountVrmlInlines(const std::string& name, int32_t* meshCount) {
    const VrmlFile file(*m_vrml, name);
    FILE* f = file.get();
    if (!f) return 0;
    TokenizerReset();
    int32_t found = 0;
    bool lod = false;
    for (const char* t = Token(f, 0); !IsEnd(t); t = Token(f, 0)) {
        if (Is(t, "LOD")) {
            lod = true;
        } else if (lod && Is(t, "Geom")) {
            ++*meshCount;
        } else if (Is(t, "Member") || Is(t, "WWWInline")) {
            const bool member = Is(t, "Member");
            if (!TokenizerSkipTo(f, "name", nullptr, nullptr, 0)) break;
            const std::string sub = Token(f, 0);
            if (member) {
                found += 1 + CountVrmlInlines(sub, meshCount);
                TokenizerReset();
                if (!TokenizerSkipTo(f, "WWWInline", nullptr, nullptr, 0)) break;
            } else {
                ++*meshCount;
                found += CountVrmlInlines(sub, meshCount);
                TokenizerReset();
            }
        }
    }
    return found;
}

int32_t VRCharacter::CountVrmlMembers(const std::string& name, int32_t* meshCount) {
    const VrmlFile file(*m_vrml, name);
    FILE* f = file.get();
    if (!f) return 0;
    char token[kModelTokenSize];
    const bool typed = ModelSkipTo(f, token, "Model_Info", nullptr, nullptr) == 0 &&
                       ModelSkipTo(f, token, "proe_type_s", nullptr, nullptr) == 0 && ModelNextToken(f, token) == 0;
    if (typed && SixthCharacter(token) == 'P') {
        ++*meshCount;
        return 0;
    }
    int32_t found = 0;
    while (ModelSkipTo(f, token, "Member_Info", nullptr, nullptr) == 0) {
        if (ModelSkipTo(f, token, "}", nullptr, nullptr) || ModelSkipTo(f, token, "Inline", nullptr, nullptr) ||
            ModelSkipTo(f, token, "url", nullptr, nullptr) || ModelNextToken(f, token))
            break;
        found += 1 + CountVrmlMembers(token, meshCount);
    }
    return found;
}

// --- The three variants --------------------------------------------------------------

int32_t VRCharacter::ReadVrmlInlineFile(const std::string& name, int32_t parent, int32_t, const float* matrix,
                                        int32_t* mesh) {
    VrmlLoad& load = *m_vrml;
    const VrmlFile file(load, name);
    FILE* f = file.get();
    if (!f) return -1;
    const int32_t c = load.FileComponent(parent, matrix, name);
    if (c < 0) return 0;
    load.Progress(c);
    char token[kModelTokenSize];
    while (ModelSkipTo(f, token, "WWWInline", "Separator", nullptr) == 0) {
        if (Is(token, "WWWInline")) {
            if (ModelSkipTo(f, token, "name", nullptr, nullptr)) break;
            ModelReadWord(f, token);
            ReadVrmlInlineFile(token, c, 0, kIdentity, mesh);
            continue;
        }
        // The first "Separator" holds the component's own geometry.
        if (VRNewMesh* m = load.NextMesh()) {
            ReadVrmlSeparatorFaceSet(f, *m, c, Name(c));
            m->Finalize(0);
            load.AddLevel(c);
        }
        break;
    }
    *mesh = load.meshesRead;
    return 0;
}

int32_t VRCharacter::ReadVrmlAssemblyFile(const std::string& name, int32_t parent, int32_t flag,
                                          const float* matrix, int32_t* mesh) {
    VrmlLoad& load = *m_vrml;
    const VrmlFile file(load, name);
    FILE* f = file.get();
    if (!f) return -1;
    char token[kModelTokenSize];
    if (flag) {
        // A coarser mesh of the component read last.
        const int32_t c = load.component;
        if (c < 0 || c >= load.Allocated()) return -1;
        if (ModelSkipTo(f, token, "Poly_Geom_Data", nullptr, nullptr)) return 0;
        VRNewMesh* m = load.NextMesh();
        if (!m) return 0;
        if (load.materialState[size_t(c)] == kMaterialUnset) {
            CopyMaterialColours((*materials)[size_t(c)], *GetComponentMaterial(c));
            load.materialState[size_t(c)] = kMaterialCopied;
        }
        if (ReadVrmlFaceSet(f, *m, c, Name(c)) == 0) load.AddLevel(c);
        *mesh = load.meshesRead;
        return 0;
    }
    const int32_t c = load.FileComponent(parent, matrix, name);
    if (c < 0) return 0;
    load.Progress(c);
    bool lod = false;
    while (ModelNextToken(f, token) == 0 && !IsEnd(token)) {
        if (Is(token, "Member")) {
            float member[16];
            std::copy(kIdentity, kIdentity + 16, member);
            if (ModelSkipTo(f, token, "matrix", nullptr, nullptr)) break;
            for (float& value : member) ScanReal(f, value);
            ModelNextToken(f, token);
            ModelNextToken(f, token);
            if (Is(token, "Material")) {
                load.memberMaterial = std::make_unique<VRMaterial>();
                ReadVrmlMaterial(f, *load.memberMaterial);
            }
            if (ModelSkipTo(f, token, "WWWInline", nullptr, nullptr) || ModelSkipTo(f, token, "name", nullptr, nullptr))
                break;
            ModelReadWord(f, token);
            ReadVrmlAssemblyFile(token, c, 0, member, mesh);
            load.memberMaterial.reset();
        } else if (Is(token, "LOD")) {
            for (int k = 0; k < 3; ++k) ModelSkipTo(f, token, "}", nullptr, nullptr);
            lod = true;
        } else if (lod && Is(token, "Material")) {
            if (load.materialState[size_t(c)] != kMaterialSet) {
                ReadVrmlMaterial(f, (*materials)[size_t(c)]);
                load.materialState[size_t(c)] = kMaterialSet;
            }
        } else if (lod && Is(token, "WWWInline")) {
            if (ModelSkipTo(f, token, "name", nullptr, nullptr)) break;
            ModelReadWord(f, token);
            const std::string sub = token;
            ReadVrmlAssemblyFile(sub, c, IsCoarserLevel(sub) ? 1 : 0, kIdentity, mesh);
        } else if (lod && Is(token, "DEF")) {
            if (ModelNextToken(f, token) || !Is(token, "Poly_Geom_Data")) continue;
            VRNewMesh* m = load.NextMesh();
            if (!m) continue;
            if (load.materialState[size_t(c)] == kMaterialUnset) {
                // The material of the nearest ancestor that has one.
                for (int32_t p = parents[size_t(c)], steps = 0; p >= 0 && p < load.Allocated() && steps <= c;
                     p = parents[size_t(p)], ++steps)
                    if (load.materialState[size_t(p)] == kMaterialSet) {
                        (*materials)[size_t(c)].CopyFrom((*materials)[size_t(p)]);
                        break;
                    }
            }
            if (ReadVrmlFaceSet(f, *m, c, Name(c)) == 0) load.AddLevel(c);
        }
    }
    *mesh = load.meshesRead;
    return 0;
}

int32_t VRCharacter::ReadVrmlMemberFile(const std::string& name, int32_t parent, int32_t, const float* matrix,
                                        int32_t* mesh) {
    VrmlLoad& load = *m_vrml;
    const VrmlFile file(load, name);
    FILE* f = file.get();
    if (!f) return -1;
    char token[kModelTokenSize];
    const bool typed = ModelSkipTo(f, token, "Model_Info", nullptr, nullptr) == 0 &&
                       ModelSkipTo(f, token, "proe_type_s", nullptr, nullptr) == 0 && ModelNextToken(f, token) == 0;
    const char kind = typed ? SixthCharacter(token) : 0;
    if (kind == 'A') {
        const int32_t c = load.NewComponent(parent, matrix, name);
        if (c < 0) return 0;
        load.Progress(c);
        while (ModelSkipTo(f, token, "Member_Info", nullptr, nullptr) == 0) {
            if (ModelSkipTo(f, token, "}", nullptr, nullptr) || ModelNextToken(f, token)) break;
            float translation[3] = {0, 0, 0}, rotation[4] = {1, 0, 0, 0}, scale[3] = {1, 1, 1};
            if (token[0] == 'T') {
                auto read = [&](float* values, int n) {
                    for (int k = 0; k < n && NextNumber(f, token); ++k) values[k] = LeadingReal(token);
                };
                while (ModelNextToken(f, token) == 0 && !IsEnd(token) && !Is(token, "Inline")) {
                    if (Is(token, "translation"))
                        read(translation, 3);
                    else if (Is(token, "rotation"))
                        read(rotation, 4);
                    else if (Is(token, "scale"))
                        read(scale, 3);
                }
            }
            if (ModelSkipTo(f, token, "url", nullptr, nullptr) || ModelNextToken(f, token)) break;
            // Translation x scale x rotation, the angle turned to degrees.
            MatrixStack placement;
            placement.Translate(translation[0], translation[1], translation[2]);
            placement.Scale(scale[0], scale[1], scale[2]);
            placement.Rotate(rotation[3] * 57.29577951308232f, rotation[0], rotation[1], rotation[2]);
            ReadVrmlMemberFile(token, c, 0, placement.Top(), mesh);
        }
        *mesh = load.meshesRead;
        return 0;
    }
    // A part: its face set is the whole component. A referenced file that
    // does not say it is one is read again from its start; a model that
    // does not say what it is is no export of this kind.
    if (!typed && load.chain.size() == 1) return -1;
    if (kind != 'P') std::rewind(f);
    VRNewMesh* m = load.NextMesh();
    if (!m) return 0;
    const int32_t c = load.NewComponent(parent, matrix, name);
    if (c < 0) return 0;
    if (ReadVrmlFaceSet(f, *m, c, name) < 0) {
        --load.component;
        return -1;
    }
    load.AddLevel(c);
    *mesh = load.meshesRead;
    return 0;
}

// --- Face sets ---------------------------------------------------------------------

// One face set being read into a mesh: the counts of the first reading and
// what the second has stored. Nothing is stored past the first reading's
// counts, and a face naming a point not read is skipped.
struct VRCharacter::VrmlFaceSet {
    VrmlFaceSet(VRCharacter& character, VRNewMesh& m, int32_t i) : c(character), mesh(m), component(i) {}

    VRCharacter& c;
    VRNewMesh& mesh;
    int32_t component;
    int32_t points = 0;
    int32_t normals = 0;
    int32_t triangles = 0;
    int32_t lists = 0;
    bool ownMaterials = false;
    int32_t pointsRead = 0;
    int32_t normalsRead = 0;
    int32_t pointOffset = 0;  // points of the lists before the last one
    int32_t stored = 0;
    int32_t list = -1;
    int32_t nextMaterial = 0;
    int32_t normalTriangles = 0;
    bool normalsValid = true;
    std::vector<uint8_t> kept;  // per face of the last index list

    // The arrays at the first reading's counts; one subset in the
    // component's material, or one per index list with materials of its own.
    void Start(const std::string& objectName) {
        mesh.positions.assign(size_t(points) * 3, 0.0f);
        mesh.vertexCount = 0;
        mesh.vertexNormals.assign(size_t(normals) * 3, 0.0f);
        mesh.vertexNormalCount = 0;
        mesh.separateNormalIndexes = 1;
        mesh.triangles.assign(size_t(triangles) * 3, 0);
        mesh.normalIndexes.assign(size_t(triangles) * 3, 0);
        mesh.smoothingGroups.assign(size_t(triangles), 0);
        mesh.triangleCount = 0;
        mesh.subsets.clear();
        if (!ownMaterials) {
            mesh.materials = c.materials;
            mesh.subsets.resize(1);
            mesh.subsets[0].SetDescription(objectName.c_str(), objectName.size());
            mesh.subsets[0].materialIndex = component;
        } else {
            mesh.materials = std::make_shared<VRMaterialArray>(size_t(lists));
            mesh.subsets.resize(size_t(lists));
            for (VRMeshSubset& s : mesh.subsets) s.materialIndex = -1;
        }
    }

    void ReadPoints(FILE* file) {
        pointOffset = pointsRead;
        pointsRead += ReadTriples(file, points - pointsRead, mesh.positions, pointsRead);
    }
    void ReadNormals(FILE* file) { normalsRead += ReadTriples(file, normals - normalsRead, mesh.vertexNormals, normalsRead); }

    // "Material", "coordIndex" and "normalIndex" blocks.
    void Block(FILE* file, const char* keyword, const std::string& objectName) {
        if (Is(keyword, "Material")) {
            if (!ownMaterials || nextMaterial >= lists) return;
            const int32_t k = nextMaterial++;
            c.ReadVrmlMaterial(file, (*mesh.materials)[size_t(k)]);
            char name[kSubsetStringSize];
            const int n = std::snprintf(name, sizeof name, "%s_%d", objectName.c_str(), int(k));
            mesh.subsets[size_t(k)].SetDescription(name, size_t(std::min<int>(n, kSubsetStringSize - 1)));
            mesh.subsets[size_t(k)].materialIndex = k;
        } else if (Is(keyword, "coordIndex")) {
            ++list;
            ReadFaces(file);
        } else if (Is(keyword, "normalIndex")) {
            ReadNormalFaces(file);
        }
    }

    void ReadFaces(FILE* file) {
        kept.clear();
        VRMeshSubset* subset = nullptr;
        if (!ownMaterials) {
            subset = &mesh.subsets[0];
        } else if (list < lists) {
            subset = &mesh.subsets[size_t(list)];
            if (subset->materialIndex == -1) {
                CopyMaterialColours((*mesh.materials)[size_t(list)], *c.GetComponentMaterial(component));
                subset->materialIndex = list;
            }
            subset->firstIndex = stored * 3;
            subset->triangleCount = 0;
        }
        char token[kModelTokenSize];
        for (;;) {
            int32_t face[4];
            int k = 0;
            for (; k < 4 && NextNumber(file, token); ++k) face[k] = LeadingInt(token);
            if (k < 4) break;
            bool ok = subset && stored < triangles;
            for (int j = 0; j < 3; ++j) {
                const int64_t index = int64_t(face[j]) + pointOffset;
                ok = ok && face[j] >= 0 && index < pointsRead;
            }
            kept.push_back(ok);
            if (!ok) continue;
            for (int j = 0; j < 3; ++j) mesh.triangles[size_t(stored) * 3 + size_t(j)] = face[j] + pointOffset;
            ++stored;
            ++subset->triangleCount;
        }
    }

    void ReadNormalFaces(FILE* file) {
        char token[kModelTokenSize];
        for (size_t f = 0;; ++f) {
            int32_t face[4];
            int k = 0;
            for (; k < 4 && NextNumber(file, token); ++k) face[k] = LeadingInt(token);
            if (k < 4) break;
            if (f >= kept.size() || !kept[f]) continue;
            if (normalTriangles >= stored) break;
            for (int j = 0; j < 3; ++j) {
                if (face[j] < 0 || face[j] >= normalsRead) normalsValid = false;
                mesh.normalIndexes[size_t(normalTriangles) * 3 + size_t(j)] = face[j];
            }
            ++normalTriangles;
        }
    }

    // The mesh cut to what was stored; normal indexes only when every
    // stored face has valid ones.
    void End() {
        mesh.vertexCount = pointsRead;
        mesh.positions.resize(size_t(pointsRead) * 3);
        mesh.vertexNormalCount = normalsRead;
        mesh.vertexNormals.resize(size_t(normalsRead) * 3);
        mesh.triangleCount = stored;
        mesh.triangles.resize(size_t(stored) * 3);
        mesh.smoothingGroups.resize(size_t(stored));
        if (normalsRead == 0 || !normalsValid || normalTriangles != stored) {
            mesh.separateNormalIndexes = 0;
            mesh.normalIndexes.clear();
        } else {
            mesh.normalIndexes.resize(size_t(stored) * 3);
        }
        for (size_t k = 0; k < mesh.subsets.size(); ++k)
            if (mesh.subsets[k].materialIndex < 0) mesh.subsets[k].materialIndex = int32_t(k);
        mesh.MergeDuplicateMaterials();
    }
};

int32_t VRCharacter::ReadVrmlFaceSet(FILE* file, VRNewMesh& mesh, int32_t component, const std::string& objectName) {
    VrmlLoad& load = *m_vrml;
    char token[kModelTokenSize];
    if (ModelSkipTo(file, token, "point", "Material", nullptr)) return -1;
    if (Is(token, "Material")) {
        if (load.version == 2 || load.materialState[size_t(component)] != kMaterialSet) {
            ReadVrmlMaterial(file, (*materials)[size_t(component)]);
            load.materialState[size_t(component)] = kMaterialSet;
        }
        if (ModelSkipTo(file, token, "point", nullptr, nullptr)) return -1;
    }
    // First reading: points and normals by the commas that end them, faces
    // by the commas of the index lists (four per face).
    VrmlFaceSet set(*this, mesh, component);
    const long pointsAt = std::ftell(file);
    set.points = CountCommas(file);
    if (set.points <= 0) return -1;
    long normalsAt = -1;
    if (load.version == 2) {
        TokenizerReset();
        if (TokenizerSkipTo(file, "vector", nullptr, nullptr, 0)) {
            normalsAt = std::ftell(file);
            set.normals = CountCommas(file);
        }
    }
    int32_t commas = 0, materialBlocks = 0;
    TokenizerReset();
    for (const char* t; (t = TokenizerSkipTo(file, "coordIndex", "Material", nullptr, 0));) {
        if (Is(t, "Material")) {
            ++materialBlocks;
        } else {
            ++set.lists;
            commas += CountCommas(file);
            TokenizerReset();
        }
    }
    set.triangles = commas / 4;
    set.ownMaterials = materialBlocks > 0;
    set.Start(objectName);

    std::fseek(file, pointsAt, SEEK_SET);
    set.ReadPoints(file);
    if (normalsAt >= 0) {
        std::fseek(file, normalsAt, SEEK_SET);
        set.ReadNormals(file);
    }
    while (ModelNextToken(file, token) == 0 && !IsEnd(token)) set.Block(file, token, objectName);
    set.End();
    return 0;
}

int32_t VRCharacter::ReadVrmlSeparatorFaceSet(FILE* file, VRNewMesh& mesh, int32_t component,
                                              const std::string& objectName) {
    VrmlLoad& load = *m_vrml;
    char token[kModelTokenSize];
    auto isNormals = [&]() { return Is(token, "Normal") || (load.version == 2 && Is(token, "vector")); };
    // First reading, up to the next "Separator": points and normals by
    // their tokens (a list of 3 k numbers counts k + 1), faces by the index
    // tokens (four per face), one subset per index list.
    VrmlFaceSet set(*this, mesh, component);
    const long start = std::ftell(file);
    auto listLength = [&]() {
        int32_t n = 0;
        while (NextNumber(file, token)) ++n;
        return n;
    };
    int32_t materialBlocks = 0;
    while (ModelNextToken(file, token) == 0 && !IsEnd(token) && !Is(token, "Separator")) {
        if (Is(token, "point")) {
            set.points += listLength() / 3 + 1;
        } else if (isNormals()) {
            set.normals += listLength() / 3 + 1;
        } else if (Is(token, "coordIndex")) {
            set.triangles += listLength() / 4;
            ++set.lists;
        } else if (Is(token, "Material")) {
            ++materialBlocks;
        }
    }
    set.ownMaterials = materialBlocks > 0;
    set.Start(objectName);

    std::fseek(file, start, SEEK_SET);
    while (ModelNextToken(file, token) == 0 && !IsEnd(token) && !Is(token, "Separator")) {
        if (Is(token, "point"))
            set.ReadPoints(file);
        else if (isNormals())
            set.ReadNormals(file);
        else if (Is(token, "materialIndex"))
            ModelSkipTo(file, token, "}", nullptr, nullptr);
        else
            set.Block(file, token, objectName);
    }
    set.End();
    return 0;
}

// --- Materials ---------------------------------------------------------------------

void VRCharacter::ReadVrmlMaterial(FILE* file, VRMaterial& material) {
    const int version = m_vrml ? m_vrml->version : 2;
    TokenizerReset();
    bool diffuse = false;
    const char* t = Token(file, 0);
    while (!IsEnd(t) && !Is(t, "}")) {
        float* colour = Is(t, "ambientColor")    ? material.ambient
                        : Is(t, "diffuseColor")  ? material.diffuse
                        : Is(t, "specularColor") ? material.specular
                                                 : nullptr;
        if (colour) {
            diffuse = diffuse || colour == material.diffuse;
            if (version == 1) Token(file, 0);  // the opening bracket
            // A list of colours: the last one counts.
            do {
                float rgb[3] = {colour[0], colour[1], colour[2]};
                for (float& v : rgb) ScanReal(file, v);
                std::copy(rgb, rgb + 3, colour);
                colour[3] = 1.0f;
                t = Token(file, 0);
            } while (Is(t, ","));
            continue;
        }
        if (Is(t, "shininess")) {
            material.shininess = NextMaterialValue(file) * 128.0f;
        } else if (Is(t, "transparency")) {
            const float value = NextMaterialValue(file);
            material.transparency = value;
            for (float* c : {material.ambient, material.diffuse, material.specular, material.emission})
                c[3] = 1.0f - value;
        } else if (Is(t, "ambientIntensity")) {
            material.passAlpha[0] = NextMaterialValue(file);
        }
        t = Token(file, 0);
    }
    if (diffuse) material.diffuse[3] = 1.0f;
}

void VRCharacter::CopyMaterialColours(VRMaterial& to, const VRMaterial& from) {
    std::copy(from.ambient, from.ambient + 4, to.ambient);
    std::copy(from.diffuse, from.diffuse + 4, to.diffuse);
    std::copy(from.specular, from.specular + 4, to.specular);
    std::copy(from.emission, from.emission + 4, to.emission);
    to.shininess = from.shininess;
    to.transparency = from.transparency;
    std::copy(from.passAlpha, from.passAlpha + kMaterialPassAlphas, to.passAlpha);
    for (int k = 0; k < kMaterialTextureLevels; ++k) {
        to.texture[k] = from.texture[k];
        to.secondTexture[k] = from.secondTexture[k];
    }
}

VRMaterial* VRCharacter::GetComponentMaterial(int32_t component) {
    if (!materials || materials->empty()) return nullptr;
    int32_t k = component == 0 ? 0 : parents[size_t(component)];
    if (k < 0 || size_t(k) >= materials->size()) k = 0;
    return &(*materials)[size_t(k)];
}
