// The reader of AAM model files: a keyword-driven text export of material
// blocks and numbered objects (name, user properties, vertices, colours,
// vertex attributes, texture vertices and faces in named groups), whose
// BINARY form keeps every keyword and count as text and stores the bulky
// number runs as raw little-endian 4-byte values.
//
// One reader serves one load: a header scan that only counts, then section
// readers over the same open file, each looking for its next keyword and
// skipping everything before it. Nothing stops on a malformed file: a
// keyword that never comes leaves the values read so far. Counts read from
// the file are never trusted beyond what the file could still hold, and
// nothing is stored past the arrays the header scan sized.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"

class VRAnimTrack;
class VRShaderProgram;

class AAMData {
public:
    // Counts a live engine object.
    AAMData();
    ~AAMData();
    AAMData(const AAMData&) = delete;
    AAMData& operator=(const AAMData&) = delete;

    // The token buffer holds at most this many characters and a terminator.
    static constexpr int kTokenSize = 255;
    // Attribute names keep at most this many characters.
    static constexpr size_t kAttributeNameSize = 63;

    // The next token, in the reader's buffer. Blanks, tabs, CR and LF
    // separate tokens; "," "[" "]" "{" "}" end a word and are dropped, or
    // stand alone as a token; a double quote flips the quote state (kept
    // from call to call) and ends a word when it closes, but groups
    // nothing; a word is cut after 255 characters, its rest making the next
    // token. The end marker "\n" comes at the end of the file, at a byte
    // 0xFF, or at the sixth line feed of one call; a word being read then
    // is dropped.
    char* NextToken(FILE* file);
    // The rest of the current line (at most 255 bytes; CR or LF ends it and
    // is consumed), or the end marker when the file is at its end.
    char* ReadLine(FILE* file);
    // Reads tokens until one equals `key` or `alternative` (may be null) and
    // returns the buffer holding it; null at an end marker.
    char* SkipTo(FILE* file, const char* key, const char* alternative);

    // Counts the header's keywords up to "ENDGEOMETRY" or the end of the
    // file, switching to binary runs at the first "BINARY", and rewinds.
    // Remembers the file. 0.
    int32_t ScanHeader(FILE* file);
    // The shader section that may open the file, read into the mesh's
    // shader table when shaders are supported: 1 with the file just after
    // "ENDSHADERS". Otherwise 0 with the file rewound: no section (the
    // shader flag cleared), a pass named "NOSHADER" or whose program cannot
    // be built (the flag cleared, quietly), or a missing tag (a warning,
    // the flag kept). The shaders stored before stay; a shader whose
    // "SHADEREND" is missing keeps its passes.
    int32_t ReadShaders(VRNewMesh& mesh);
    // Builds the program of a pass from its file (the base directory and
    // the name); null when it cannot. Unset: the shared shader library's
    // program of that one file. Process-wide, for every reader: tests and
    // the fuzz build, which has no GL, put a stand-in here.
    using ProgramFactory = std::function<VRShaderProgram*(const std::string& path)>;
    static inline ProgramFactory programFactory;
    // Fills the material blocks into `materials`, which grows with the
    // entries read: afterwards the entry count is the number of entries the
    // file held (never more than its "Am:" keywords), `materials` holds one
    // record more (left at its defaults, for objects without a material)
    // and *count is that size. Flags: 0x1 level-of-detail copies of layer-0
    // textures, 0x1000 no textures at all. 0.
    int32_t ReadMaterials(VRMaterialArray& materials, int32_t* count, int32_t flags);
    // Mesh mode: `frames` x `objects` objects merged into one mesh, whose
    // counts (vertices, triangles, texture faces, subsets, texture
    // vertices) the loader set to the header's totals for the first frame;
    // its arrays are made here at those sizes. Vertices are stored (x, z,
    // -y). The frames after the first give vertices only. Afterwards the
    // mesh's counts are what was stored. Flags 0x10, 0x40, 0x80 choose the
    // wrap mode of textured subsets. 0.
    int32_t ReadObjects(VRNewMesh& mesh, int32_t frames, int32_t objects, int32_t flags);
    // Mode 0 is the mesh mode above (track and parent unused). Mode 1,
    // character mode: the next object into one component mesh, vertices
    // stored (x, y, z); its parent index ("Par:", -1 when missing) into
    // *parent; "Mir:" (optional) into the track's mirror value and, when
    // not 0, the mesh's mirrored flag; the 15 reals after "TM:" into the
    // track's default transform (four columns of three, fourth row
    // 0 0 0 1) and default scale; "I_List:" t faces in g groups, the face
    // section ending after group g; an "Anim_Ctrl: Y" controller read into
    // the track. Afterwards the mesh's counts are what was stored. 0.
    int32_t ReadObjects(VRNewMesh& mesh, int32_t frames, int32_t objects, int32_t mode, VRAnimTrack* track,
                        int32_t* parent, int32_t flags);

    // What the header scan counted.
    int32_t materialBlockCount = 0;
    int32_t materialEntryCount = 0;
    int32_t textureCount = 0;
    std::vector<int32_t> blockFirstEntry;
    std::vector<int32_t> blockEntryCount;
    int32_t frameCount = 0;
    int32_t objectCount = 0;
    // "Obj:" keywords: the objects the file can hold.
    int32_t objectKeywords = 0;
    int32_t groupCount = 0;
    int32_t vertexTotal = 0;
    int32_t faceTotal = 0;
    int32_t textureVertexTotal = 0;
    int32_t textureFaceTotal = 0;
    // "V_List:" keywords: each frame of each object has one.
    int32_t vertexListCount = 0;
    uint8_t smoothingGroups = 0;
    uint8_t binary = 0;
    // 1 for "Keyframe"; 0 for "None", "Full" or none.
    uint8_t animationMode = 0;
    std::string fileName;

    // After ReadObjects: frames whose vertices came (all of them, or up to
    // where the file ended), and the vertices of the first frame.
    int32_t framesRead = 0;
    int32_t firstFrameVertices = 0;
    // Set when a stop request put the file at its end: the load fails.
    uint8_t stopped = 0;
    // The size of the file the header scan saw.
    int64_t FileBytes() const { return m_fileSize; }
    // Whether the header scan met a header keyword or an object: a file
    // without either holds nothing of the format.
    bool SeenAamKeywords() const { return m_headerKeywords || objectKeywords > 0; }

private:
    // A token's leading decimal integer (saturated) or real; 0 without one.
    static int32_t TokenInt(const char* token);
    static float TokenReal(const char* token);
    // The next token as a count of items of `values` numbers each:
    // negatives read 0, and no count exceeds what the rest of the file could
    // hold.
    int32_t NextCount(FILE* file, int values);
    int64_t BytesLeft(FILE* file) const;
    // The next token as the count of a shader section: below 0, or more
    // items of `itemBytes` bytes than the rest of the file holds, read 0.
    int32_t ShaderCount(FILE* file, int64_t itemBytes);
    // The header's counts back at 0, for a scan that starts again.
    void ResetCounts();
    int32_t NextInt(FILE* file) { return TokenInt(NextToken(file)); }
    float NextReal(FILE* file) { return TokenReal(NextToken(file)); }
    // A number written out in the file: text (blanks, tabs and line breaks
    // before it; integers with C base prefixes) or, for binary runs, 4 raw
    // little-endian bytes. False, the value untouched, when none could be
    // read.
    bool ReadRawReal(FILE* file, float& value);
    bool ReadRawInt(FILE* file, int32_t& value);
    // n numbers; false when one could not be read.
    bool ReadRawReals(FILE* file, float* values, int n);
    bool ReadRawInts(FILE* file, int32_t* values, int n);

    struct ObjectState;
    void ReadMaterialEntry(VRMaterial& material, int32_t flags);
    void ReadTextureLayer(VRMaterial& material, int layer, int32_t flags);
    // A colour list and a vertex-attribute list for `vertices` vertices.
    void ReadColours(VRNewMesh& mesh, int32_t n, int32_t vertices);
    void ReadAttributes(VRNewMesh& mesh, int32_t vertices);
    // Character mode ends the section after the last counted group.
    void ReadFaceSection(VRNewMesh& mesh, ObjectState& object, int32_t flags, bool character = false);
    int32_t ReadComponent(VRNewMesh& mesh, VRAnimTrack& track, int32_t* parent, int32_t flags);
    // Cuts the mesh's arrays and counts to what was read (colours missing
    // past those read take `colourFill`).
    void KeepWhatWasRead(VRNewMesh& mesh, float colourFill) const;
    int32_t GroupMaterial(int32_t block, int32_t value) const;

    FILE* m_file = nullptr;
    int64_t m_fileSize = 0;
    bool m_headerKeywords = false;
    char m_token[kTokenSize + 1] = {};
    int32_t m_quoted = 0;
    // Running counters of ReadObjects.
    int32_t m_vertex = 0;
    int32_t m_triangle = 0;
    int32_t m_textureVertex = 0;
    int32_t m_textureFace = 0;
    int32_t m_group = 0;
    // The most triangles, texture faces and groups the running arrays take
    // (in mesh mode the header's totals, in character mode the object's
    // own counts); the arrays grow up to them as items are read.
    int32_t m_faceRoom = 0;
    int32_t m_textureFaceRoom = 0;
    int32_t m_groupRoom = 0;
    // Colours the last colour list stored.
    int32_t m_coloursWritten = 0;
};
