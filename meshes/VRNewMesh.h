// The engine's polygon mesh: one pool of vertices shared by its triangles,
// the triangles grouped into subsets (each with its material, shader,
// visibility, winding and display lists), the materials, per-vertex normals
// and optional colours, tangents and generic attributes, an axis-aligned box
// and a bounding sphere. Scene nodes, characters, procedural shapes and the
// script class hold meshes by pointer and draw them.
//
// The record is plain data: every array is an owning container (empty for
// "none"), and the counts of the geometry are fields of their own, since
// some of them legitimately differ from their array's length (vertex
// normals given through separate indexes, texture indexes for only the
// first triangles). Code that walks an array by a count takes no more than
// the array holds (HeldEntries). The subsets, the materials and the shader
// table are counted by their containers.
//
// Every constructor counts a live engine object; the destructor uncounts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "meshes/VRBoundingBox.h"
#include "meshes/VRMaterial.h"
#include "meshes/VRMeshDrawFlags.h"
#include "meshes/VRMeshSubset.h"
#include "scene/VRObjLinks.h"

class ShaderPassList;
class VRShaderProgram;
class VRVertexAttribSet;

// The materials of a mesh. A character's meshes may share their character's
// array; the last holder frees it.
using VRMaterialArray = std::vector<VRMaterial>;

// Crease angle of the default constructor and of LoadNewMesh (radians).
constexpr float kDefaultCreaseAngle = 1.532f;
// Crease smoothing runs only for angles above this.
constexpr float kCreaseSmoothingLimit = -0.99f;

// Finalize flags.
constexpr int32_t kFinalizePlainNormals = 0x4;       // no smoothing-group split, no crease smoothing
constexpr int32_t kFinalizeRecomputeNormals = 0x20;  // vertex normals even when the file gave them

// Entries of `width` values that an array of `size` values really holds of
// the `count` it is said to have (a negative count holds none).
inline size_t HeldEntries(int32_t count, size_t size, size_t width) {
    if (count <= 0 || width == 0) return 0;
    const size_t held = size / width;
    return static_cast<size_t>(count) < held ? static_cast<size_t>(count) : held;
}

// Read-only view of values given to SetGeometry: a pointer and how many
// values are really there.
template <class T>
struct VRDataView {
    const T* data = nullptr;
    size_t size = 0;
    VRDataView() = default;
    VRDataView(const T* values, size_t n) : data(values), size(n) {}
    VRDataView(const std::vector<T>& values) : data(values.data()), size(values.size()) {}  // NOLINT
};

// What SetGeometry builds a mesh from: each count with the data behind it,
// which may hold more than the count needs.
struct VRMeshGeometry {
    int32_t vertexCount = 0;
    VRDataView<float> positions;  // 3 per vertex
    int32_t texCoordCount = 0;
    VRDataView<float> texCoords;  // u, v per coordinate
    int32_t triangleCount = 0;
    VRDataView<int32_t> triangles;  // 3 vertex indexes per triangle
    // Triangles with texture indexes: 0, or at least the triangle count.
    int32_t textureIndexCount = 0;
    VRDataView<int32_t> textureIndexes;  // 3 per triangle
    int32_t normalCount = 0;
    VRDataView<float> normals;  // 3 per vertex
    int32_t groupCount = 0;
    VRDataView<int32_t> groupRanges;  // (first triangle, triangle count) per group
    // One name per group; at most 255 bytes of each are read, up to its
    // first zero byte.
    VRDataView<std::string> groupNames;
    // One bit mask per triangle, or none.
    VRDataView<int32_t> smoothingGroups;
};

// A scene node links a mesh through VRObjNewMesh.
class VRNewMesh : public VRObjNewMesh {
public:
    // --- Construction and reset (VRNewMesh.cpp) ----------------------------

    // An empty mesh with the default crease angle.
    VRNewMesh();
    // A procedural shape (VRNewMeshProcedural.cpp): the code with 30
    // segments and no parameters; the code, segments and up to eight
    // parameters (the missing ones -1).
    explicit VRNewMesh(int32_t code);
    VRNewMesh(int32_t code, int32_t segments, const std::vector<float>& params);
    // An extruded outline (CreateExtrusion).
    VRNewMesh(int32_t code, int32_t count, const float* outline, int32_t floats, float height, uint8_t wallFlip);
    // Deletes the mesh's display lists (the materials' too when it is their
    // last holder).
    virtual ~VRNewMesh();
    VRNewMesh(const VRNewMesh&) = delete;
    VRNewMesh& operator=(const VRNewMesh&) = delete;

    // Every field at its reset value, the crease angle excepted: no
    // geometry, subsets or materials; smoothing-groups flag 1, frame count
    // 0, modulation (1, 1, 1, 1), size-culling factor 1, opacity 1.
    void Init();

    // Builds the shape of the code into this mesh (crease angle reset,
    // Init, default parameters where p1..p8 hold -1); frame count 1 and the
    // geometry marked given whatever the code. Always 0.
    int32_t CreateProcedural(int32_t code, int32_t segments, const float* params);
    // The same for the extrusion code: `count` points of the outline
    // (`floats` floats, x, y pairs; a negative count takes all of them, and
    // never more than it holds) made a prism of the height, its walls turned
    // when `wallFlip` is set. Any other code leaves the mesh empty. Always 0.
    int32_t CreateExtrusion(int32_t code, int32_t count, const float* outline, int32_t floats, float height,
                            uint8_t wallFlip);

    // --- Geometry (VRNewMesh.cpp, VRNewMeshAppend.cpp, VRNewMeshNormals.cpp) --

    // Replaces the geometry, one subset and one default material per group,
    // then finalizes with flags 0. Checks what it is given: counts of 0 or
    // more backed by their data, vertex indexes below the vertex count,
    // texture indexes below the texture-coordinate count, a texture-index
    // count of 0 or at least the triangle count, normals for every vertex
    // when any, group ranges inside the triangles. 0, or -1 with the mesh
    // unchanged.
    int32_t SetGeometry(const VRMeshGeometry& geometry);
    // Appends the other mesh's geometry, subsets (their materials, shaders,
    // triangle and texture offsets moved past this mesh's), materials and
    // shaders; per-vertex arrays only one of the two has are padded. With
    // `finalize`, Finalize(0); with `release`, the other mesh gives up its
    // geometry and subsets (it is left empty of them).
    void Append(VRNewMesh& other, uint8_t finalize, uint8_t release);
    // The normal pipeline after a load: subset marks, boxes and sphere,
    // smoothing groups, face normals, vertex normals (kept, plain or crease
    // smoothed), tangents when shaders are on.
    void Finalize(int32_t flags);
    // Gives every vertex one copy per smoothing group of its triangles and
    // moves each triangle onto the copy of its groups; only while the
    // smoothing-groups flag is set and the mesh has groups.
    void SplitSmoothingGroups();
    // Crease-angle smoothing: every triangle corner gets a vertex whose
    // normal averages the faces around it within the crease angle.
    void SmoothNormals();
    // Negates the vertex and triangle face normals; with `swap` also swaps
    // x and z of every position (boxes recomputed). 0.
    int32_t FlipNormals(uint8_t swap);

    // --- Bounding volumes (VRNewMesh.cpp) -----------------------------------

    // 0, or -1 without vertices (the box stays).
    int32_t ComputeBoundingBox();
    // The sphere around the box; returns its radius.
    float ComputeBoundingSphere();
    // One box per subset over its triangles and quads.
    void ComputeSubsetBoundingBoxes();
    // 0 with the radius and centre of subset i's box; -1, nothing written,
    // for a subset outside 0..S-1 or without a box.
    int32_t SubsetGetBoundingSphere(int32_t i, float* radius, float* centre) const;

    // --- Transforms (VRNewMeshTransform.cpp) --------------------------------
    // Each keeps boxes, sphere and normals valid and deletes the subsets'
    // display lists.

    void Translate(float dx, float dy, float dz);
    // Moves the box's centre to the origin; returns the translation.
    std::array<float, 3> CenterBoundingBox();
    // About the axis through the origin (made unit; a zero axis turns
    // nothing).
    void Rotate(float angleDegrees, float x, float y, float z);
    void Scale(float sx, float sy, float sz);
    // Scales so that the largest extent becomes `size`; returns the factor
    // (1, nothing changed, for a mesh without extent).
    float Normalize(float size);
    // Negates coordinate `axis` (0, 1 or 2; any other does nothing) and
    // reverses the winding.
    void Mirror(int32_t axis);

    // --- Drawing (VRNewMeshDraw.cpp) ----------------------------------------
    // Flags are VRMeshDrawFlag bits. Everything here needs the GL context.

    // View-volume test of the mesh box, render state by the flags, the
    // opaque pass over the subsets of the range (a: the frame under
    // kMeshDrawFrame, the subset under kMeshDrawOneSubset; a frame or subset
    // out of range draws none), then the translucent ones, blended. `node`
    // (or null) places subset centres in the world. The view-volume result;
    // 0 after the box-only path or the mesh list; -1 for a culled mesh with
    // a list under kMeshDrawCulledListResult; Pick's answer under
    // kMeshDrawPick.
    int32_t Draw(int32_t flags, int32_t a, int32_t b, VRObj* node) override;
    // Records a whole draw into the mesh list, which later draws replay.
    // Nothing is culled while recording and no other list is made or
    // called inside it; a previous mesh list is deleted.
    void CompileDisplayList(int32_t flags, int32_t a, int32_t b) override;
    // Sends subset i's triangles, or calls `list` when it is not 0;
    // otherwise records them into a new list of the subset when allowed. 1,
    // or 0 in the second-layer pass for a material without a second layer.
    int32_t DrawSubset(int32_t flags, int32_t i, int32_t list);
    // Applies subset i's material with texturing and wrap mode; the
    // texture-application result (0 none, 1 base texture, 2 second layer).
    int32_t ApplySubsetMaterial(int32_t flags, int32_t i, int32_t pixelSize);
    // Applies material m (or the forced one) for pass p (-1, 0 or 1) with
    // the texture level the pixel size calls for and the modulation of the
    // mesh and of subset i. Pass 0 with no modulation goes through the
    // material's display list. The texture-application result.
    int32_t ApplyMaterial(int32_t flags, int32_t m, int32_t p, int32_t pixelSize, int32_t i);
    // The box against the view volume, in the model-view matrix captured by
    // the last Draw: a VRViewVolumeResult.
    int32_t ViewVolumeTest(const VRBoundingBox& b);
    // The material drawn for subset i: the mesh's forced one, the subset's
    // forced one, or its own (null when out of range).
    const VRMaterial* DrawnMaterial(int32_t i) const;
    // Subset i's second list under kMeshDrawSecondLayer, else its first; -1
    // outside 0..S-1.
    int32_t SubsetGetDList(int32_t flags, int32_t i) const;
    // Calls subset i's first list: the list, 0 without one, -1 outside
    // 0..S-1.
    int32_t SubsetCallDList(int32_t i);
    // Deletes the first display list of subset i (-1: of every subset), and
    // with `both` the second one; 0, or -1 for i below -1 or not below S.
    // GL is called only for lists that exist. (Defined in VRNewMesh.cpp.)
    int32_t DeleteSubsetDLists(int32_t i, uint8_t both);
    // 0 fully transparent, 1 opaque, 2 translucent (see the .cpp); with
    // `flag` only the mesh modulation counts.
    int32_t CheckTransparency(uint8_t flag) const;
    // Binds every texture of the materials, each drawn once as a tiny quad
    // before the camera, so that all are on the GPU.
    void TexturePrefetch() override;
    // The mesh modulation colour; a change marks the material lists stale.
    void ModulateMaterials(float r, float g, float b, float a) override;
    // Marks the material's list (null: every material's) to be recorded
    // again. 0.
    int32_t InvalidateMaterials(VRMaterial* material);
    // One material for every subset; null clears it. The giver keeps it.
    void ForceMaterial(const VRMaterial* material) override;
    // The box as quads in line mode, culling off; polygon modes and culling
    // are put back. Nothing for a mesh without subsets. 0.
    int32_t DrawBoundingBox(const VRBoundingBox& b, int32_t flags);

    // The rest of what a scene node asks of its mesh.
    int32_t DrawBoundingBox(int32_t flags) override { return DrawBoundingBox(box, flags); }
    bool WantsWorldMatrix() const override { return worldMatrixRequest != 0; }
    void GetBoundingBox(float* max, float* min) const override;
    void ApplyOpacity(float opacity) override;
    void NoteDrawRecords(DrawAhead::Visit& visit) const override;

    // --- Queries and subset control (VRNewMeshQuery.cpp) --------------------
    // Subsets are found by name through their descriptions, "name" or
    // "name@group". The exact rule: the description begins with the whole
    // name and goes on with its end or '@' (a bare name finds that name in
    // every group). The prefix rule: the description begins with the name
    // ('@' is a plain character; the empty name finds every subset, also
    // those without a description). The by-name setters take the exact
    // rule's first subset (then 1, or 0 when none) or, with `prefix`, every
    // subset of the prefix rule (then the number changed).

    // 1, or -1 for i outside 0..S-1.
    int32_t Hide(int32_t i);
    int32_t Unhide(int32_t i);
    // S.
    int32_t HideAll();
    int32_t UnhideAll();
    // 1 hidden, 0 visible, -1 out of range.
    int32_t IsHidden(int32_t i) const;
    int32_t HideByName(const std::string& name, uint8_t prefix);
    int32_t UnhideByName(const std::string& name, uint8_t prefix);
    // IsHidden of the exact rule's first subset, -1 when none.
    int32_t IsHiddenByName(const std::string& name) const;

    // The first subset of the exact rule, -1 when none.
    int32_t GetSubsetIndex(const std::string& name) const;
    // The subsets, in order, whose description begins with the whole name
    // with no '@' in it (the empty name: all); with `noGroup` only those
    // without a group. Empty when none.
    std::vector<int32_t> GetSubsetsFromName(const std::string& name, uint8_t noGroup) const;
    // The subsets whose group (the text after the first '@') is the given
    // one or, with `prefix`, begins with it. Empty when none.
    std::vector<int32_t> GetSubsetsFromGroup(const std::string& group, uint8_t prefix) const;
    // The first subset whose triangles (from its first index) hold
    // triangle t, with its description when asked; -1, nothing written,
    // when none.
    int32_t GetSubsetFromTriIndex(int32_t t, std::optional<std::string>* description) const;
    // The subset's strings; none out of range.
    std::optional<std::string> SubsetGetUrl(int32_t i) const;
    std::optional<std::string> SubsetGetDescription(int32_t i) const;
    std::optional<std::string> SubsetGetUserproperties(int32_t i) const;
    // The subset's own material (never a forced one); null out of range.
    VRMaterial* SubsetGetMaterial(int32_t i) const;
    int32_t GetFrames() const { return frameCount; }
    // S, V, T, M and the shader count; any output may be null.
    void GetInformation(int32_t* subsetCount, int32_t* vertexTotal, int32_t* triangleTotal,
                        int32_t* materialTotal, int32_t* shaderTotal) const;

    // The subset draws with `material` (kept alive by its giver) instead of
    // its own; null goes back to its own. 0, or -1 out of range.
    int32_t SubsetForceMaterial(int32_t i, const VRMaterial* material);
    int32_t SubsetForceMaterialByName(const std::string& name, uint8_t prefix, const VRMaterial* material);
    // Copies the colours, texture transforms, textures and alphas of
    // `material` into the subset's material record, which every subset
    // sharing it sees; the record keeps its keys, channel, name and display
    // list (marked for recording), and the subsets using it record their
    // geometry again. 0; -1 out of range (or a subset without a material
    // record); -2 for no material.
    int32_t SubsetSetMaterial(int32_t i, const VRMaterial* material);
    // SubsetSetMaterial on every subset: 0, or -2 for no material.
    int32_t SetMaterial(const VRMaterial* material);
    int32_t SubsetSetMaterialByName(const std::string& name, uint8_t prefix, const VRMaterial* material);
    // The subset's tint: red, green, blue, alpha, negatives taken as 0.
    // 0, or -1 out of range.
    int32_t SubsetModulateMaterial(int32_t i, const float* colour);
    // The first material from `start` whose texture (level 0) of layer 0,
    // else of layer 1, has the file name `file` (TextureFileName, exact
    // case); *secondLayer tells which (it may be null). -1 when none or
    // when start is outside 0..M-1.
    int32_t FindMaterialByTexture(const std::string& file, uint8_t* secondLayer, int32_t start) const;
    // Sets texture parameter `code` (VRMaterial::TextureParam: 0..7) of a
    // layer of material m; other codes change nothing. The subsets using m
    // record their geometry again, and the material its list. 0, or -1 for
    // m outside 0..M-1.
    int32_t ChangeTextureParams(int32_t m, int32_t code, float value, uint8_t layer);
    // ChangeTextureParams on every material with that texture file: the
    // last result, -1 when none.
    int32_t ChangeTextureParamsByName(const std::string& file, int32_t code, float value, uint8_t layer);
    // How many subsets use material m; `out` becomes S entries, their
    // indexes first, in order.
    int32_t SubsetsUsingMaterial(int32_t m, std::vector<int32_t>& out) const;
    // Each subset whose material equals an earlier one (VRMaterial::Equals)
    // moves to the first such; its old material is marked unused. 0.
    int32_t MergeDuplicateMaterials();

    // The subset's front face (GL_CW or GL_CCW) or sidedness; its display
    // lists go. 0, or -1 out of range.
    int32_t SubsetSetFrontFace(int32_t i, int32_t mode);
    int32_t SubsetSetDoubleSide(int32_t i, uint8_t doubleSided);
    int32_t SubsetSetFrontFaceByName(const std::string& name, uint8_t prefix, int32_t mode);
    int32_t SubsetSetDoubleSideByName(const std::string& name, uint8_t prefix, uint8_t doubleSided);

    // The lowest-numbered subset (hidden ones too) drawn at window pixel
    // (x, y) from the top, plus 2; -1 when none. Uses GL selection under the
    // scene's projection and the current model-view matrix, then outlines
    // the subset found with a pulsing highlight. Leaves lighting and
    // GL_TEXTURE_2D off, blending off, both faces filled, line width 1.
    // (`unused` is not read.)
    int32_t Pick(int32_t unused, int32_t x, int32_t y);
    // The first subset with the point on the inner side (n . p <= n . a) of
    // all its triangles, else of all its quads; -1 when none.
    int32_t Inspect(float x, float y, float z) const;

    // --- Collisions (VRNewMeshCollide.cpp) ----------------------------------
    // Segments run from p0 to p1 in the mesh's own coordinates.

    // The segment's nearest triangle hit (ties: the later triangle), with
    // its point, face normal and triangle index; with `skipHidden` the
    // triangles of hidden subsets are passed over. Nothing is tested unless
    // the segment meets the mesh box. *distance (when not null) gets the
    // squared distance from p0 of the first hit at once, then of each
    // nearer or equal one; it is an output, not a limit. Without a hit
    // nothing is written.
    bool IsColliding(const float* p0, const float* p1, float* hitPoint, float* hitNormal, int32_t* faceIndex,
                     uint8_t skipHidden, float* distance) override;
    // The segment meets the mesh box; false for a mesh without subsets.
    bool IsCollidingBBoxOnly(const float* p0, const float* p1) override;
    // An end lies strictly inside the mesh box, or the segment crosses one
    // of its faces.
    bool SegmentBoxTest(const float* p0, const float* p1) const;
    // The segment's nearest triangle hit by a plane crossing and three
    // same-side tests; neither the box nor visibility is looked at.
    bool IsCollidingAllFaces(const float* p0, const float* p1, float* hitPoint, float* hitNormal,
                             int32_t* faceIndex) const;
    // 1 when c and d lie on the same side of the line ab (or on it), else -1.
    static int32_t SameSide(const float* a, const float* b, const float* c, const float* d);
    // The mesh box placed by the column-major matrix `world` overlaps the
    // box (otherMax, otherMin) placed by `otherWorld`.
    bool BoxOverlaps(const float* world, const float* otherMax, const float* otherMin,
                     const float* otherWorld) override;
    // A box test hit the mesh: sets the collision mark.
    void SetBoxHit() override { collisionMark = 1; }

    // --- Binary dump (VRNewMeshDump.cpp) ------------------------------------
    // One mesh block, raw little-endian words and bytes with no header:
    // vertices with their normals, triangles with their face normals, the
    // materials (only when the materials flag is exactly 1), texture indexes
    // and coordinates, subset blocks, translucency marks, box, modulation,
    // frame count, the spare word, normals-present, smoothing-groups flag,
    // quad count (no quads), the texture-coordinate count again, draw-state
    // word, forced-material flag (no material) and separate-normal flag.

    // Writes the mesh block. Vertex normals go out one per vertex, zeros past
    // those the mesh has; the separate-normal flag goes out as 0, since the
    // normal indexes are not written. False when the stream fails.
    bool Dump(std::ostream& out, uint8_t withMaterials) const;
    // Reads a mesh block. Every count must fit in what the stream still
    // holds, triangle indexes name vertices, texture indexes name texture
    // coordinates, subset runs lie inside the triangles and texture indexes,
    // and with materials every subset names one of the block's materials.
    // A block that passes replaces the mesh whole, as a mesh reset by Init
    // (the crease angle kept) that read it; the old contents and display
    // lists go. Without materials the mesh keeps its own material array
    // (give it its materials first), and subsets naming a material it lacks
    // take material 0, a default record being made when it has none. What
    // the block cannot carry is cleared: quad counts, the forced-material
    // flag, the separate-normal flag, shader indexes (the shader table is
    // not written) and display-list names. False when the block is short or
    // inconsistent; the mesh is then unchanged.
    bool Restore(std::istream& in, uint8_t withMaterials);

    // --- Shader passes and vertex attributes (VRNewMeshShader.cpp) ----------
    // A subset draws with the passes of shader table entry shaderIndex; an
    // index of -1, outside the table or naming an entry that is none means
    // no shader. Programs belong to the shader library: the table holds
    // them, never deletes them. Subset i and pass p outside their ranges
    // give -1 (or the empty text) and change nothing.

    // Sets the shader flag; 1, or 0 (flag cleared) when the context has no
    // GLSL.
    int32_t ShaderActivate(uint8_t flag);
    // Loads the program of the file (base directory + file) and attaches
    // it to subset i: mode -2 gives the subset a one-pass shader of its own
    // (reusing its table entry when no other subset shares it), -1 appends
    // a pass to its shader, 0 or more replaces that pass. The pass gets a
    // uniform table of the program's active uniforms, all zeros, and no GL
    // states. The first shader of the mesh also gives every triangle
    // texture indexes (new ones name coordinate 0) and computes tangents.
    // 1; -1, the mesh unchanged, when the program does not load, i is out
    // of range, the mode is below -2, the subset has no shader for modes -1
    // and up, or the pass to replace does not exist.
    int32_t ShaderAdd(const std::string& file, int32_t i, int32_t mode);
    // Subset i uses no shader; the table keeps the entry. 0, or -1 out of
    // range.
    int32_t ShaderRemove(int32_t i);
    // Copies the values given (at most the uniform's count; the others keep
    // theirs) into the uniform of pass p; an unknown name changes nothing.
    // With a texture file, attaches it to the sampler uniform: 1 when the
    // uniform is a sampler, else 0. Without one, 0. -1 without shader or
    // pass.
    int32_t ShaderSetParameter(int32_t i, const std::string& uniform, int32_t p, const float* values, size_t count,
                               const char* textureFile, int32_t textureFlags);
    // ShaderSetParameter on the exact rule's first subset (its result, -1
    // when none), or with `prefix` on every subset whose description begins
    // with the name (how many answered 0 or more).
    int32_t ShaderSetParameterByName(const std::string& name, uint8_t prefix, const std::string& uniform, int32_t p,
                                     const float* values, size_t count, const char* textureFile,
                                     int32_t textureFlags);
    // The number of active uniforms of pass p's program; -1 without shader,
    // pass or program.
    int32_t ShaderGetUniformCount(int32_t i, int32_t p) const;
    // Active uniform k of pass p's program: 1 with its name, GL type, type
    // text and array size; 0 when the program has no uniform k; -1 without
    // shader, pass or program.
    int32_t ShaderGetUniform(int32_t i, int32_t p, int32_t k, std::string& name, int32_t& type,
                             std::string& typeText, int32_t& size) const;
    // The stored values of the uniform of pass p (for a sampler with a
    // texture: its unit, and the texture's name in `texture`): 1; 0 for an
    // unknown name; -1 without shader or pass.
    int32_t ShaderGetUniformValue(int32_t i, int32_t p, const std::string& uniform, std::vector<float>& values,
                                  std::string& texture) const;
    // The passes of subset i's shader; -1 without shader.
    int32_t ShaderGetPassNumber(int32_t i) const;
    // Pass p's program; null without shader, pass or program.
    VRShaderProgram* ShaderProgram(int32_t i, int32_t p) const;
    // The name of pass p's program: 0; -1 (name emptied) without shader,
    // pass or program.
    int32_t ShaderGetName(int32_t i, int32_t p, std::string& name) const;
    // Pass p's GL state commands as text; "" without shader, pass or list.
    std::string ShaderGetGLParameter(int32_t i, int32_t p) const;
    // Appends a GL state command (its arguments from the values given,
    // zeros for missing ones) to pass p, making the pass's list first when
    // it has none.
    void ShaderSetGLParameter(int32_t i, const std::string& command, int32_t p, const float* values, size_t count);
    // Pass p has no GL state list any more.
    void ShaderRemoveGLParameter(int32_t i, int32_t p);
    // Binds the vertex attributes to their locations in the program: 1, or
    // 0 for a mesh without attributes (or no program).
    int32_t AssignVertAttribsIndices(VRShaderProgram* program);
    // Per-vertex tangents and bitangents, for a mesh with vertices.
    void BuildTangent();

    // --- Loading from model files (VRNewMeshLoad.cpp) -----------------------

    // The shader table becomes a copy of the other mesh's: its own pass
    // lists, uniform tables and state lists, the same programs.
    void CopyShaderTable(VRNewMesh& from);

    // Reads the model file `name` (under the base directory, no separator
    // added) with the crease angle given: a name with "dae" anywhere, in any
    // letter case, goes to LoadDAE, whose result is returned; one with "txt"
    // anywhere to the text mesh reader; any other to the AAM reader. Then
    // the subset boxes. 1 when a file was read; 0 after the error
    // "VRNewMesh: File not found:" (the full path: no such file, or one that
    // holds nothing of an AAM model), the refusal of a file that is no
    // regular file or too large, or "Loading stopped:" when a stop request
    // ended the reading (the mesh then without geometry).
    int32_t Load(const char* name, int32_t flags, float creaseAngle);
    // A COLLADA model through its plug-in: 0, or -1 after the error.
    int32_t LoadDAE(const char* name, int32_t flags);
    // The triangle mesh file of an ASF scene object (under the base folder,
    // formats/AsfMeshFile.cpp): vertices and normals, then blocks of
    // "TRIANGLES" or "TRIANGLE_STRIP" (colour, entry count, (vertex,
    // normal) pairs), each one subset "PROVA" with a material of its
    // colour. Every triangle corner gets a vertex of its own. 0, or -1 when
    // the file is missing (the mesh untouched).
    int32_t ReadAsfMeshFile(const char* name);

    // --- Counts of the containers -------------------------------------------

    int32_t SubsetCount() const { return static_cast<int32_t>(subsets.size()); }
    int32_t MaterialCount() const { return materials ? static_cast<int32_t>(materials->size()) : 0; }
    int32_t ShaderCount() const { return static_cast<int32_t>(shaders.size()); }
    // Material i, or null outside 0..M-1.
    VRMaterial* Material(int32_t i) const {
        return i >= 0 && i < MaterialCount() ? &(*materials)[static_cast<size_t>(i)] : nullptr;
    }

    // --- The record -----------------------------------------------------------
    // What every draw reads comes first, in the record's first cache lines:
    // a frame touches this much of every mesh. The rest follows in the
    // order of the data model, the scene node's fields last.
    // 1 at the start of every draw, 0 once a material has been applied.
    int32_t drawState;
    uint32_t displayList;  // the whole mesh's list, 0 for none
    int32_t forcedMaterialFlag;
    // F frames of geometry one after another; frame k is subsets k*S/F to
    // (k+1)*S/F - 1.
    int32_t frameCount;
    // Subsets are drawn with their shaders.
    uint8_t shaderFlag;
    // The node asks for its world matrix at every draw.
    uint8_t worldMatrixRequest;
    // Used for every subset while forcedMaterialFlag is 1; its giver keeps
    // it alive.
    const VRMaterial* forcedMaterial;
    std::vector<VRMeshSubset> subsets;
    std::shared_ptr<VRMaterialArray> materials;
    std::vector<float> colours;  // red, green, blue per vertex, or none
    std::vector<int32_t> translucent;  // per subset: drawn in the translucent pass
    float modulation[4];
    VRBoundingBox box;
    float modelView[16];  // captured by drawing before its view-volume test

private:
    // A CompileDisplayList is recording: nothing is culled and no other
    // list is made or called.
    bool m_compiling = false;

public:

    // Depth-sorted drawing: S keys and the draw order, made on first use.
    std::vector<float> depthKeys;
    std::vector<int32_t> drawOrder;
    // Triangle corners take their normal through normalIndexes instead of
    // their vertex index.
    uint8_t separateNormalIndexes;
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> vertexNormals;  // 3 per normal
    int32_t vertexNormalCount;
    std::vector<float> tangents;  // x, y, z, handedness (exactly 1 or -1) per vertex
    std::vector<float> bitangents;  // 3 per vertex
    // Indexed by the subsets' shader indexes; an entry may be none.
    std::vector<std::unique_ptr<ShaderPassList>> shaders;
    std::vector<int32_t> triangles;  // 3 vertex indexes per triangle, in winding order
    std::vector<int32_t> normalIndexes;  // 3 per triangle, or none
    std::vector<int32_t> quads;  // 4 vertex indexes per quad; not drawn
    std::vector<int32_t> textureIndexes;  // 3 per textured triangle (6 in two-set subsets)
    std::vector<float> faceNormals;  // 3 per triangle
    std::vector<float> quadNormals;  // 3 per quad
    std::vector<int32_t> smoothingGroups;  // a bit mask per triangle, or none
    // The smoothing groups are yet to be applied.
    uint8_t smoothingGroupsFlag;
    std::vector<float> texCoords;  // u, v per coordinate
    int32_t vertexCount;  // V
    int32_t triangleCount;  // T
    int32_t textureIndexCount;  // triangles covered by textureIndexes
    int32_t quadCount;  // Q
    int32_t texCoordCount;  // K
    int32_t colourCount;
    float sphereRadius;
    float sphereCentre[3];
    float referenceDistanceSquared;  // written by Normalize
    int32_t spare;  // 4 at reset, carried in dumps
    std::vector<int32_t> subsetScratch;  // per subset
    // The vertex normals are final: no crease smoothing.
    int32_t normalsPresent;
    float creaseAngle;  // radians
    // The geometry came through SetGeometry.
    uint8_t geometryGiven;
    uint8_t mirrored;
    // Subsets drawn smaller than this many pixels are skipped.
    int32_t sizeCullingFactor;
    // Set by box tests that hit the mesh's box (scene nodes, characters);
    // cleared by whoever shows it.
    int32_t collisionMark;
    std::unique_ptr<VRVertexAttribSet> vertexAttribs;
    // Multiplied by the node's transparency.
    float opacity;

protected:
    // What Draw sends for visible subset i once its material is applied,
    // in the opaque pass and in the translucent one: DrawSubset with the
    // subset's list for the pass. Meshes that draw their subsets their own
    // way (skeleton bones and skins) replace it.
    virtual void DrawSubsetGeometry(int32_t flags, int32_t i, bool translucentPass);
    // False for a mesh that replaces DrawSubsetGeometry: its subsets never
    // take the plain draw, which sends what VRNewMesh's own would.
    virtual bool SendsOwnSubsetGeometry() const { return true; }

private:
    // --- Shader helpers (VRNewMeshShader.cpp) ---
    // Subset i's shader whatever the shader flag; null for a subset out of
    // range or without one.
    ShaderPassList* ShaderOf(int32_t i) const;
    // The first shader of the mesh: texture indexes for every triangle,
    // tangents.
    void PrepareForShaders();

    // --- Drawing helpers (VRNewMeshDraw.cpp) ---
    struct DrawPass;
    void DrawOpaqueSubset(DrawPass& pass, int32_t i);
    // Subset i when its draw is plain: an opaque, untextured material
    // replayed from its list and the subset's own triangle list. Makes the
    // calls the full path would make for it; false, having made none, for
    // any other subset.
    bool DrawPlainSubset(DrawPass& pass, int32_t i);
    void DrawTranslucentSubset(DrawPass& pass, int32_t i);
    void DrawTranslucentPass(DrawPass& pass);
    // Sends subset i's triangles between glBegin and glEnd.
    void SendSubsetGeometry(int32_t flags, const VRMeshSubset& s, const VRMaterial* material, bool multitexture,
                            bool sphere);
    void MeasurePixelSize(DrawPass& pass, VRMeshSubset& s);
    // The subset's shader passes; null for none, a missing entry or an
    // empty one.
    ShaderPassList* SubsetShader(const VRMeshSubset& s) const;
    // Binds every texture the materials (forced ones included) name, so
    // that none is uploaded inside a display list.
    void UploadTextures();
    bool HasColours() const { return !colours.empty(); }

    // Moves a whole mesh over this one (Restore replacing it); the display
    // lists of what it held are not deleted.
    VRNewMesh& operator=(VRNewMesh&&) = default;

    // New translucency marks and scratch list, S zeros each; the depth
    // keys and draw order are made again on first use.
    void ResetPerSubsetArrays();
    // Keeps only the new vertices, vertex k being a copy of old vertex
    // source[k]: positions, colours, tangents, bitangents and attribute data
    // follow, and the vertex normals when they are per vertex.
    void RemapVertices(const std::vector<int32_t>& source);
    // After the positions moved: face normals; vertex normals that came
    // from outside (given with the geometry or through normal indexes)
    // turned by `turnNormal` and made unit again (left as they are without
    // it), others computed again; tangents when shaders are on; subset
    // boxes and sphere; the subsets' display lists go.
    void AfterVertexChange(const std::function<void(float*)>& turnNormal);
    // The normal indexes cover every triangle and name given normals.
    bool NormalIndexesValid() const;
    // Drops every vertex, face, subset and shader (Append's release); the
    // materials and settings stay.
    void ReleaseGeometry();
};

// Divides the vector by its length when that is above 0.
void NormalizeIfNonZero(float* v);
