// A COLLADA file as the plug-in takes it in: its bytes, once read, the up
// axis its asset block names, and whether assimp may be given it.
#pragma once

#include <cstdint>
#include <string>

struct ColladaDocument {
    std::string bytes;
    // DAE_UP_X, DAE_UP_Y or DAE_UP_Z; COLLADA's default is Y.
    int32_t upAxis = 1;
    // False for a document that assimp cannot read (its XML is broken) or
    // would not read safely: an index list (<p>, <h>) holding something
    // other than whole numbers sends it round one loop for ever,
    // allocating as it goes, and an accessor reaching past the end of its
    // array (an array without a count, for one) has it read memory that is
    // not the array's, as does a skin whose <vertex_weights> count fewer
    // vertices than its geometry has, or whose joint or weight indexes
    // reach past their sources; and a node that instances itself
    // (<instance_node>, directly or through other nodes) sends it round for
    // ever. False until scanned.
    bool readable = false;
    // The nodes of the visual scenes once every <instance_node> is followed,
    // each instance counted again (at most kCountedNodes); 0 until scanned.
    uint64_t expandedNodes = 0;
};

// Node counts stop at this.
constexpr uint64_t kCountedNodes = uint64_t{1} << 40;

// The largest document read: assimp holds the whole XML tree and the
// model's arrays at once, many times the file's size.
constexpr uint64_t kMaxColladaDocumentBytes = uint64_t{256} << 20;

// Reads the open file `fd` from its start. False when it cannot be read, is
// not a regular file, is larger than kMaxColladaDocumentBytes or its XML
// root element is not COLLADA (whatever follows the root's start tag may
// still be broken).
bool ReadColladaDocument(int fd, ColladaDocument& document);
// The same for the file at `path`.
bool ReadColladaDocument(const char* path, ColladaDocument& document);

// The same for a document whose bytes are there already.
bool ScanColladaDocument(ColladaDocument& document);
