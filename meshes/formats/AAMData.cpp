/*
 * Loads a model from an AAM file, read either as text tokens or, after the BINARY keyword, as raw
 * little-endian 4-byte runs. ScanHeader must run first: it records the stream and its size, counts
 * every list and keyword with each total capped by what the file's bytes could hold, and rewinds.
 * ReadShaders, ReadMaterials and ReadObjects (or ReadComponent in keyframe mode) then read from
 * m_file in turn, presizing mesh arrays from those counts and trimming them in KeepWhatWasRead.
 * Material blocks map to flat entries through blockFirstEntry and blockEntryCount, which face
 * groups use to pick a material.
 */
#include "meshes/formats/AAMData.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>

#include "meshes/VRVertexAttribSet.h"
#include "meshes/formats/ModelFile.h"
#include "meshes/formats/ScannedNumber.h"
#include "scene/EngineServices.h"
#include "scene/ShaderPass.h"
#include "scene/VRAnimTrack.h"
#include "scene/VRShaderProgram.h"
#include "scene/SharedTextureManager.h"
#include "scene/VRScene.h"
#include "scene/VRTextureManager.h"

namespace {

// Bits of the flags argument given to the material and object readers: half-size texture copies,
// wrap modes, and skipping texture loads.
constexpr int32_t kFlagTextureDetail = 0x1;
constexpr int32_t kFlagWrapClamp = 0x10;
constexpr int32_t kFlagWrapClampS = 0x40;
constexpr int32_t kFlagWrapClampT = 0x80;
constexpr int32_t kFlagNoTextures = 0x1000;
// Creation flags of the level-of-detail copies.
constexpr int32_t kHalfSizeFlags = 24;
// Values kept per attribute; larger sizes keep this much room.
constexpr int32_t kMaxAttributeSize = 64;

// The fewest bytes one item of a list takes in the file, as text (a digit
// and a separator per value) and as a binary run (4 bytes per value).
int64_t ItemBytes(int values, bool binary) { return binary ? 4 * values : 2 * values; }

// Most tokens differ from a keyword in their first byte.
inline bool Is(const char* token, const char* keyword) {
    // strcmp runs only when the first bytes match; a null token never matches.
    return token && token[0] == keyword[0] && std::strcmp(token, keyword) == 0;
}

// A null token and the one-character line-feed token that NextToken returns at the end both count
// as the end.
bool IsEndMarker(const char* token) { return !token || token[0] == '\n'; }

// A missing stream counts as ended, so every loop tested with AtEof stops when m_file is null.
bool AtEof(FILE* file) { return !file || std::feof(file); }

// One byte; a load reads its file on one thread, so the stream's lock is
// not taken for every byte.
inline int Get(FILE* file) { return getc_unlocked(file); }

// Clamps a 64-bit count into int32 range; e.g. 5,000,000,000 gives 2147483647.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void Progress(int64_t done, int64_t total) {
    // Reports done as a whole percentage of total, e.g. 3 of 12 gives 25; nothing is reported
    // without a callback or when total is 0, which also avoids dividing by zero.
    if (SceneLoadCallback && total > 0) SceneLoadCallback(0, Saturate(done * 100 / total));
}

void SetRgb(float* colour, const float* rgb) {
    for (int i = 0; i < 3; ++i) colour[i] = rgb[i];
    // Alpha starts at 1; a positive transparency lowers it afterwards.
    colour[3] = 1.0f;
}

int32_t WrapFromFlags(int32_t flags) {
    // The tests run in this order, so kFlagWrapClamp wins over the per-axis bits when several are
    // set.
    if (flags & kFlagWrapClamp) return kWrapClamp;
    if (flags & kFlagWrapClampS) return kWrapClampS;
    if (flags & kFlagWrapClampT) return kWrapClampT;
    return kWrapRepeat;
}

// A 4-byte value of a binary run, little-endian, assembled byte by byte;
// false, the value untouched, when the file ends first.
template <class T>
bool ReadWord(FILE* file, T& value) {
    static_assert(sizeof(T) == 4, "4-byte values only");
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const int ch = Get(file);
        if (ch == EOF) return false;
        // Byte i fills bits 8i..8i+7, so the bytes 01 00 00 00 give 1 whatever the host's byte
        // order.
        bits |= static_cast<uint32_t>(ch) << (8 * i);
    }
    // The assembled bits become the float or int as they are, with no conversion.
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

}  // namespace

// Where one object's data landed in the mesh arrays, so its face indexes can be shifted into mesh
// numbering; block is its MatID, or -1.
struct AAMData::ObjectState {
    int32_t firstVertex = 0;
    int32_t vertices = 0;
    int32_t firstTextureVertex = 0;
    int32_t textureVertices = 0;
    int32_t block = -1;
    std::string name;
    std::string userProperties;
};

// Each instance stays in the live-object tally until it is destroyed.
AAMData::AAMData() { IncrementLiveObjects(); }

AAMData::~AAMData() { DecrementLiveObjects(); }

// --- Tokens and numbers ----------------------------------------------------------

char* AAMData::NextToken(FILE* file) {
    // When EndFileWhenStopped reports true, stopped is set to 1, and reading goes on from wherever
    // the stream then stands.
    if (EndFileWhenStopped(file)) stopped = 1;
    int length = 0;
    int lineFeeds = 0;
    // Returned on end of file, a 0xFF byte, a null stream, or a sixth line feed before any
    // character: the one-character token "\n", which IsEndMarker detects.
    auto endMarker = [this]() {
        m_token[0] = '\n';
        m_token[1] = 0;
        return m_token;
    };
    // A token longer than kTokenSize is cut there, and its remaining characters start the next
    // token.
    while (length < kTokenSize) {
        const int ch = file ? Get(file) : EOF;
        if (ch == EOF || ch == 0xFF) return endMarker();
        if (ch == '\n') {
            if (length > 0) break;
            // Line feeds before a token are skipped, but the sixth one in a row returns the end
            // marker as though the file had ended.
            if (++lineFeeds == 6) return endMarker();
            continue;
        }
        // Each separator is a token of its own. One that comes right after other characters ends
        // that token and is consumed together with it.
        if (ch == ',' || ch == '[' || ch == ']' || ch == '{' || ch == '}') {
            if (length > 0) break;
            m_token[length++] = static_cast<char>(ch);
            break;
        }
        // Quote marks are dropped and toggle m_quoted, which persists across calls. A closing
        // quote ends a non-empty token, but spaces inside quotes still split tokens.
        if (ch == '"') {
            const bool closing = m_quoted != 0;
            m_quoted = !m_quoted;
            if (closing && length > 0) break;
            continue;
        }
        if (ch == ' ' || ch == '\t' || ch == '\r') {
            if (length > 0) break;
            continue;
        }
        m_token[length++] = static_cast<char>(ch);
    }
    m_token[length] = 0;
    return m_token;
}

// Reads the rest of the current line raw, spaces included, as used for names and file names. An
// empty line gives an empty string, not the end marker.
char* AAMData::ReadLine(FILE* file) {
    int ch = file ? Get(file) : EOF;
    if (ch == EOF) {
        m_token[0] = '\n';
        m_token[1] = 0;
        return m_token;
    }
    int length = 0;
    // Stops at \r or \n without keeping it; after a CRLF ending, the \n stays in the stream for
    // NextToken to skip.
    while (ch != EOF && ch != '\n' && ch != '\r') {
        m_token[length++] = static_cast<char>(ch);
        if (length == kTokenSize) break;  // the rest waits for the next read
        ch = Get(file);
    }
    m_token[length] = 0;
    return m_token;
}

// Discards tokens until one equals key or alternative and returns it, so the caller can tell which
// matched. Returns nullptr at the end, having consumed everything before it.
char* AAMData::SkipTo(FILE* file, const char* key, const char* alternative) {
    for (;;) {
        char* token = NextToken(file);
        if (IsEndMarker(token)) return nullptr;
        if (Is(token, key) || (alternative && Is(token, alternative))) return token;
    }
}

int32_t AAMData::TokenInt(const char* token) { return LeadingInt(token); }

float AAMData::TokenReal(const char* token) { return LeadingReal(token); }

// The bytes between the current position and the size ScanHeader recorded; 0 when the position is
// unknown or past that size.
int64_t AAMData::BytesLeft(FILE* file) const {
    const long here = file ? std::ftell(file) : -1;
    return here < 0 ? 0 : std::max<int64_t>(0, m_fileSize - here);
}

// A list length read from the file, capped by how many items the remaining bytes could hold; 0 for
// a count of zero or less.
int32_t AAMData::NextCount(FILE* file, int values) {
    const int32_t n = NextInt(file);
    if (n <= 0) return 0;
    // The last item needs no separator after it.
    const int64_t most = (BytesLeft(file) + 1) / ItemBytes(values, binary) + 1;
    return static_cast<int32_t>(std::min<int64_t>(n, most));
}

bool AAMData::ReadRawReal(FILE* file, float& value) {
    if (EndFileWhenStopped(file)) stopped = 1;
    // One value in the current mode: 4 raw bytes when binary, otherwise a scanned text number.
    return binary ? ReadWord(file, value) : ScanReal(file, value);
}

bool AAMData::ReadRawInt(FILE* file, int32_t& value) {
    if (EndFileWhenStopped(file)) stopped = 1;
    return binary ? ReadWord(file, value) : ScanInt(file, value);
}

bool AAMData::ReadRawReals(FILE* file, float* values, int n) {
    // Stops at the first value that fails; the values before it are already stored.
    for (int i = 0; i < n; ++i)
        if (!ReadRawReal(file, values[i])) return false;
    return true;
}

bool AAMData::ReadRawInts(FILE* file, int32_t* values, int n) {
    for (int i = 0; i < n; ++i)
        if (!ReadRawInt(file, values[i])) return false;
    return true;
}

// --- Header ------------------------------------------------------------------------

int32_t AAMData::ScanHeader(FILE* file) {
    // Remembered for the readers that follow, which all read from m_file.
    m_file = file;
    m_fileSize = file ? FileBytesLeft(file) : 0;
    // Totals of items that each take some bytes of the file can be no
    // larger than the file allows.
    auto add = [this](int32_t& total, int32_t n, int values) {
        // E.g. a 60-byte text file with 3 values per item gives 60/6+1 = 11, so a total stays at
        // most 11 however many lists claim more.
        const int64_t most = m_fileSize / ItemBytes(values, binary) + 1;
        total = static_cast<int32_t>(std::min<int64_t>(int64_t{total} + n, most));
    };
    for (;;) {
        char* t = NextToken(file);
        // Only ENDGEOMETRY or the real end of the stream stops the scan; an end marker from six
        // line feeds in mid-file does not.
        if (IsEndMarker(t) && AtEof(file)) break;
        if (Is(t, "ENDGEOMETRY")) break;
        // Each test sees the token the tests before it left in the buffer.
        if (Is(t, "BINARY") && !binary) {
            // Raw runs from here on: the scan starts again from the first
            // byte, counting afresh.
            ResetCounts();
            // Setting binary here makes the second pass skip this branch, so the file is rewound
            // only once.
            binary = 1;
            m_headerKeywords = true;
            std::rewind(file);
            continue;
        }
        if (Is(t, "Animation_mode:")) {
            m_headerKeywords = true;
            t = NextToken(file);
            // None and Full give mode 0, Keyframe gives 1. Any other word leaves the mode
            // unchanged and is then tested against the keywords below.
            if (Is(t, "None") || Is(t, "Full")) animationMode = 0;
            else if (Is(t, "Keyframe")) animationMode = 1;
        }
        if (Is(t, "MatCount:")) {
            materialBlockCount = NextCount(file, 1);
            // Each block's first-entry and entry-count slots start at 0; ReadMaterials fills them.
            blockFirstEntry.assign(static_cast<size_t>(materialBlockCount), 0);
            blockEntryCount.assign(static_cast<size_t>(materialBlockCount), 0);
        }
        // Counts a texture only when Tx: or TS: is followed by the token Y; that next token is
        // consumed either way.
        if (Is(t, "Tx:") && Is(NextToken(file), "Y")) ++textureCount;
        if (Is(t, "TS:") && Is(NextToken(file), "Y")) ++textureCount;
        if (Is(t, "Am:")) ++materialEntryCount;
        if (Is(t, "NEWGROUP:")) ++groupCount;
        if (Is(t, "V_List:")) {
            // vertexTotal sums the V_List counts over every frame and object; vertexListCount
            // counts the lists themselves.
            add(vertexTotal, NextCount(file, 3), 3);
            ++vertexListCount;
        }
        if (Is(t, "I_List:")) add(faceTotal, NextCount(file, 5), 5);
        if (Is(t, "TV_List:")) add(textureVertexTotal, NextCount(file, 2), 2);
        if (Is(t, "TI:")) ++textureFaceTotal;
        if (Is(t, "Obj:")) ++objectKeywords;
        if (Is(t, "NObj:") || Is(t, "GEOMETRY") || Is(t, "MatCount:") || Is(t, "NFrames:") || Is(t, "V_List:"))
            m_headerKeywords = true;
        if (Is(t, "NFrames:")) frameCount = NextCount(file, 1);
        if (Is(t, "NObj:")) objectCount = NextCount(file, 1);
        // GEOMETRY may be followed by SmGEnabled, which turns on smoothing groups, or directly by
        // NObj:. An NObj: after SmGEnabled is caught on the next turn of the loop.
        if (Is(t, "GEOMETRY")) {
            t = NextToken(file);
            if (Is(t, "SmGEnabled")) smoothingGroups = 1;
            if (Is(t, "NObj:")) objectCount = NextCount(file, 1);
        }
    }
    // Every reader after this starts again from the first byte.
    if (file) std::rewind(file);
    return 0;
}

void AAMData::ResetCounts() {
    // The stream, its size, binary and m_headerKeywords are left untouched.
    materialBlockCount = materialEntryCount = textureCount = 0;
    blockFirstEntry.clear();
    blockEntryCount.clear();
    frameCount = objectCount = objectKeywords = groupCount = 0;
    vertexTotal = faceTotal = textureVertexTotal = textureFaceTotal = vertexListCount = 0;
    smoothingGroups = 0;
    animationMode = 0;
}

namespace {

// Uniform and command names keep at most this many characters.
constexpr size_t kShaderNameSize = 127;
// The fewest bytes a shader ("SHADERBEGIN") and a pass ("PASS") take.
constexpr int64_t kShaderBytes = 11;
constexpr int64_t kPassBytes = 4;

std::string CutName(const char* token) { return std::string(token).substr(0, kShaderNameSize); }

}  // namespace

int32_t AAMData::ShaderCount(FILE* file, int64_t itemBytes) {
    const int32_t n = NextInt(file);
    // Returns 0 for a negative count or one the remaining bytes cannot hold at itemBytes each;
    // e.g. 40 bytes left allow up to 3 shaders of 11 bytes, so a count of 4 gives 0, not 3.
    return n < 0 || n > BytesLeft(file) / itemBytes ? 0 : n;
}

int32_t AAMData::ReadShaders(VRNewMesh& mesh) {
    FILE* file = m_file;
    // Each early exit rewinds the file for the material reader. A tag names what was missing and
    // raises a warning. No tag, as for a missing section, unsupported shaders or an unavailable
    // program, clears shaderFlag.
    auto stop = [&](const char* tag) {
        if (file) std::rewind(file);
        if (tag) ReportWarning((std::string("Error in file AAM: expected ") + tag + " tag\n").c_str(), nullptr);
        else mesh.shaderFlag = 0;
        return 0;
    };
    // SHADERS must be the file's very first token.
    if (!file || !ShadersSupported() || !Is(NextToken(file), "SHADERS")) return stop(nullptr);
    mesh.shaderFlag = 1;
    if (!Is(NextToken(file), "num:")) return stop("num:");
    const int32_t n = ShaderCount(file, kShaderBytes);
    mesh.shaders.clear();
    mesh.shaders.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (!Is(NextToken(file), "SHADERBEGIN")) return stop("SHADERBEGIN");
        if (!Is(NextToken(file), "numPass:")) return stop("numPass:");
        const int32_t passes = ShaderCount(file, kPassBytes);
        auto list = std::make_unique<ShaderPassList>();
        for (int32_t p = 0; p < passes; ++p) {
            if (!Is(NextToken(file), "PASS")) return stop("PASS");
            if (!Is(NextToken(file), "name:")) return stop("name:");
            const std::string name = NextToken(file);
            VRShaderProgram* program = nullptr;
            if (name != "NOSHADER") {
                // Program paths are relative to BaseDirectory, and a programFactory set on this
                // object takes the place of the shared library.
                const std::string path = std::string(BaseDirectory()) + name;
                program = programFactory ? programFactory(path)
                                         : SharedShaderLibrary().GetProgram(path.c_str(), nullptr, false, false, false);
            }
            if (!program) return stop(nullptr);

            // -1 marks a count the pass did not give. Uniforms are then read until ENDPASS, the
            // end, or a token starting with gl. GL states are read up to ENDPASS unless their
            // count is 0.
            int32_t uniformCount = -1, stateCount = -1;
            const char* t = NextToken(file);
            // The optional counts come in the order numP:, numT:, numGL:, and each found one moves
            // t to the next token, so an absent count leaves t for the next test.
            if (Is(t, "numP:")) uniformCount = NextInt(file), t = NextToken(file);
            if (Is(t, "numT:")) NextInt(file), t = NextToken(file);
            if (Is(t, "numGL:")) stateCount = NextInt(file), t = NextToken(file);

            std::unique_ptr<ShaderUniformList> uniforms;
            if (uniformCount != 0) {
                uniforms = std::make_unique<ShaderUniformList>();
                for (int32_t read = 0; uniformCount < 0 || read < uniformCount; ++read) {
                    // Even with a known count, the list stops early at ENDPASS, the end, or a GL
                    // command name, which begins the state list.
                    if (IsEndMarker(t) || Is(t, "ENDPASS") || std::strncmp(t, "gl", 2) == 0) break;
                    const uint32_t type = UniformTypeFromName(t);
                    const std::string uniform = CutName(NextToken(file));
                    // At least one value is read, even for a type whose component count is 0 or
                    // less.
                    std::vector<float> values(static_cast<size_t>(std::max(UniformTypeComponentCount(type), 1)));
                    for (float& v : values) v = NextReal(file);
                    VRTexture* texture = nullptr;
                    // A sampler has a texture file name after its values; without a manager or a
                    // found texture, the uniform gets none.
                    if (IsSamplerType(type)) {
                        const std::string textureFile = NextToken(file);
                        VRTextureManager* manager = SharedTextureManager();
                        texture = manager ? manager->GetTexture(textureFile.c_str(), 0) : nullptr;
                        if (texture) texture->flags = 2;
                    }
                    uniforms->AddUniform(uniform.c_str(), type, values.data(), texture);
                    t = NextToken(file);
                }
            }
            std::unique_ptr<GLStateList> states;
            if (stateCount != 0) {
                states = std::make_unique<GLStateList>();
                while (!IsEndMarker(t) && !Is(t, "ENDPASS")) {
                    const std::string command = CutName(t);
                    float arguments[2] = {0.0f, 0.0f};
                    // Each command takes 0 to 2 numeric arguments, and any unused argument stays
                    // 0.
                    const int32_t count = std::clamp(GLParamArgCount(command.c_str()), 0, 2);
                    for (int32_t k = 0; k < count; ++k) arguments[k] = NextReal(file);
                    states->Add(command.c_str(), arguments);
                    t = NextToken(file);
                }
            }
            list->AddPass(program, std::move(uniforms), std::move(states));
            if (!Is(t, "ENDPASS")) return stop("ENDPASS");
        }
        // The list moves into the mesh only after all its passes are read; an early stop discards
        // it with its passes.
        mesh.shaders[static_cast<size_t>(i)] = std::move(list);
        if (!Is(NextToken(file), "SHADEREND")) return stop("SHADEREND");
    }
    if (!Is(NextToken(file), "ENDSHADERS")) return stop("ENDSHADERS");
    return 1;
}

// --- Materials ---------------------------------------------------------------------

int32_t AAMData::ReadMaterials(VRMaterialArray& materials, int32_t* count, int32_t flags) {
    FILE* file = m_file;
    // entry is the flat index of the next material entry across blocks; read is one past the
    // highest index stored in materials.
    int64_t entry = 0, read = 0;
    // Entries past the header's Am: count are parsed into this record and discarded, so the file
    // position still moves past them.
    VRMaterial scratch;
    for (int32_t b = 0; b < materialBlockCount && !AtEof(file); ++b) {
        // Progress counts material blocks and objects together, so the object reader carries on
        // the same percentage.
        Progress(b, int64_t{objectCount} + materialBlockCount);
        blockFirstEntry[static_cast<size_t>(b)] = Saturate(entry);
        std::string name;
        if (SkipTo(file, "Name:", nullptr)) {
            const char* line = ReadLine(file);
            if (!IsEndMarker(line)) name = line;
        }
        int32_t n = 1;
        // A Multi block holds the NSubs: number of sub-materials, each taking at least 8 bytes; a
        // block of any other class holds one, and a Multi block without NSubs: holds none.
        if (SkipTo(file, "Class:", nullptr) && Is(NextToken(file), "Multi"))
            n = SkipTo(file, "NSubs:", nullptr) ? NextCount(file, 8) : 0;
        blockEntryCount[static_cast<size_t>(b)] = n;
        for (int32_t j = 0; j < n && !AtEof(file); ++j) {
            const int64_t e = entry + j;
            VRMaterial* material = &scratch;
            if (e < materialEntryCount) {
                // The array grows with the entries really read.
                if (materials.size() <= static_cast<size_t>(e)) materials.resize(static_cast<size_t>(e) + 1);
                material = &materials[static_cast<size_t>(e)];
                read = std::max(read, e + 1);
            } else {
                scratch.Init();
            }
            // Sub-materials are named after their block with _index, e.g. Wood_0 and Wood_1; a
            // single entry keeps the block's name.
            SetMaterialName(material->name, n == 1 ? name : name + "_" + std::to_string(j));
            ReadMaterialEntry(*material, flags);
        }
        // A block cut short by the end still advances entry by its full count, so blockFirstEntry
        // keeps the file's numbering.
        entry += n;
    }
    // The entries the file held, and the record for objects without one.
    materialEntryCount = static_cast<int32_t>(read);
    // E.g. stored entries 0..4 make read 5 and materialEntryCount 5, giving six records and *count
    // 6; GroupMaterial's fallback is index 5.
    materials.resize(static_cast<size_t>(read) + 1);
    if (count) *count = materialEntryCount + 1;
    return 0;
}

// Reads one entry's tags in a fixed order, each found by skipping forward, so a missing tag
// swallows the tokens up to a later match or the end.
void AAMData::ReadMaterialEntry(VRMaterial& m, int32_t flags) {
    FILE* file = m_file;
    auto rgb = [&](float* colour) {
        const float values[3] = {NextReal(file), NextReal(file), NextReal(file)};
        SetRgb(colour, values);
    };
    if (SkipTo(file, "Am:", nullptr)) rgb(m.ambient);
    if (SkipTo(file, "Di:", nullptr)) rgb(m.diffuse);
    if (SkipTo(file, "Sp:", nullptr)) {
        // Emission is reset to black here; SI: may set it afterwards.
        rgb(m.specular);
        const float black[3] = {0.0f, 0.0f, 0.0f};
        SetRgb(m.emission, black);
    }
    if (SkipTo(file, "Tr:", nullptr)) {
        const float t = NextReal(file);
        m.transparency = t;
        // A positive transparency t sets every colour's alpha to 1 - t, e.g. 0.25 gives 0.75; an
        // emission later set by SI: returns to alpha 1.
        if (t > 0.0f)
            for (float* colour : {m.ambient, m.diffuse, m.specular, m.emission}) colour[3] = 1.0f - t;
    }
    // The file's shininess is scaled by 128, so 0.5 gives 64.
    if (SkipTo(file, "Sh:", nullptr)) m.shininess = NextReal(file) * 128.0f;
    // SI:, optional between Sh: and Tx:, gives the emission colour.
    const char* t = SkipTo(file, "Tx:", "SI:");
    if (Is(t, "SI:")) {
        rgb(m.emission);
        t = SkipTo(file, "Tx:", nullptr);
    }
    // Only the word "Y" itself announces a texture, as the header counts.
    if (t && Is(NextToken(file), "Y")) ReadTextureLayer(m, 0, flags);
    // A second layer needs the very next token to be TS: and the one after it Y.
    if (Is(NextToken(file), "TS:") && Is(NextToken(file), "Y")) ReadTextureLayer(m, 1, flags);

    // The remaining tokens up to the closing brace are scanned. Only DifKeys: lists (four numbers
    // per key) and OpKeys: lists (two per key) are kept, and a later list replaces an earlier one.
    for (;;) {
        t = NextToken(file);
        if (Is(t, "}") || (IsEndMarker(t) && AtEof(file))) break;
        if (Is(t, "DifKeys:")) {
            const int32_t n = NextCount(file, 4);
            m.diffuseKeys.clear();
            m.diffuseKeys.reserve(static_cast<size_t>(n));
            for (int32_t k = 0; k < n && !AtEof(file); ++k) {
                std::array<float, 4> key{};
                for (float& v : key) v = NextReal(file);
                m.diffuseKeys.push_back(key);
            }
        } else if (Is(t, "OpKeys:")) {
            const int32_t n = NextCount(file, 2);
            m.opacityKeys.clear();
            m.opacityKeys.reserve(static_cast<size_t>(n));
            for (int32_t k = 0; k < n && !AtEof(file); ++k) {
                std::array<float, 2> key{};
                for (float& v : key) v = NextReal(file);
                m.opacityKeys.push_back(key);
            }
        }
    }
}

// Reads one layer's FN: file name and its transform pairs, then attaches the texture unless
// kFlagNoTextures is set.
void AAMData::ReadTextureLayer(VRMaterial& m, int layer, int32_t flags) {
    FILE* file = m_file;
    std::string name;
    if (SkipTo(file, "FN:", nullptr)) {
        const char* line = ReadLine(file);
        if (!IsEndMarker(line)) name = line;
    }
    // NOT-BITMAP, or UNAVAILABLE on the second layer, means no texture; nothing after the name is
    // read for it.
    const bool none = name == "NOT-BITMAP" || (layer == 1 && name == "UNAVAILABLE");
    if (!none) {
        SetMaterialName(layer == 0 ? m.textureName : m.secondTextureName, name);
        VRTextureManager* manager = (flags & kFlagNoTextures) ? nullptr : SharedTextureManager();
        VRTexture* texture = manager ? manager->GetTexture(name.c_str(), 0) : nullptr;

        VRTextureTransform& transform = m.layer[layer];
        // The next token is skipped unless it is }, which means the layer has no key and value
        // pairs.
        const char* t = NextToken(file);
        if (!Is(t, "}")) {
            // Pairs are read as key then value until VT:, which ends the block, or the end;
            // unknown keys are read and ignored.
            for (;;) {
                const std::string key = NextToken(file);
                if (IsEndMarker(key.c_str()) && AtEof(file)) break;
                const char* value = NextToken(file);
                const float v = TokenReal(value);
                if (key == "In:") m.passAlpha[layer] = v;
                else if (key == "UA:") transform.rotation[0] = v;
                else if (key == "VA:") transform.rotation[1] = v;
                else if (key == "WA:") transform.rotation[2] = v;
                else if (key == "UO:") transform.offset[0] = v;
                else if (key == "VO:") transform.offset[1] = v;
                else if (key == "UT:") transform.tiling[0] = v;
                else if (key == "VT:") transform.tiling[1] = v;
                else if (key == "Ch:" && layer == 1) m.secondChannel = TokenInt(value);
                if (key == "VT:") break;
            }
        }
        if (!(flags & kFlagNoTextures)) {
            m.SetLayerTexture(layer, texture);
            // With kFlagTextureDetail, a first-layer texture over 32 by 32 gets half-size copies
            // in levels 1 to kMaterialTextureLevels-1. Each copy is made from the one before, and
            // the chain stops after a copy fails.
            if (manager && texture && layer == 0 && (flags & kFlagTextureDetail) && texture->width > 32 &&
                texture->height > 32) {
                VRTexture* level = texture;
                for (int k = 1; k < kMaterialTextureLevels && level; ++k) {
                    level = manager->CreateHalfSizeCopy(level, kHalfSizeFlags);
                    m.texture[k] = VRTextureRef(level);
                }
            } else if (manager && texture) {
                manager->BindTexture(texture, 1, layer);
            }
        }
    }
    // Only the first layer consumes its closing token here; the second layer's is left for
    // ReadMaterialEntry's closing loop.
    if (layer == 0) NextToken(file);  // closes the layer block
}

// --- Objects -----------------------------------------------------------------------

int32_t AAMData::ReadObjects(VRNewMesh& mesh, int32_t frames, int32_t objects, int32_t flags) {
    FILE* file = m_file;
    // Reads every frame's objects in order into arrays presized from the header totals. Frames
    // after the first add only positions, stored after frame 0's, while colours, attributes,
    // texture coordinates and faces come from frame 0 alone.
    const size_t vertexRoom = static_cast<size_t>(vertexTotal);
    const size_t triangleRoom = static_cast<size_t>(faceTotal);
    const size_t textureFaceRoom = static_cast<size_t>(textureFaceTotal);
    const size_t textureVertexRoom = static_cast<size_t>(textureVertexTotal);
    mesh.positions.assign(vertexRoom * 3, 0.0f);
    mesh.triangles.assign(triangleRoom * 3, 0);
    mesh.smoothingGroups.assign(triangleRoom, 0);
    mesh.textureIndexes.assign(textureFaceRoom * 3, 0);
    mesh.texCoords.assign(textureVertexRoom * 2, 0.0f);
    mesh.subsets.clear();
    mesh.subsets.resize(static_cast<size_t>(groupCount));
    mesh.colours.clear();
    mesh.vertexAttribs.reset();
    mesh.smoothingGroupsFlag = smoothingGroups;
    // Write cursors into those arrays, plus the rooms that cap faces, texture faces and groups at
    // the header's counts.
    m_vertex = m_triangle = m_textureVertex = m_textureFace = m_group = 0;
    m_faceRoom = faceTotal;
    m_textureFaceRoom = textureFaceTotal;
    m_groupRoom = groupCount;
    m_coloursWritten = 0;
    framesRead = 0;
    firstFrameVertices = 0;
    TokenizerReset();

    ObjectState object;
    for (int32_t f = 0; f < frames && !AtEof(file); ++f) {
        bool vertices = false;
        for (int32_t o = 0; o < objects && !AtEof(file); ++o) {
            Progress(int64_t{materialBlockCount} + o, int64_t{objects} + materialBlockCount);
            if (!SkipTo(file, "Obj:", nullptr)) break;
            // An object out of order raises a warning and keeps the previous object's name.
            if (NextInt(file) != o) {
                ReportWarning("Wrong object", nullptr);
            } else {
                const char* line = ReadLine(file);
                object.name = IsEndMarker(line) ? "" : line;
            }
            object.block = SkipTo(file, "MatID:", nullptr) ? NextInt(file) : -1;
            object.userProperties.clear();
            const char* t = SkipTo(file, "V_List:", "UserProp:");
            if (Is(t, "UserProp:")) {
                const char* line = ReadLine(file);
                if (!IsEndMarker(line)) object.userProperties = line;
                t = SkipTo(file, "V_List:", nullptr);
            }
            if (!t) break;
            const int32_t n = NextCount(file, 3);
            object.firstVertex = m_vertex;
            object.vertices = 0;
            for (int32_t i = 0; i < n && !AtEof(file); ++i) {
                float p[3] = {0.0f, 0.0f, 0.0f};
                if (!ReadRawReals(file, p, 3)) break;  // the list ends where its numbers do
                // Vertices past the header's total are still read, to move past them, but they are
                // not stored.
                if (static_cast<size_t>(m_vertex) >= vertexRoom) continue;
                float* to = &mesh.positions[static_cast<size_t>(m_vertex) * 3];
                to[0] = p[0];
                // A file point (x, y, z) is stored as (x, z, -y).
                to[1] = p[2];
                to[2] = -p[1];
                ++m_vertex;
                ++object.vertices;
            }
            vertices = true;
            if (f > 0) continue;

            t = SkipTo(file, "TV_List:", "C_List:");
            if (Is(t, "C_List:")) {
                // Colours and attributes are sized for vertexTotal, the vertices of every frame.
                ReadColours(mesh, NextCount(file, 3), vertexTotal);
                t = SkipTo(file, "TV_List:", "VA_List:");
                if (Is(t, "VA_List:")) {
                    ReadAttributes(mesh, vertexTotal);
                    t = SkipTo(file, "TV_List:", nullptr);
                }
            }
            // Each object's texture vertices are appended, and its TI: indexes are shifted by
            // firstTextureVertex.
            object.firstTextureVertex = m_textureVertex;
            object.textureVertices = 0;
            if (t) {
                const int32_t w = NextCount(file, 2);
                for (int32_t i = 0; i < w && !AtEof(file); ++i) {
                    float uv[2] = {0.0f, 0.0f};
                    if (!ReadRawReals(file, uv, 2)) break;
                    if (static_cast<size_t>(m_textureVertex) >= textureVertexRoom) continue;
                    std::copy(uv, uv + 2, &mesh.texCoords[static_cast<size_t>(m_textureVertex) * 2]);
                    ++m_textureVertex;
                    ++object.textureVertices;
                }
            }
            // The token after I_List:, its count, is skipped; faceTotal bounds the faces instead.
            if (SkipTo(file, "I_List:", nullptr)) NextToken(file);
            ReadFaceSection(mesh, object, flags);
        }
        // framesRead counts frames with at least one vertex list. firstFrameVertices is the number
        // of positions frame 0 stored, which is where later frames' positions begin.
        if (vertices) ++framesRead;
        if (f == 0) firstFrameVertices = m_vertex;
    }

    KeepWhatWasRead(mesh, 0.0f);
    return 0;
}

// Sets the mesh's counts from the write cursors and sizes every array to match. Colours and
// attributes are resized only if a list was read, and added colour entries get colourFill.
void AAMData::KeepWhatWasRead(VRNewMesh& mesh, float colourFill) const {
    mesh.vertexCount = m_vertex;
    mesh.positions.resize(static_cast<size_t>(m_vertex) * 3);
    if (!mesh.colours.empty()) {
        mesh.colours.resize(static_cast<size_t>(m_vertex) * 3, colourFill);
        mesh.colourCount = m_vertex;
    }
    if (mesh.vertexAttribs) mesh.vertexAttribs->ResizeVertices(static_cast<size_t>(m_vertex));
    mesh.triangleCount = m_triangle;
    mesh.triangles.resize(static_cast<size_t>(m_triangle) * 3);
    mesh.smoothingGroups.resize(static_cast<size_t>(m_triangle));
    mesh.textureIndexCount = m_textureFace;
    mesh.textureIndexes.resize(static_cast<size_t>(m_textureFace) * 3);
    mesh.texCoordCount = m_textureVertex;
    mesh.texCoords.resize(static_cast<size_t>(m_textureVertex) * 2);
    // Subsets can only shrink here, down to the groups that were opened.
    mesh.subsets.resize(std::min(mesh.subsets.size(), static_cast<size_t>(m_group)));
}

int32_t AAMData::ReadObjects(VRNewMesh& mesh, int32_t frames, int32_t objects, int32_t mode, VRAnimTrack* track,
                             int32_t* parent, int32_t flags) {
    // Mode 1 (Keyframe in the header) reads one component with its own transform and key track,
    // and other modes read every frame and object. A null track or parent still lets the component
    // load, into a scratch track or a local.
    if (mode != 1) return ReadObjects(mesh, frames, objects, flags);
    int32_t ignored = -1;
    return ReadComponent(mesh, track ? *track : VRAnimTrack::Scratch(), parent ? parent : &ignored, flags);
}

int32_t AAMData::ReadComponent(VRNewMesh& mesh, VRAnimTrack& track, int32_t* parent, int32_t flags) {
    FILE* file = m_file;
    *parent = -1;
    mesh.positions.clear();
    mesh.triangles.clear();
    mesh.smoothingGroups.clear();
    mesh.texCoords.clear();
    mesh.subsets.clear();
    mesh.colours.clear();
    mesh.vertexAttribs.reset();
    mesh.textureIndexes.clear();
    mesh.smoothingGroupsFlag = smoothingGroups;
    // Every array grows with what the component's own lists really hold:
    // their counts only bound them.
    m_vertex = m_triangle = m_textureVertex = m_textureFace = m_group = 0;
    m_faceRoom = m_textureFaceRoom = m_groupRoom = 0;
    m_coloursWritten = 0;
    TokenizerReset();

    ObjectState object;
    auto finish = [&]() {
        KeepWhatWasRead(mesh, 1.0f);
        // Shader indexes naming no entry of the component's table: none.
        for (VRMeshSubset& s : mesh.subsets)
            if (s.shaderIndex < 0 || s.shaderIndex >= mesh.ShaderCount()) s.shaderIndex = -1;
        // A mesh with shaders has texture indexes for every triangle.
        if (mesh.shaderFlag && mesh.texCoordCount > 0 && mesh.textureIndexCount < mesh.triangleCount) {
            mesh.textureIndexes.resize(static_cast<size_t>(mesh.triangleCount) * 3, 0);
            mesh.textureIndexCount = mesh.triangleCount;
        }
        return 0;
    };

    if (!SkipTo(file, "Obj:", nullptr)) return finish();
    // The object number is skipped; the name follows on the same line.
    NextToken(file);
    const char* line = ReadLine(file);
    object.name = IsEndMarker(line) ? "" : line;
    if (SkipTo(file, "Par:", nullptr)) *parent = NextInt(file);
    // Mir: is optional before TM:; a nonzero mirror marks the whole mesh as mirrored.
    const char* t = SkipTo(file, "TM:", "Mir:");
    if (Is(t, "Mir:")) {
        track.mirror = NextInt(file);
        if (track.mirror != 0) mesh.mirrored = 1;
        t = SkipTo(file, "TM:", nullptr);
    }
    if (t) {
        // The 15 values of TM: are four 3-float columns (three axes, then the translation) and a
        // 3-float scale. Identity with unit scale fills in any values the file lacks.
        float m[15] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1};
        ReadRawReals(file, m, 15);
        // Each column goes into the 4x4 defaultTransform with 0 below the axes and 1 below the
        // translation.
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 3; ++r) track.defaultTransform[c * 4 + r] = m[c * 3 + r];
            track.defaultTransform[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
        }
        std::copy(m + 12, m + 15, track.defaultScale);
    }
    object.block = SkipTo(file, "MatID:", nullptr) ? NextInt(file) : -1;
    t = SkipTo(file, "V_List:", "UserProp:");
    if (Is(t, "UserProp:")) {
        line = ReadLine(file);
        if (!IsEndMarker(line)) object.userProperties = line;
        t = SkipTo(file, "V_List:", nullptr);
    }
    if (!t) return finish();
    const int32_t n = NextCount(file, 3);
    object.firstVertex = 0;
    for (int32_t i = 0; i < n && !AtEof(file); ++i) {
        float p[3] = {0.0f, 0.0f, 0.0f};
        if (!ReadRawReals(file, p, 3)) break;
        // Positions stay as the file gives them, without the axis swap ReadObjects applies.
        mesh.positions.insert(mesh.positions.end(), p, p + 3);
        ++m_vertex;
    }
    object.vertices = m_vertex;

    t = SkipTo(file, "TV_List:", "C_List:");
    if (Is(t, "C_List:")) {
        // Here colours and attributes are sized for this component's own vertices.
        ReadColours(mesh, NextCount(file, 3), m_vertex);
        t = SkipTo(file, "TV_List:", "VA_List:");
        if (Is(t, "VA_List:")) {
            ReadAttributes(mesh, m_vertex);
            t = SkipTo(file, "TV_List:", nullptr);
        }
    }
    object.firstTextureVertex = 0;
    if (t) {
        const int32_t w = NextCount(file, 2);
        for (int32_t i = 0; i < w && !AtEof(file); ++i) {
            float uv[2] = {0.0f, 0.0f};
            if (!ReadRawReals(file, uv, 2)) break;
            mesh.texCoords.insert(mesh.texCoords.end(), uv, uv + 2);
            ++m_textureVertex;
        }
    }
    object.textureVertices = m_textureVertex;
    if (!SkipTo(file, "I_List:", nullptr)) return finish();
    // I_List: gives the face count (4 values each) and the group count (2 each), both capped by
    // the bytes left.
    m_faceRoom = NextCount(file, 4);
    m_groupRoom = NextCount(file, 2);
    // At most two texture faces per face.
    m_textureFaceRoom = static_cast<int32_t>(std::min<int64_t>(int64_t{m_faceRoom} * 2, INT32_MAX));
    // With no groups the face section is not read, so only faces inside counted groups are kept.
    if (m_groupRoom > 0) ReadFaceSection(mesh, object, flags, true);

    // Anim_Ctrl: followed by a token starting with Y begins the key blocks, read until
    // ReadKeyBlock returns nonzero or the file ends.
    if (Is(NextToken(file), "Anim_Ctrl:") && NextToken(file)[0] == 'Y')
        while (!track.ReadKeyBlock(file) && !AtEof(file)) {
        }
    return finish();
}

void AAMData::ReadColours(VRNewMesh& mesh, int32_t n, int32_t vertices) {
    // One colour per vertex: a short list leaves the rest white. A later
    // list replaces an earlier one: the entries the earlier one wrote go
    // back to white, so that each list costs what it holds.
    const size_t room = static_cast<size_t>(vertices);
    // A size other than vertices*3 means no earlier list for this vertex count, so the whole array
    // starts white.
    if (mesh.colours.size() != room * 3) {
        mesh.colours.assign(room * 3, 1.0f);
    } else {
        // E.g. if an earlier list wrote 4 colours, only entries 0..3 are whitened again.
        const size_t written = std::min(static_cast<size_t>(m_coloursWritten), room);
        std::fill(mesh.colours.begin(), mesh.colours.begin() + static_cast<ptrdiff_t>(written * 3), 1.0f);
    }
    mesh.colourCount = vertices;
    m_coloursWritten = 0;
    for (int32_t i = 0; i < n && !AtEof(m_file); ++i) {
        float rgb[3] = {1.0f, 1.0f, 1.0f};
        if (!ReadRawReals(m_file, rgb, 3)) break;
        // Colours beyond the vertex count are read, to move past them, but not stored.
        if (static_cast<size_t>(i) < room) {
            std::copy(rgb, rgb + 3, &mesh.colours[static_cast<size_t>(i) * 3]);
            m_coloursWritten = i + 1;
        }
    }
}

// Reads a VA_List: laid out per_vertex (interleaved) or per_layer (every vertex of one attribute,
// then the next). Any other layout word leaves the mesh's attributes as they were.
void AAMData::ReadAttributes(VRNewMesh& mesh, int32_t vertexCount) {
    FILE* file = m_file;
    const std::string layout = NextToken(file);
    const bool perVertex = layout == "per_vertex";
    if (!perVertex && layout != "per_layer") return;
    // The count of Desc: entries, each a name and a size clamped to 0..kMaxAttributeSize.
    const int32_t k = NextCount(file, 3);
    auto set = std::make_unique<VRVertexAttribSet>();
    for (int32_t i = 0; i < k && !AtEof(file); ++i) {
        if (!SkipTo(file, "Desc:", nullptr)) break;
        const std::string name = std::string(NextToken(file)).substr(0, kAttributeNameSize);
        const int32_t size = std::clamp(NextInt(file), 0, kMaxAttributeSize);
        // Locations start as 1-based list positions, as with AddAttribute, and a size of 0 is kept
        // here.
        set->attributes.emplace_back(name.c_str(), size, static_cast<int32_t>(set->attributes.size()) + 1);
        set->floatsPerVertex += size;
    }
    // Every value of sizes 1 to 4 is written out: a list whose values the
    // rest of the file cannot hold is not one.
    const size_t vertices = static_cast<size_t>(vertexCount);
    const size_t floats = vertices * static_cast<size_t>(set->floatsPerVertex);
    // E.g. 1000 vertices of 8 floats with 2000 bytes left need 8000 floats, more than 5024, so no
    // attributes are kept.
    if (floats > static_cast<size_t>(BytesLeft(file)) * 2 + 1024) return;
    set->data.assign(floats, 0.0f);
    const size_t stride = static_cast<size_t>(set->floatsPerVertex);
    auto read = [&](size_t vertex, size_t offset, int32_t size) {
        // Attributes outside sizes 1 to 4 keep their room in the data but read no values, so it
        // stays 0.
        if (size < 1 || size > 4) return;
        for (int32_t c = 0; c < size; ++c) ScanReal(file, set->data[vertex * stride + offset + c]);
    };
    if (perVertex) {
        for (size_t v = 0; v < vertices && !AtEof(file); ++v) {
            size_t offset = 0;
            for (const VRVertexAttrib& a : set->attributes) {
                read(v, offset, a.components);
                offset += static_cast<size_t>(a.components);
            }
        }
    } else {
        size_t offset = 0;
        for (const VRVertexAttrib& a : set->attributes) {
            // per_layer: one attribute at a time, across all vertices.
            for (size_t v = 0; v < vertices && !AtEof(file); ++v) read(v, offset, a.components);
            offset += static_cast<size_t>(a.components);
        }
    }
    // The set replaces any earlier one only after it is read in full.
    mesh.vertexAttribs = std::move(set);
}

// Maps an object's MatID block and a group's number to a flat material entry. A single-entry block
// ignores the number, while a Multi block uses it as the sub-index. E.g. block 2 starting at entry
// 5 with 3 entries: value 1 gives 6, value 3 gives materialEntryCount, the fallback.
int32_t AAMData::GroupMaterial(int32_t block, int32_t value) const {
    const int32_t none = materialEntryCount;  // the record after all materials
    if (block < 0 || block >= materialBlockCount) return none;
    const int32_t first = blockFirstEntry[static_cast<size_t>(block)];
    const int32_t entries = blockEntryCount[static_cast<size_t>(block)];
    int64_t m;
    if (entries == 1)
        m = first;
    else if (value >= 0 && value < entries)
        m = int64_t{first} + value;
    else
        return none;
    return m >= 0 && m < materialEntryCount ? static_cast<int32_t>(m) : none;
}

// Reads NEWGROUP:, I: and TI: records until } or the end. Each group becomes a mesh subset, and
// each kept face becomes a triangle in mesh numbering.
void AAMData::ReadFaceSection(VRNewMesh& mesh, ObjectState& object, int32_t flags, bool character) {
    FILE* file = m_file;
    VRMeshSubset* group = nullptr;
    VRMeshSubset spare;  // groups past those counted are read into this one
    int dropping = 0;  // texture faces still to drop after a dropped face
    int run = 0;       // consecutive texture faces of the current face
    for (const char* t = TokenizerNextToken(file, 0);; t = TokenizerNextToken(file, 0)) {
        if (IsEndMarker(t) || Is(t, "}")) break;
        if (Is(t, "NEWGROUP:")) {
            const int32_t value = NextInt(file);
            // Groups past m_groupRoom are parsed into spare and their faces are dropped. Subsets
            // grow only for ReadComponent, whose subsets start empty.
            const bool counted = m_group < m_groupRoom;
            if (counted && static_cast<size_t>(m_group) >= mesh.subsets.size()) mesh.subsets.emplace_back();
            group = counted ? &mesh.subsets[static_cast<size_t>(m_group)] : &spare;
            if (counted) ++m_group;
            else spare.Init();
            group->SetDescription(object.name.c_str(), object.name.size());
            group->userProperties = object.userProperties;
            group->materialIndex = GroupMaterial(object.block, value);
            // Offsets are in index units, three per triangle.
            group->firstIndex = m_triangle * 3;
            group->firstTextureIndex = m_textureFace * 3;
            group->spare = 0;
            run = 0;
            t = TokenizerNextToken(file, 0);
            if (IsEndMarker(t) || Is(t, "}")) break;
            // A token after the group number other than I: or ENDGROUP is the group's shader
            // index, and the loop then reads a fresh token.
            if (!Is(t, "I:") && !Is(t, "ENDGROUP")) {
                group->shaderIndex = TokenInt(t);
                continue;
            }
        }
        if (Is(t, "I:")) {
            run = 0;
            int32_t c[4] = {0, 0, 0, 0};
            // A face is kept only inside a counted group and within the face room, with three
            // distinct corners inside the object's vertices; the fourth number is its smoothing
            // group.
            bool keep = ReadRawInts(file, c, 4) && group && group != &spare && m_triangle < m_faceRoom &&
                        c[0] != c[1] && c[1] != c[2] && c[0] != c[2];
            for (int k = 0; k < 3 && keep; ++k) keep = c[k] >= 0 && c[k] < object.vertices;
            if (!keep) {
                // A dropped face also drops the texture faces that follow it: two when the group
                // has two coordinate sets, otherwise one.
                dropping = group && group->twoCoordinateSets ? 2 : 1;
                continue;
            }
            const size_t at = static_cast<size_t>(m_triangle);
            if (mesh.triangles.size() < (at + 1) * 3) mesh.triangles.resize((at + 1) * 3);
            if (mesh.smoothingGroups.size() < at + 1) mesh.smoothingGroups.resize(at + 1);
            // Corners are shifted from object to mesh numbering, e.g. corner 2 of an object
            // starting at vertex 100 becomes 102.
            for (int k = 0; k < 3; ++k) mesh.triangles[at * 3 + static_cast<size_t>(k)] = c[k] + object.firstVertex;
            mesh.smoothingGroups[at] = c[3];
            ++m_triangle;
            ++group->triangleCount;
        } else if (Is(t, "TI:")) {
            int32_t c[3] = {0, 0, 0};
            // The three numbers are read even for a dropped record, to move past them.
            const bool read = ReadRawInts(file, c, 3);
            if (dropping > 0) {
                --dropping;
                continue;
            }
            if (!read || !group || group == &spare || object.textureVertices == 0) continue;
            // run counts the TI: records since the last I:, so the flag follows the latest face:
            // one record clears it, and a second sets it and adds one to spare.
            if (++run == 1) {
                group->twoCoordinateSets = 0;
            } else if (run == 2) {
                group->twoCoordinateSets = 1;
                ++group->spare;
            }
            // Past the room, texture faces still count toward the flag but are not stored.
            if (m_textureFace >= m_textureFaceRoom) continue;
            const size_t at = static_cast<size_t>(m_textureFace) * 3;
            if (mesh.textureIndexes.size() < at + 3) mesh.textureIndexes.resize(at + 3);
            int32_t* to = &mesh.textureIndexes[at];
            for (int k = 0; k < 3; ++k)
                to[k] = (c[k] >= 0 && c[k] < object.textureVertices ? c[k] : 0) + object.firstTextureVertex;
            ++m_textureFace;
            ++group->textureTriangleCount;
            group->wrapMode = WrapFromFlags(flags);
        } else {
            // ENDGROUP closes the group; faces outside one are dropped.
            if (Is(t, "ENDGROUP")) {
                group = nullptr;
                // A character's section ends at the ENDGROUP of its last counted group, leaving
                // Anim_Ctrl: for ReadComponent.
                if (character && m_group >= m_groupRoom) break;
            }
            // Any other token, ENDGROUP included, ends the texture run.
            run = 0;
        }
    }
}
