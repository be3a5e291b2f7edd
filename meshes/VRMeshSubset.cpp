/*
 * Implements the subset record's lifecycle and its dump block. Init resets every field and frees
 * the owned box and strings through Free. CopyFrom takes a partial copy that keeps the record's
 * own front face, sidedness and alpha. Dump writes the fixed block. Restore reads a block into a
 * separate record and moves it in only after the whole block has been read, so a failed read
 * leaves the record unchanged.
 */
#include "meshes/VRMeshSubset.h"

#include <algorithm>
#include <cstring>

#include "meshes/VRMaterial.h"
#include "scene/EngineServices.h"

namespace {

// A copy into a 256-byte buffer keeps at most 255 bytes.
std::string Bounded(const std::string& text) { return text.substr(0, kSubsetStringSize); }

}  // namespace

void VRMeshSubset::Init() {
    materialIndex = 0;
    shaderIndex = -1;
    triangleCount = 0;
    quadCount = 0;
    textureTriangleCount = 0;
    textureQuadCount = 0;
    spare = 0;
    firstIndex = 0;
    firstTextureIndex = 0;
    wrapMode = kWrapRepeat;
    // Free drops only the box and strings; the display-list names below are zeroed without
    // deleting any GL list.
    Free();
    displayList = 0;
    secondDisplayList = 0;
    visible = 1;
    pixelSize = 0;
    twoCoordinateSets = 0;
    std::fill(std::begin(modulation), std::end(modulation), 1.0f);
    forced = 0;
    forcedMaterial = nullptr;
    frontFace = kSubsetFrontCCW;
    doubleSided = 0;
    alpha = 1;
}

void VRMeshSubset::Free() {
    box.reset();
    url.reset();
    description.reset();
    userProperties.reset();
}

void VRMeshSubset::CopyFrom(const VRMeshSubset& other) {
    if (&other == this) return;
    materialIndex = other.materialIndex;
    shaderIndex = other.shaderIndex;
    triangleCount = other.triangleCount;
    quadCount = other.quadCount;
    textureTriangleCount = other.textureTriangleCount;
    textureQuadCount = other.textureQuadCount;
    spare = other.spare;
    firstIndex = other.firstIndex;
    firstTextureIndex = other.firstTextureIndex;
    wrapMode = other.wrapMode;
    // Box values are copied only when both records have a box; a record without one stays without.
    if (box && other.box) box->CopyFrom(*other.box);
    // A string the other record lacks leaves this record's own string in place.
    if (other.url) url = Bounded(*other.url);
    if (other.description) description = Bounded(*other.description);
    if (other.userProperties) userProperties = *other.userProperties;
    displayList = other.displayList;
    secondDisplayList = other.secondDisplayList;
    visible = other.visible;
    pixelSize = other.pixelSize;
    twoCoordinateSets = other.twoCoordinateSets;
    std::copy_n(other.modulation, 4, modulation);
    forced = other.forced;
    forcedMaterial = other.forcedMaterial;
}

void VRMeshSubset::SetDescription(const char* text, size_t size) {
    // The length is bounded by both size and 255 and stops at the first zero byte; a null text
    // gives an empty description, not none.
    const size_t n = text ? strnlen(text, std::min(size, kSubsetStringSize)) : 0;
    description = std::string(text ? text : "", n);
}

// --- Subset block of mesh dumps ----------------------------------------------

bool VRMeshSubset::Dump(std::ostream& out) const {
    const int32_t words[10] = {materialIndex,  shaderIndex, triangleCount, quadCount,         textureTriangleCount,
                               textureQuadCount, spare,     firstIndex,    firstTextureIndex, wrapMode};
    const uint32_t lists[2] = {displayList, secondDisplayList};
    // The reader expects a material block after a forced flag of 1.
    const uint8_t forcedByte = forced == 1 && !forcedMaterial ? 0 : forced;
    const VRBoundingBox noBox;
    // The && chain stops at the first failed write, and the result is false.
    bool good = StreamWriteInts(out, words, 10) && StreamWriteInts(out, lists, 2) && StreamWriteByte(out, &visible) &&
                StreamWriteInt(out, &pixelSize) && StreamWriteByte(out, &twoCoordinateSets) &&
                StreamWriteByte(out, &forcedByte) && (box ? *box : noBox).Dump(out) &&
                StreamWriteInts(out, modulation, 4);
    if (good && forcedByte == 1) good = forcedMaterial->Dump(out);
    return good && StreamWriteInt(out, &frontFace) && StreamWriteByte(out, &doubleSided);
}

bool VRMeshSubset::Restore(std::istream& in) {
    VRMeshSubset read;
    int32_t words[10];
    // The list names are read only to advance the stream; the record keeps the zero names Init
    // gave it.
    uint32_t lists[2];
    VRBoundingBox readBox;
    if (!StreamReadInts(in, words, 10) || !StreamReadInts(in, lists, 2) || !StreamReadByte(in, &read.visible) ||
        !StreamReadInt(in, &read.pixelSize) || !StreamReadByte(in, &read.twoCoordinateSets) ||
        !StreamReadByte(in, &read.forced) || !readBox.Restore(in) || !StreamReadInts(in, read.modulation, 4))
        return false;
    if (read.forced == 1) {
        // The material block is read and discarded so that the stream stays aligned for the front
        // face that follows.
        VRMaterial dropped;
        if (!dropped.Restore(in)) return false;
    }
    if (!StreamReadInt(in, &read.frontFace) || !StreamReadByte(in, &read.doubleSided)) return false;
    read.materialIndex = words[0];
    read.shaderIndex = words[1];
    read.triangleCount = words[2];
    read.quadCount = words[3];
    read.textureTriangleCount = words[4];
    read.textureQuadCount = words[5];
    read.spare = words[6];
    read.firstIndex = words[7];
    read.firstTextureIndex = words[8];
    read.wrapMode = words[9];
    read.box = std::make_unique<VRBoundingBox>(readBox);
    // Cleared because no material is kept to point at; the move below then replaces every field,
    // alpha and strings included.
    read.forced = 0;
    *this = std::move(read);
    return true;
}
