/* The COLLADA plug-in: the shared object the engine loads at run time to
 * read COLLADA models, and the plain C interface both sides compile from.
 *
 * The engine finds the module by file name (DAE_PLUGIN_FILE_NAME), checks
 * daePluginAbiVersion() against DAE_PLUGIN_ABI_VERSION and looks up the
 * four other exports by name (and createDAEDataFromDescriptor, which a
 * module may leave out). createDAEData reads a model file into a
 * DaeModel that the module owns; the engine reads its fields, asks the
 * operations of its table for the arrays of each node, mesh and material,
 * copies what it keeps and gives the model back with deleteDAEData.
 *
 * Counting: a model has nodes (a tree, given by each node's parent), meshes
 * (each hung on one node) and materials. A mesh has positions, triangles
 * (three position indexes each), texture coordinates, texture faces (three
 * texture-coordinate indexes each), normals and normal faces, and subsets:
 * runs of its triangles and texture faces that share a material.
 *
 * Promises of the module:
 * - Every array, text and record it answers lives until deleteDAEData of
 *   its model (material records: until deleteDAEMaterial).
 * - Every index and range it answers lies inside its own arrays: parents
 *   are -1 or a node, mesh nodes a node, triangle indexes positions, texture
 *   faces texture coordinates, normal faces normals, subset ranges inside
 *   the triangles and texture faces, subset materials -1 or a material.
 * - An operation asked about a node, mesh, subset or material that does not
 *   exist answers nothing (null, a count of 0, -1 or a return of 0); a null
 *   count pointer is allowed wherever the caller knows the count already.
 * - Coordinates are never turned or scaled: upAxis says which axis is up
 *   and the engine turns the model itself. */
#ifndef QEM_DAE_PLUGIN_H
#define QEM_DAE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DAE_PLUGIN_EXPORT __attribute__((visibility("default")))

/* The module's file name (an ELF shared object, whatever its suffix). */
#define DAE_PLUGIN_FILE_NAME "QemCollada.dll"
/* Raised whenever a struct below or an operation's meaning changes. */
#define DAE_PLUGIN_ABI_VERSION 2
/* Subset names are packed one every this many bytes, NUL-terminated. */
#define DAE_SUBSET_NAME_STRIDE 255

/* Up-axis codes of DaeModel::upAxis. */
#define DAE_UP_X 0
#define DAE_UP_Y 1
#define DAE_UP_Z 2

/* GetNodeRotationKind: kind 12 gives three rotations of 4 floats each (axis
 * x, y, z, angle in radians) to be applied first x second x third; any other
 * kind gives one rotation of 4 floats (angle in degrees, axis x, y, z). */
#define DAE_ROTATION_THREE_AXES 12

/* A component of a colour, or the shininess, equal to this is not given. */
#define DAE_NOT_GIVEN (-1.0f)

/* The largest model a document may give, in proportion to the document:
 * <instance_node> and <instance_geometry> let a few bytes repeat a node
 * and its geometry without end. A model's size counts each triangle of
 * each mesh and DAE_NODE_SIZE for each node, a geometry or node instanced
 * again counted again: at most DAE_MODEL_BASE_SIZE plus
 * DAE_MODEL_SIZE_PER_DOCUMENT_BYTE for each byte of the document. A
 * document without instancing stays far below it (a triangle or a node
 * takes several bytes to write). */
#define DAE_MODEL_BASE_SIZE 1000000
#define DAE_MODEL_SIZE_PER_DOCUMENT_BYTE 16
#define DAE_NODE_SIZE 16

static inline uint64_t daeLargestModelSize(uint64_t documentBytes) {
    /* Documents are far below 2^59 bytes: no overflow. */
    return DAE_MODEL_BASE_SIZE + DAE_MODEL_SIZE_PER_DOCUMENT_BYTE * documentBytes;
}

typedef struct DaeModel DaeModel;

typedef struct DaeMaterialInfo {
    float ambient[3];
    float diffuse[3];
    float emission[3];
    float specular[3];
    float shininess;
    /* 0 opaque ... 1 invisible. */
    float transparency;
    /* Image file names as the model writes them, or null. */
    const char* diffuseTexture;
    const char* secondTexture;
} DaeMaterialInfo;

/* The operations, in their fixed slot order (0 to 17). Array getters answer
 * a pointer to the first element and store the number of elements (points,
 * triples, pairs) in *count. */
typedef struct DaeModelOps {
    /* 0: count (x, y, z) triples. */
    const float* (*GetPositions)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 1: count triples of position indexes. */
    const int32_t* (*GetTriangles)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 2: count (u, v) pairs. */
    const float* (*GetTexCoords)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 3: count triples of texture-coordinate indexes. */
    const int32_t* (*GetTexFaces)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 4: reserved, always null. */
    void (*Reserved4)(void);
    /* 5: count (x, y, z) triples. */
    const float* (*GetNormals)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 6: count triples of normal indexes; 0 when the normals follow the
     * positions (normal i belongs to position i). */
    const int32_t* (*GetNormalFaces)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 7: (first triangle, triangle count) per subset; count = subsets. */
    const int32_t* (*GetSubsetTriangleRanges)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 8: (first texture face, texture face count) per subset. */
    const int32_t* (*GetSubsetTexFaceRanges)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 9: subset names, one every DAE_SUBSET_NAME_STRIDE bytes; count =
     * subsets. */
    const char* (*GetSubsetNames)(const DaeModel* model, int32_t mesh, int32_t* count);
    /* 10: the node's name, never null ("" for no node). */
    const char* (*GetNodeName)(const DaeModel* model, int32_t node);
    /* 11: the node's local transform, row by row (translation in elements
     * 3, 7 and 11). 1, or 0 (identity) for no node. */
    int32_t (*GetNodeMatrix)(const DaeModel* model, int32_t node, float matrix[16]);
    /* 12-15: the same transform as position, rotation and scale. */
    int32_t (*GetNodePosition)(const DaeModel* model, int32_t node, float position[3]);
    int32_t (*GetNodeRotationKind)(const DaeModel* model, int32_t node);
    /* rotation holds 12 floats for DAE_ROTATION_THREE_AXES, else 4. */
    int32_t (*GetNodeRotation)(const DaeModel* model, int32_t node, int32_t kind, float* rotation);
    int32_t (*GetNodeScale)(const DaeModel* model, int32_t node, float scale[3]);
    /* 16: a new record, given back with deleteDAEMaterial; null for no
     * material. */
    DaeMaterialInfo* (*GetMaterial)(const DaeModel* model, int32_t material);
    /* 17: the subset's material, or -1 for none. */
    int32_t (*GetSubsetMaterial)(const DaeModel* model, int32_t mesh, int32_t subset);
} DaeModelOps;

struct DaeModel {
    const DaeModelOps* operations;
    int32_t nodeCount;
    /* nodeCount parent indexes, -1 for a top node; a parent comes before
     * its children. */
    const int32_t* parents;
    int32_t meshCount;
    /* meshCount node indexes. */
    const int32_t* meshNodes;
    int32_t materialCount;
    /* DAE_UP_X, DAE_UP_Y or DAE_UP_Z. */
    int32_t upAxis;
    /* 1 when the module refused a model larger than daeLargestModelSize of
     * its document allows (the model then has no nodes and no meshes),
     * else 0. */
    int32_t tooLarge;
};

/* The model of the file at path, or null when the file cannot be read (it
 * must be a regular file of at most 256 MiB) or is no COLLADA document. A
 * COLLADA document whose content cannot be used gives a model with no
 * nodes or no meshes; one whose model would be too large, a model marked
 * tooLarge. */
DAE_PLUGIN_EXPORT DaeModel* createDAEData(const char* path);
/* The same for the open file `descriptor`, read from its start (the caller
 * keeps and closes it): the file is never opened again by name. A read
 * still under way when `stop` (a descriptor, or -1) becomes readable ends
 * with a model with no nodes and no meshes. Optional: the engine gives a
 * module without it the file's path. */
DAE_PLUGIN_EXPORT DaeModel* createDAEDataFromDescriptor(int32_t descriptor, int32_t stop);
/* Frees the model and everything it answered; null is allowed. */
DAE_PLUGIN_EXPORT void deleteDAEData(DaeModel* model);
/* A record with nothing given, given back with deleteDAEMaterial. */
DAE_PLUGIN_EXPORT DaeMaterialInfo* createDAEMaterial(void);
/* Frees a record of GetMaterial or createDAEMaterial; null is allowed. */
DAE_PLUGIN_EXPORT void deleteDAEMaterial(DaeMaterialInfo* material);
/* DAE_PLUGIN_ABI_VERSION of the module's build. */
DAE_PLUGIN_EXPORT int32_t daePluginAbiVersion(void);

typedef DaeModel* (*DaeCreateDataFunction)(const char* path);
typedef DaeModel* (*DaeCreateDataFromDescriptorFunction)(int32_t descriptor, int32_t stop);
typedef void (*DaeDeleteDataFunction)(DaeModel* model);
typedef DaeMaterialInfo* (*DaeCreateMaterialFunction)(void);
typedef void (*DaeDeleteMaterialFunction)(DaeMaterialInfo* material);
typedef int32_t (*DaeAbiVersionFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
