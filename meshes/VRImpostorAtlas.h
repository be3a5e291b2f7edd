// Small on-screen views of scene nodes, captured one per frame into tiles of
// one texture, with what a later draw of the node as a textured quad would
// need: where the tile lies, how the mesh box projected, the direction from
// the camera and the quad's corners in object space.
//
// Nodes wait in a queue; each frame start takes one, draws it, and captures
// it when its level-of-detail mesh lies wholly inside the view volume and
// covers at most 32 pixels from its centre. Entries are kept in a ring of
// 256; the tile cursor (16 x 16 tiles of 64 pixels) is shared by every
// atlas. The scene calls CaptureImpostor at every frame start: it captures
// only once an atlas has been installed in g_impostorAtlas, which nothing
// in the engine does by itself.
#pragma once

#include <cstdint>
#include <deque>

class VRObj;
class VRObjLodMesh;
struct VRTexture;

struct VRImpostorEntry {
    VRObj* object = nullptr;
    VRObjLodMesh* mesh = nullptr;  // the node's level of detail when captured
    uint16_t directionCode = 0;    // EncodeDirection16 of the camera-to-node vector
    int16_t value = -1;
    uint8_t column = 0, row = 0;   // the tile
    // Window position of the last corner projected, (min x, min y, min z).
    int16_t windowX = 0, windowY = 0;
    float distanceSquared = 0.0f;  // from the camera to the node
    // Half the captured size, in units of 32 pixels.
    float halfWidth = 0.0f, halfHeight = 0.0f;
    // Window positions of the box corners relative to the tile's lower-left
    // pixel, in units of 64 pixels, in the order of kImpostorCorners.
    float cornerX[8] = {}, cornerY[8] = {};
    float direction[3] = {};  // unit vector from the camera to the node
    // The quad in object space: -r (R + U), r (R - U), r (R + U), r (U - R),
    // with r the mesh radius and R, U the eye's right and up axes.
    float quad[12] = {};
};

// The tile the next capture of any atlas goes to.
struct VRImpostorTileCursor {
    int32_t column = 0;
    int32_t row = 0;
};
VRImpostorTileCursor& ImpostorTileCursor();

class VRImpostorAtlas {
public:
    static constexpr int32_t kEntries = 256;
    static constexpr int32_t kTiles = 16;      // per side
    static constexpr int32_t kTileSize = 64;   // pixels
    static constexpr int32_t kAtlasSize = kTiles * kTileSize;

    // Makes the atlas texture: needs the GL context current.
    VRImpostorAtlas();
    // The queue and the texture go (the context must be current).
    ~VRImpostorAtlas();
    VRImpostorAtlas(const VRImpostorAtlas&) = delete;
    VRImpostorAtlas& operator=(const VRImpostorAtlas&) = delete;

    // Adds the node at the queue's end.
    void Queue(VRObj* object, int32_t value);
    // Takes the queue's first node, draws it and captures it when it fits
    // (see the top of this file). An empty queue does nothing, GL included.
    void CaptureNext();
    // Takes every queued node that is `object` out of the queue and clears
    // the entries that name it.
    void Forget(const VRObj* object);

    int32_t QueueCount() const { return static_cast<int32_t>(m_queue.size()); }
    VRTexture* Texture() const { return m_texture; }
    const VRImpostorEntry& Entry(int32_t i) const { return m_entries[i]; }
    int32_t WritePosition() const { return m_writePosition; }

private:
    struct QueuedNode {
        VRObj* object;
        int32_t value;
    };

    // What follows a draw wholly inside the view volume, the node's matrix
    // still pushed: the tile copy and the entry, when the node's
    // level-of-detail mesh is small enough.
    void Capture(VRObj* object);

    std::deque<QueuedNode> m_queue;
    VRTexture* m_texture = nullptr;
    VRImpostorEntry m_entries[kEntries];
    int32_t m_writePosition = 0;
    VRObj* m_drawing = nullptr;  // the node CaptureNext is drawing
};

// The installed atlas, or null (as it starts).
extern VRImpostorAtlas* g_impostorAtlas;

// The scene's frame-start hook: the installed atlas's CaptureNext.
void CaptureImpostor();
// The hook of a node's end: every atlas forgets the node.
void ForgetImpostorNode(const VRObj* object);
