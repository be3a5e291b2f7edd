// The keyframe-animated character: a tree of components under one root
// node. Each component is a scene-graph node with (usually) a mesh, an
// animation track, a name, a parent component and per-component drawing
// state; the root node places the whole character in the scene. Model
// readers and the dump reader fill a character; script objects and avatars
// own one.
//
// Meshes and components: characters from the keyframe and skeleton model
// files and from dumps have one mesh per component, mesh i serving
// component i. Characters from scene files keep, for component i, its
// level count consecutive meshes from its first level (-1: none). Mesh i
// serves component i only while i is below the mesh count; drawing always
// uses the mesh linked to the component's node.
//
// Materials: the meshes may share the character's material array. The
// array is shared by reference count, so the last holder frees it whatever
// the type code says.
//
// Component matrices are computed on a CPU matrix stack in OpenGL's
// composition order; only the box drawing needs a GL context. Every walk up
// the parent indexes stops after n steps, so a forged parent cycle ends.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "meshes/VRNewMesh.h"
#include "meshes/VROrientedBox.h"
#include "scene/VRAnimTrack.h"
#include "scene/VRObj.h"

// The deepest a component may hang below the root node (the node walks
// recurse once per level).
constexpr int32_t kMostTreeDepth = 256;

// Bytes of a component name, its terminating zero included.
constexpr int kCharacterNameSize = 255;

// How a character was made.
enum VRCharacterType : int32_t {
    kCharacterAam = 0,
    kCharacterAsf = 1,
    kCharacterVrml = 2,
    kCharacterVrml2Reading = 3,
    kCharacterCollada = 6,
};

// Transparency classes of a component's mesh.
enum VRCharacterTransparency : int32_t {
    kComponentInvisible = 0,
    kComponentOpaque = 1,
    kComponentTranslucent = 2,
};

class VRCharacter {
public:
    // --- The record (in the order of the data model) ------------------------

    std::unique_ptr<VRObj> root;  // its pivot-scale flag is set
    int32_t componentCount = 0;  // n; set by whoever fills the character
    int32_t meshCount = 0;  // m
    std::unique_ptr<VRObj[]> components;  // n nodes; node i's id is i
    std::unique_ptr<VRNewMesh[]> meshes;  // m
    std::vector<std::array<char, kCharacterNameSize>> names;
    std::vector<int32_t> parents;  // -1: a child of the root node
    int32_t frameCount = 1;
    int32_t lastDrawnFrame = 0;
    std::shared_ptr<VRMaterialArray> materials;  // none when k is 0
    int32_t materialCount = 0;
    int32_t spare1 = 0;  // carried by dumps only
    std::unique_ptr<VRAnimTrack[]> tracks;  // n
    uint8_t sceneRead = 0;
    int32_t loaderMeshCount = 0;
    std::vector<int32_t> levelCounts;
    std::vector<int32_t> firstLevels;  // -1: no meshes of its own
    std::vector<int32_t> currentLevels;
    int32_t spare2 = 0;  // carried by dumps only
    std::vector<float> sizes;  // bounding radius per component
    std::vector<float> centres;  // 3 per component
    std::vector<VROrientedBox> orientedBoxes;  // world boxes, on demand
    float largestSize = 0.0f;  // reference of LinkFittingLods
    int32_t typeCode = kCharacterAam;
    std::vector<int32_t> transparencyClasses;
    std::vector<int32_t> hiddenStates;
    std::vector<int32_t> drawnFlags;
    std::vector<int32_t> shownFlags;  // 1 unhides at each animated draw
    uint8_t animationFlag = 0;
    uint8_t transparencyFlag = 0;
    uint8_t spareByte = 0;  // carried by dumps only
    std::vector<int32_t> translucentList;
    int32_t translucentCount = 0;
    std::vector<float> cameraDistances;  // sorting scratch
    std::vector<int32_t> listCopy;  // sorting scratch
    std::vector<int32_t> sortedOrder;  // sorting scratch
    int32_t loadedObjectCount = 0;
    int32_t lastRootMotionFrame = -1;

    // --- Data model (VRCharacter.cpp) ---------------------------------------

    // The empty character: no arrays, frame count 1, last root-motion -1,
    // and a root node (with its pivot-scale flag), so that the root's
    // operations and the dump work on a character nothing filled.
    VRCharacter();
    // The character of a model file (under the base folder), its reader
    // chosen by the name's last three characters, exactly: "wrl" "WRL"
    // "Wrl" (VRML), "asf" "ASF" (ASF), "aam" "AAM" "Aam" (AAM), "dae" "DAE"
    // "Dae" (COLLADA). The type code records the reader that succeeded. An
    // unknown extension reports "VRCharacter - Extension not valid: " with
    // the three characters; a reader's failure "VRCharacter - File not
    // found: " with the name. Always an object: a failed load leaves an
    // empty character, with its root node.
    VRCharacter(const std::string& name, int32_t flags);
    // Releases everything; the materials first, by the type code's rules.
    virtual ~VRCharacter();
    VRCharacter(const VRCharacter&) = delete;
    VRCharacter& operator=(const VRCharacter&) = delete;

    // Builds the arrays for n components, m meshes and k materials (none
    // when k <= 0): names "Unknown", parents -1, no levels, shown flags 1,
    // last drawn frame -2, animation and transparency flags 1, frame count
    // 1; the scratch arrays and oriented boxes zeroed. Replaces whatever
    // the character held. Does not set the component count. Negative
    // counts count as 0.
    void Allocate(int32_t n, int32_t m, int32_t k);

    // The components the arrays really have: the component count held to
    // what Allocate made.
    int32_t Components() const;
    // Mesh i of the character for component i, or null (i not below m).
    VRNewMesh* ComponentMesh(int32_t i) const;
    // The character mesh linked to component i's node, or null.
    VRNewMesh* LinkedMesh(int32_t i) const;
    // The name of component i ("" out of range).
    std::string Name(int32_t i) const;
    // Sets the name, cut to 254 bytes; false out of range.
    bool SetName(int32_t i, const std::string& name);

    // Centre and size of component i from its linked mesh and, through the
    // node's children, its descendants; the size, stored with the centre.
    // 0 for an index out of range.
    float ComputeBoundingSphere(int32_t i);
    // The linked mesh's radius times the x of ComponentGetAbsScaling; 0
    // without one. Stored and returned.
    float ComputeScaledRadius(int32_t i);
    // Link each component's first, last or size-fitting level (components
    // with first level -1 untouched). Levels are held to the component's
    // level count and to the meshes there are. 0.
    int32_t LinkBestLods();
    int32_t LinkWorstLods();
    int32_t LinkFittingLods();
    // Components whose name equals the text (case-sensitive) or, with
    // `prefix`, begins with it, in index order; empty when none.
    std::vector<int32_t> FindComponentsByName(const std::string& text, uint8_t prefix) const;
    // Component count, vertices and triangles of the component meshes,
    // material count, shader count of mesh 0. Null outputs are skipped.
    void GetInformation(int32_t* components, int32_t* vertices, int32_t* triangles, int32_t* materialTotal,
                        int32_t* shaders) const;
    void EnableTransparency(uint8_t flag) { transparencyFlag = flag; }
    void EnableAnimation(uint8_t flag) { animationFlag = flag; }

    // --- Loading from model files (VRCharacterLoad.cpp and one file per
    // format) ------------------------------------------------------------------
    // Each reader replaces what the character held; `name` is joined to the
    // base folder as it is. A file the rules of script files refuse (a
    // folder, a FIFO, a device, a file too large or outside a web script's
    // folder) is reported by the reader with the error "VRCharacter - File
    // refused:" and the reason, and the reader returns kCharacterFileRefused;
    // "File not found" then means just that.
    static constexpr int32_t kCharacterFileRefused = -3;
    // Opens the model file `path` for a reader: null when it is missing or
    // refused (reported, *refused set).
    static FILE* OpenModel(const std::string& path, bool* refused);

    // An AAM file of keyframe animation: one component per object, its mesh
    // sharing the character's materials. 0; -1 after the error
    // "VRCharacter - File not found:" (the full path) or "Loading stopped:"
    // (a stop request ended the load); -2, quietly, when its
    // animation mode is not "Keyframe". Flag 0x80 puts each component's
    // pivot at minus its translation; the others go to the AAM reader and
    // to Finalize.
    int32_t LoadAAM(const std::string& name, int32_t flags);
    // A CAD assembly in VRML (version 1 or 2): one component per file
    // reached, its meshes from detailed to coarse, the level that suits its
    // size linked. The count file beside the model ("aai" in place of the
    // last three characters) is read when it is there and written when it
    // is not, or when the files hold more than it says. 0, or -1 (a missing
    // file, the warning "VRML version unknown", an unsupported exporter, or
    // no component read).
    int32_t LoadVRML(const std::string& name, int32_t flags);
    // An ASF scene: one component per OBJECT or GROUP (the scene itself is
    // none) with its mesh file, placement, colour and visibility; the paths
    // the animation list assigns become keys of the components' tracks, and
    // those of the viewpoint a camera file beside the model (".cam" in place
    // of the extension), written once. 0, or -1 when the file is missing.
    int32_t LoadASF(const std::string& name);
    // A COLLADA model through its plug-in: 0, or -1.
    int32_t LoadDAE(const std::string& name, int32_t flags);
    // Reserves in each component's node, and in the root node, one child
    // slot for each component that the parent indexes hang there.
    void ReserveChildNodes();

    // --- Transforms (VRCharacterTransform.cpp) ------------------------------
    // Component operations return 0, or -1 for an index outside 0..n-1
    // (-1.0 for the matrix getters) with nothing changed; conversions
    // through an inverse return -1, output untouched, for a singular matrix.

    // The world matrix of i's parent frame: the root's T R S, then each
    // ancestor's from the topmost down.
    float ComponentGetParentMatrix(int32_t i, float* out) const;
    // Parent matrix . T . R, then . S unless `noScale`.
    float ComponentGetAbsMatrix(int32_t i, float* out, uint8_t noScale) const;
    // T . R . S of node i alone.
    float ComponentGetLocalMatrix(int32_t i, float* out) const;

    // A point of i's parent frame in world coordinates.
    virtual int32_t ParentToWorld(int32_t i, const float* point, float* out) const;
    int32_t WorldToParent(int32_t i, const float* point, float* out) const;
    // The inverse parent matrix applied to (v, 1), less its translation.
    int32_t WorldToParentDirection(int32_t i, const float* vector, float* out) const;
    int32_t WorldToLocal(int32_t i, const float* point, float* out, uint8_t noScale) const;
    int32_t LocalToWorld(int32_t i, const float* point, float* out, uint8_t noScale) const;

    int32_t ComponentSetPosition(int32_t i, float x, float y, float z);
    int32_t ComponentGetPosition(int32_t i, float* out) const;
    int32_t ComponentTranslate(int32_t i, float x, float y, float z);
    // Rotations of nodes are built on the GL model-view stack (scene
    // nodes): these need the GL context.
    int32_t ComponentSetRotation(int32_t i, float angle, float x, float y, float z);
    int32_t ComponentRotate(int32_t i, float angle, float x, float y, float z);
    // About an axis given in world coordinates.
    int32_t ComponentRotateABS(int32_t i, float angle, float x, float y, float z);
    int32_t ComponentSetPivotPoint(int32_t i, float x, float y, float z);
    int32_t ComponentGetPivotPoint(int32_t i, float* out) const;
    int32_t ComponentSetPositionABS(int32_t i, float x, float y, float z);
    // The vector goes through the point conversion of WorldToParent, the
    // inverse's translation included.
    int32_t ComponentTranslateABS(int32_t i, float x, float y, float z);
    int32_t ComponentGetPositionABS(int32_t i, float* out) const;
    int32_t ComponentGetPivotPointABS(int32_t i, float* out) const;
    int32_t ComponentSetPivotPointABS(int32_t i, float x, float y, float z);
    // The product of the scales of node i and its ancestors (not the root).
    int32_t ComponentGetAbsScaling(int32_t i, float* out) const;
    // The linked mesh's box centre in world coordinates; -1 without a mesh.
    int32_t ComponentGetBBoxCenterABS(int32_t i, float* out) const;

    // The root node's transform.
    void SetPosition(float x, float y, float z);
    void SetPosition(const float* p) { SetPosition(p[0], p[1], p[2]); }
    void Translate(float x, float y, float z);
    void Translate(const float* v) { Translate(v[0], v[1], v[2]); }
    void SetScale(float x, float y, float z);
    void SetScale(const float* s) { SetScale(s[0], s[1], s[2]); }
    void SetRotation(float angle, float x, float y, float z);
    void SetRotation(float angle, const float* axis) { SetRotation(angle, axis[0], axis[1], axis[2]); }
    void Rotate(float angle, float x, float y, float z);
    void Rotate(float angle, const float* axis) { Rotate(angle, axis[0], axis[1], axis[2]); }
    void RotateABS(float angle, float x, float y, float z);
    void RotateABS(float angle, const float* axis) { RotateABS(angle, axis[0], axis[1], axis[2]); }
    void GetPosition(float* out) const;
    // Root pivot = inverse(T R of the root) . (point, 1); -1 when singular.
    int32_t SetPivotPointABS(float x, float y, float z);
    // T R of the root . (root pivot, 1).
    void GetPivotPointABS(float* out) const;
    void SetRootPivotPoint(float x, float y, float z);

    // World box: maximum x, y, z, then minimum x, y, z, from the linked
    // meshes with vertices; (-10000 x 3, 10000 x 3) when there are none.
    void GetBoundingBox(float* out) const;
    // Scales the root so that the box's largest extent becomes `size` and
    // puts the root pivot at the box centre; the scale, or -1.0 with the
    // error "Cannot normalize character" for a point, flat-as-a-point or
    // empty box (or a root x scale of 0), nothing changed.
    float Normalize(float size);

    // --- Boxes and collisions (VRCharacterCollision.cpp) --------------------

    // Oriented boxes of the components with linked meshes, in the frame
    // the root node is placed in.
    void UpdateOrientedBoxes();
    // With `flag`: the oriented boxes (highlighted where the mesh's
    // collision mark is set, which is then cleared); else the meshes'
    // axis-aligned boxes in the current model-view. Needs GL.
    void DrawBBoxes(uint8_t flag);
    // Node i's bounding box in its place. Needs GL. 0, or -1.
    int32_t ComponentDrawBBox(uint8_t flag, int32_t i);
    // The first component whose oriented box overlaps the box: its mesh
    // gets the collision mark; true. False when none.
    bool IntersectOrientedBox(const VROrientedBox& box);
    // Both characters' boxes updated; the first overlap marks a mesh of
    // each and ends the test.
    bool IsCollidingBBox(VRCharacter& other);
    // Against a scene-node tree, each node's box placed by the world matrix
    // of its last draw (a node never drawn has the identity there).
    bool IsCollidingBBox(VRObj* node);
    // The segment against the whole tree, in world coordinates: the hit
    // point, normal, triangle and id of the node hit. Nulls are allowed for
    // the triangle and the id.
    bool IsColliding(const float* start, const float* end, float* hitPoint, float* hitNormal, int32_t* faceIndex,
                     int32_t* nodeId, uint8_t skipHidden);

    // --- Animation and drawing (VRCharacterAnimation.cpp) -------------------
    // The node draw flags pass through; two more are the animated draw's.
    // 0x10000000 (kDrawSkipChildren) draws a node without its children.
    static constexpr int32_t kDrawForceUpdate = 0x4000000;  // update, materials untouched

    // Pose every component at the frame (-1: nothing). A frame beyond the
    // frame count or below -1 is reported ("The specified frame number is
    // greater than the total number of frames") and changes nothing: -1.
    // Sampled channels without a key for the frame keep their pose.
    int32_t SetFrame(int32_t frame);
    // Rotations at the frame; the root moved by the first position
    // channel's change from the frame before (turned by the root's
    // rotation), once per frame. Checks as SetFrame.
    int32_t SetFrameRel(int32_t frame);
    int32_t Draw(int32_t flags);
    int32_t DrawRel(int32_t frame, int32_t flags);
    // The animated draw: frame -1 none, others taken modulo the frame count
    // (a character of one frame is warned of and drawn without one);
    // opacity, diffuse and visibility keys; translucent components last,
    // farthest first.
    int32_t DrawAbs(int32_t frame, int32_t flags);
    // Component i (and its subtree unless the flags skip children) in its
    // place on the model-view stack, drawn even when marked hidden; -1 out
    // of range.
    int32_t ComponentDraw(int32_t i, int32_t frame, int32_t flags);
    // Reorders the component indexes by the distance of their origins from
    // the active camera: nearest first with `ascending`, else farthest
    // first (NaN distances last). A count of 0 (or more than n) means n.
    // The count used.
    int32_t SortByCameraDistance(int32_t* list, int32_t count, uint8_t ascending);

    // Hidden marks (node hidden flag and hidden state), 0 or -1 out of range.
    int32_t ComponentHide(int32_t i);
    int32_t ComponentUnhide(int32_t i);
    // Clears the node flags of the component and its ancestors, the hidden
    // state of the component alone.
    int32_t ComponentUnhideUpper(int32_t i);
    // The component's node subtree, children first.
    int32_t ComponentHideBranch(int32_t i);
    int32_t ComponentUnhideBranch(int32_t i);
    // The hidden state; -1 out of range.
    int32_t ComponentIsHidden(int32_t i) const;
    void ComponentHideAll();
    void ComponentUnhideAll();
    // Every subset of the mesh linked to the component's node; the marks
    // stay. -1 out of range.
    int32_t Hide(int32_t i);
    int32_t Unhide(int32_t i);
    void HideAll();
    void UnhideAll();
    // Back to the rest pose of the track's default transform.
    int32_t ComponentReset(int32_t i);
    void ResetAll();

    // --- Shader passes (VRCharacterShader.cpp) -------------------------------
    // Component c's mesh (c in 0..n-1 and below the mesh count) carries the
    // passes of its subsets; subset s and pass p are the mesh's. Any of the
    // three out of range: nothing done, -1 (or an empty text).

    // Loads the program (base folder + file) for subset s: mode -2 gives the
    // subset a shader of its own, -1 appends a pass, p >= 0 replaces pass p;
    // a subset without a shader takes mode -1 or p as -2. The mesh's first
    // shader also gives it texture indexes and tangents. 1, or -1 (nothing
    // changed) when the program does not load.
    int32_t ShaderAdd(int32_t c, const std::string& file, int32_t s, int32_t mode);
    // The subset draws without shader; the mesh's table keeps the entry.
    int32_t ShaderRemove(int32_t c, int32_t s);
    // Every component mesh's shader flag: the flag, or 0 without GLSL.
    void ShaderActivate(uint8_t flag);
    int32_t ShaderGetPassNumber(int32_t c, int32_t s) const;
    int32_t ShaderGetUniformCount(int32_t c, int32_t s, int32_t p) const;
    // Active uniform k of pass p's program: 1 with its name, array size,
    // type text and location; 0 when there is no uniform k.
    int32_t ShaderGetUniform(int32_t c, int32_t s, int32_t p, int32_t k, std::string& name, int32_t& size,
                             std::string& typeText, int32_t& location) const;
    // The stored values of the uniform (and its texture's name): 1; 0 for
    // an unknown name.
    int32_t ShaderGetUniformValue(int32_t c, int32_t s, int32_t p, const std::string& uniform,
                                  std::vector<float>& values, std::string& texture) const;
    // Pass p's program name; "" without one.
    std::string ShaderGetName(int32_t c, int32_t s, int32_t p) const;
    // Pass p's GL states as text; "" without a state list.
    std::string ShaderGetGLParameter(int32_t c, int32_t s, int32_t p) const;
    // The values (at most the uniform's count) into pass p's uniform, and
    // with a texture file (bound with texture flags 2) the uniform's
    // texture.
    int32_t ShaderSetSubsetParameter(int32_t c, int32_t s, const std::string& uniform, int32_t p, const float* values,
                                     size_t count, const char* textureFile);
    // ShaderSetSubsetParameter on every component (c -1) or on c: on the
    // subset of that exact name, or with `prefix` on every subset whose
    // description begins with it; subsets without a shader are skipped.
    void ShaderSetParameter(int32_t c, const std::string& subset, uint8_t prefix, const std::string& uniform, int32_t p,
                            const float* values, size_t count, const char* textureFile);
    // Appends a GL state command to pass p (making its list when it has
    // none).
    int32_t ShaderSetGLParameter(int32_t c, int32_t s, const std::string& state, int32_t p, const float* values,
                                 size_t count);
    // Pass p has no GL state list any more.
    int32_t ShaderRemoveGLParameter(int32_t c, int32_t s, int32_t p);

    // --- Dump and log tree (VRCharacterDump.cpp) ----------------------------

    // Writes the character dump: type code, material, component and mesh
    // counts, the materials, each component's node and track blocks, the
    // root node, the meshes (with their own materials only for a skeleton-
    // file character), the per-component arrays and the flags. False when
    // the stream fails.
    bool Dump(std::ostream& out) const;
    // Reads a character dump into a fresh character and takes it over when
    // the whole dump is sound: every count within the bytes left, every
    // block whole, parents -1..n-1 without a cycle and at most
    // kMaxDumpDepth levels deep. The old contents are released; the
    // components hang under their parents (or the root) at the translation
    // of their track's default transform, mesh i linked to node i, names
    // "Unknown". False, with the character unchanged, otherwise.
    bool Restore(std::istream& in);
    static constexpr int32_t kMaxDumpDepth = 1024;
    // The XML tree of the node's subtree (labels: component names by node
    // id, "ROOT" for -1, "NOT AVAILABLE" otherwise), one tab per level
    // below `depth`; at depth 0 with the XML header and the tree element.
    void LogTree(std::ostream& out, const VRObj& node, int32_t depth) const;

protected:
    // i's ancestors by the parent indexes, direct parent first, at most n of
    // them (a forged cycle ends there). i is valid.
    void ParentChain(int32_t i, std::vector<int32_t>& chain) const;
    // Takes the 8 corners of the box, placed by the matrix m, into the
    // running minimum and maximum.
    static void GrowWorldBox(const VRBoundingBox& box, const float* m, float* min, float* max);
    // What Normalize does with a world box under a root of x scale
    // `rootScale`: the scale that makes the largest extent `size`, and the
    // pivot (the centre divided by the largest extent). False, with the
    // error "Cannot normalize character", when the largest extent is not
    // above 0 or not finite.
    static bool NormalizeBox(const float* min, const float* max, float rootScale, float size, float* scale,
                             float* pivot);

private:
    // The mesh of component c for its shader passes, or null.
    VRNewMesh* ShaderMesh(int32_t c) const { return Valid(c) ? ComponentMesh(c) : nullptr; }
    // Marks of a component's node subtree, children first.
    int32_t MarkBranch(int32_t i, bool hide);
    // The frame check of SetFrame and SetFrameRel: -1 for a refused frame
    // (reported), 0 for -1 (nothing to pose), 1 for a frame to pose.
    int32_t CheckFrame(int32_t frame) const;
    // Exchanges the whole record with another character.
    void Swap(VRCharacter& other);
    // Restore on a stream whose length is known: the bytes it holds.
    bool RestoreFrom(std::istream& in, int64_t bytes);

    // Components Allocate made (the arrays' length).
    int32_t m_allocated = 0;
    // The meshes Allocate made.
    int32_t m_allocatedMeshes = 0;

    bool Valid(int32_t i) const { return i >= 0 && i < Components(); }
    // The world matrix of i's parent frame, i valid.
    void ParentMatrix(int32_t i, float* out) const;
    void AbsMatrix(int32_t i, float* out, bool noScale) const;
    float BoundingSphere(int32_t i, std::vector<uint8_t>& onPath);
    // Links level f + t of component i when that mesh exists.
    void LinkLevel(int32_t i, int32_t t);
    void ReleaseMaterials();

    // Parent indexes outside -1..n-1, or that would make a component its own
    // ancestor or put it deeper than kMostTreeDepth levels below the root,
    // become -1; checked in component order.
    void HoldParentsToTree();
    // --- VRML assemblies (VRCharacterVrml.cpp) ---
    struct VrmlLoad;
    class VrmlFile;
    struct VrmlFaceSet;
    // The load running, for the readers below.
    VrmlLoad* m_vrml = nullptr;
    // The components below a file (version 1 inline references and members,
    // version 2 "Member_Info" blocks), adding their meshes to *meshCount.
    int32_t CountVrmlInlines(const std::string& name, int32_t* meshCount);
    int32_t CountVrmlMembers(const std::string& name, int32_t* meshCount);
    // The three variants' readers of one file: its component under `parent`
    // at `matrix`, then the files it names. `flag`: a coarser mesh of the
    // last component (assembly variant). *mesh: the running mesh index.
    // 0, or -1 when the file cannot be read.
    int32_t ReadVrmlInlineFile(const std::string& name, int32_t parent, int32_t flag, const float* matrix,
                               int32_t* mesh);
    int32_t ReadVrmlAssemblyFile(const std::string& name, int32_t parent, int32_t flag, const float* matrix,
                                 int32_t* mesh);
    int32_t ReadVrmlMemberFile(const std::string& name, int32_t parent, int32_t flag, const float* matrix,
                               int32_t* mesh);
    // One indexed face set into the mesh: points and faces counted by their
    // commas (ReadVrmlFaceSet; -1 for a point list without any) or by their
    // tokens (ReadVrmlSeparatorFaceSet), then read. 0.
    int32_t ReadVrmlFaceSet(FILE* file, VRNewMesh& mesh, int32_t component, const std::string& objectName);
    int32_t ReadVrmlSeparatorFaceSet(FILE* file, VRNewMesh& mesh, int32_t component, const std::string& objectName);
    // A "Material" block up to its "}".
    void ReadVrmlMaterial(FILE* file, VRMaterial& material);
    // Colours, shininess, transparency, pass alphas and textures; not the
    // keys or the record's bookkeeping.
    static void CopyMaterialColours(VRMaterial& to, const VRMaterial& from);
    // Component 0's material for component 0, else its parent's.
    VRMaterial* GetComponentMaterial(int32_t component);

    // --- ASF scenes (VRCharacterAsf.cpp) ---
    struct AsfLoad;
    // The load running, for the readers below.
    AsfLoad* m_asf = nullptr;
    // The paths and the animation list of the whole file, into the load's
    // tables (*listCount entries, *pathCount paths); the number of OBJECT
    // and GROUP keywords, or of ";" tokens (which end every object) when
    // there are fewer.
    int32_t ReadAsfPaths(FILE* file, int32_t* listCount, int32_t* pathCount);
    // The scene (level 0) or an object (level 1) under `parent`, with the
    // objects inside it: 1 at the object's end, 0 at the end of the file.
    int32_t ReadAsfObject(FILE* file, int32_t parent, int32_t level);
    int32_t ReadAsfObjectBody(FILE* file, int32_t parent, int32_t level);
    // The list entries' paths as keys of the tracks named by the
    // components' object ids, and of the camera. 0.
    int32_t ApplyAsfPaths(const std::vector<int32_t>& objectIds, const std::vector<int32_t>& pathIds,
                          int32_t listCount, int32_t pathCount);
    // Writes the camera's keys as a camera file beside the model: 1 when
    // that file exists already (it is left alone), else 0.
    int32_t WriteAsfCameraFile(const std::string& modelPath);

    // Hangs component i's node under its parent's (the root's for -1) at
    // the translation of its track's default transform, the rest of the
    // transform becoming the node's rotation. The parents must form a tree
    // (the loaders' own, or made one by HoldParentsToTree) and each
    // component hang once: the node is not searched for among the
    // parent's children.
    void HangComponent(int32_t i);
};
