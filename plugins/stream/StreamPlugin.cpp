// QemStream.so: frame streaming's VP8 encoder and its connection to the
// streaming server (Streamer/StreamPlugin.h).
#include <enet/enet.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <vpx/vpx_image.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "Streamer/Raknet/StreamPlugin.h"
#include "platform/PluginAbi.h"

namespace {

// --- The encoder --------------------------------------------------------------------

struct Encoder {
    // The YV12 picture the caller fills through Planes before each Encode; it is allocated once,
    // in CreateEncoder, at the stream's width and height, and reused for every frame.
    vpx_image_t image;
    vpx_codec_enc_cfg_t config;
    vpx_codec_ctx_t codec;
    // The position in the codec's output packets: Encode resets it, so that NextFrame walks only
    // the packets of the latest encode.
    vpx_codec_iter_t iterator = nullptr;
    // Each flag records what has been made, so the destructor frees only that; failing is set
    // while encodes keep failing, so only the first of a run is logged.
    bool imageReady = false;
    bool ready = false;
    bool failing = false;

    Encoder() {
        // A refused initialisation may leave the context as it was: zero, so
        // that its error reads as none rather than as garbage.
        std::memset(&image, 0, sizeof image);
        std::memset(&config, 0, sizeof config);
        std::memset(&codec, 0, sizeof codec);
    }
    // Frees only the parts that were made, which lets CreateEncoder delete a half-built Encoder at
    // any step that fails.
    ~Encoder() {
        if (ready) vpx_codec_destroy(&codec);
        if (imageReady) vpx_img_free(&image);
    }
};

void LogFailure(const char* what, vpx_codec_ctx_t* codec) {
    // A null codec means the failure was an allocation, with no context to ask for its error text.
    std::fprintf(stderr, "Streamer: %s failed: %s\n", what, codec ? vpx_codec_error(codec) : "no memory");
}

// Builds the encoder in order (picture, default settings, the caller's overrides, codec), deleting
// it and returning null at the first step that fails.
void* CreateEncoder(int32_t width, int32_t height, int32_t threads, int32_t bitrate, int32_t keyDistance) {
    Encoder* e = new (std::nothrow) Encoder();
    if (!e) return nullptr;
    // Alignment 0: rows packed.
    e->imageReady = vpx_img_alloc(&e->image, VPX_IMG_FMT_YV12, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0) != nullptr;
    if (!e->imageReady) {
        LogFailure("the VP8 picture", nullptr);
        delete e;
        return nullptr;
    }
    const vpx_codec_err_t result = vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &e->config, 0);
    if (result != VPX_CODEC_OK) {
        std::fprintf(stderr, "Streamer: the VP8 encoder's settings failed: %s\n", vpx_codec_err_to_string(result));
        delete e;
        return nullptr;
    }
    e->config.g_threads = static_cast<unsigned>(threads);
    e->config.g_w = static_cast<unsigned>(width);
    e->config.g_h = static_cast<unsigned>(height);
    // With no frames of lag, each encode gives its compressed frame back at once rather than
    // holding frames to look ahead.
    e->config.g_error_resilient = 1;
    e->config.g_lag_in_frames = 0;
    e->config.rc_target_bitrate = static_cast<unsigned>(bitrate);
    e->config.kf_max_dist = static_cast<unsigned>(keyDistance);
    // The macro passes the ABI version of the headers built against.
    if (vpx_codec_enc_init(&e->codec, vpx_codec_vp8_cx(), &e->config, 0) != VPX_CODEC_OK) {
        LogFailure("the VP8 encoder", &e->codec);
        delete e;
        return nullptr;
    }
    e->ready = true;
    return e;
}

void DestroyEncoder(void* encoder) { delete static_cast<Encoder*>(encoder); }

// Hands out the planes as Y, U, V by name, whatever their order in memory; in YV12 each chroma
// plane is half the picture each way, so a 640 x 480 picture has 320 x 240 chroma planes.
void Planes(void* encoder, uint8_t* planes[3], int32_t strides[3]) {
    vpx_image_t& image = static_cast<Encoder*>(encoder)->image;
    const int order[3] = {VPX_PLANE_Y, VPX_PLANE_U, VPX_PLANE_V};
    for (int i = 0; i < 3; ++i) {
        planes[i] = image.planes[order[i]];
        strides[i] = image.stride[order[i]];
    }
}

int32_t Encode(void* encoder, int64_t pts) {
    Encoder* e = static_cast<Encoder*>(encoder);
    e->iterator = nullptr;
    // Each frame lasts one unit of the timebase, with no flags and the real-time deadline.
    if (vpx_codec_encode(&e->codec, &e->image, pts, 1, 0, VPX_DL_REALTIME) != VPX_CODEC_OK) {
        if (!e->failing) LogFailure("VP8 encoding", &e->codec);
        e->failing = true;
        return 0;
    }
    e->failing = false;
    return 1;
}

// Returns the next compressed frame of the latest encode and skips other kinds of packet; data
// points into the codec's own buffer, not a copy.
int32_t NextFrame(void* encoder, const uint8_t** data, size_t* size) {
    Encoder* e = static_cast<Encoder*>(encoder);
    while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(&e->codec, &e->iterator)) {
        if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
        *data = static_cast<const uint8_t*>(packet->data.frame.buf);
        *size = packet->data.frame.sz;
        return 1;
    }
    return 0;
}

// --- The connection -----------------------------------------------------------------

uint32_t NowMs() {
    using namespace std::chrono;
    // Wraps every 2^32 milliseconds; ExpireAttempt subtracts in unsigned arithmetic, so a start of
    // 0xFFFFFF00 and a now of 0x100 still give 512 ms elapsed.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool InitialiseEnet() {
    static std::once_flag once;
    static bool ready = false;
    // A failed initialisation is remembered, so every later CreatePeer fails as well.
    std::call_once(once, [] { ready = enet_initialize() == 0; });
    return ready;
}

struct Peer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;  // the slot's peer once connecting
    bool connected = false;    // the slot's peer was accepted
    uint32_t attemptStart = 0;
    uint32_t attemptMs = 0;
    // Zero leaves ENet's own ping interval alone.
    uint32_t pingMs = 0;
};

void SenderOf(const ENetPeer* peer, QemPeerMessage* out) {
    out->host = peer->address.host;
    out->port = peer->address.port;
    // The peer's slot in its host's array; the host is made with one slot, so this is always 0.
    out->index = static_cast<uint16_t>(peer - peer->host->peers);
}

void* CreatePeer() {
    if (!InitialiseEnet()) return nullptr;
    // The streaming server is on this machine: the socket listens on the
    // loopback address alone (any free port), never on every address.
    ENetAddress local{};
    local.host = ENET_HOST_TO_NET_32(0x7F000001u);
    local.port = ENET_PORT_ANY;
    // One peer, one channel, and no limit on incoming or outgoing bandwidth.
    ENetHost* host = enet_host_create(&local, 1, 1, 0, 0);
    if (!host) return nullptr;
    Peer* p = new (std::nothrow) Peer();
    if (!p) {
        enet_host_destroy(host);
        return nullptr;
    }
    p->host = host;
    return p;
}

void DestroyPeer(void* peer) {
    Peer* p = static_cast<Peer*>(peer);
    if (!p) return;
    enet_host_destroy(p->host);
    delete p;
}

// Drops an attempt that has run out of time.
void ExpireAttempt(Peer* p) {
    if (!p->peer) return;
    // ENet has already dropped this peer, which frees the slot for a new attempt.
    if (p->peer->state == ENET_PEER_STATE_DISCONNECTED) {
        p->peer = nullptr;
        p->connected = false;
    } else if (!p->connected && p->peer->state != ENET_PEER_STATE_CONNECTED && NowMs() - p->attemptStart >= p->attemptMs) {
        enet_peer_reset(p->peer);
        p->peer = nullptr;
    }
}

int32_t Busy(void* peer) {
    Peer* p = static_cast<Peer*>(peer);
    // Stale attempts are expired first, so an attempt that timed out never keeps Connect waiting.
    ExpireAttempt(p);
    return p->peer != nullptr;
}

int32_t Connect(void* peer, const char* host, uint16_t port, uint32_t attemptMs) {
    Peer* p = static_cast<Peer*>(peer);
    if (Busy(p)) return 0;
    ENetAddress address;
    // The host name may be looked up before the call returns.
    if (enet_address_set_host(&address, host) != 0) return 0;
    address.port = port;
    p->peer = enet_host_connect(p->host, &address, 1, 0);
    if (!p->peer) return 0;
    p->attemptStart = NowMs();
    p->attemptMs = attemptMs;
    p->connected = false;
    return 1;
}

int32_t Connected(void* peer) {
    const Peer* p = static_cast<const Peer*>(peer);
    // Both the accept event and ENet's own state are required: ENet can report a peer as connected
    // before Receive has seen that event.
    return p->peer && p->connected && p->peer->state == ENET_PEER_STATE_CONNECTED;
}

void SetPing(void* peer, uint32_t intervalMs) {
    Peer* p = static_cast<Peer*>(peer);
    p->pingMs = intervalMs;
    // The interval is stored as well, so that a peer accepted later gets it on its accept event.
    if (p->peer && p->pingMs) enet_peer_ping_interval(p->peer, p->pingMs);
}

int32_t Receive(void* peer, QemPeerMessage* out) {
    Peer* p = static_cast<Peer*>(peer);
    *out = QemPeerMessage{};
    ExpireAttempt(p);
    ENetEvent event;
    // A failed receive (-1) is a datagram lost, not the end of the host.
    if (enet_host_service(p->host, &event, 0) <= 0) return QEM_PEER_NOTHING;
    switch (event.type) {
    case ENET_EVENT_TYPE_CONNECT:
        // Events for any peer other than the current attempt are ignored.
        if (event.peer != p->peer) return QEM_PEER_NOTHING;
        p->connected = true;
        if (p->pingMs) enet_peer_ping_interval(p->peer, p->pingMs);
        // A frame is never dropped at this end because the round trip
        // varied; what the network loses, the receiver's decoder copes with.
        enet_peer_throttle_configure(p->peer, ENET_PEER_PACKET_THROTTLE_INTERVAL,
                                     ENET_PEER_PACKET_THROTTLE_ACCELERATION, 0);
        SenderOf(event.peer, out);
        return QEM_PEER_ACCEPTED;
    case ENET_EVENT_TYPE_DISCONNECT: {
        if (event.peer != p->peer) return QEM_PEER_NOTHING;
        // An attempt that ENet gave up on was never a connection.
        const bool wasConnected = p->connected;
        p->peer = nullptr;
        p->connected = false;
        if (!wasConnected) return QEM_PEER_NOTHING;
        SenderOf(event.peer, out);
        return QEM_PEER_LOST;
    }
    case ENET_EVENT_TYPE_RECEIVE:
        // The packet stays the caller's until it is handed to ReleaseMessage.
        out->message = event.packet;
        out->data = event.packet->data;
        out->length = event.packet->dataLength;
        SenderOf(event.peer, out);
        return QEM_PEER_MESSAGE;
    default:
        return QEM_PEER_NOTHING;
    }
}

void ReleaseMessage(void* message) {
    if (message) enet_packet_destroy(static_cast<ENetPacket*>(message));
}

int32_t Send(void* peer, const uint8_t* data, size_t length) {
    Peer* p = static_cast<Peer*>(peer);
    if (!Connected(p)) return 0;
    // Packets too large for one datagram are sent as unreliable fragments rather than reliable
    // ones.
    ENetPacket* packet = enet_packet_create(data, length, ENET_PACKET_FLAG_UNRELIABLE_FRAGMENT);
    if (!packet) return 0;
    if (enet_peer_send(p->peer, 0, packet) < 0) {
        // ENet takes the packet only when it queues it; an unqueued packet has no references and
        // is freed here.
        if (packet->referenceCount == 0) enet_packet_destroy(packet);
        return 0;
    }
    // Flushing sends the frame now rather than at the next service of the host.
    enet_host_flush(p->host);
    return 1;
}

void Statistics(void* peer, char* text, size_t size) {
    Peer* p = static_cast<Peer*>(peer);
    if (!size) return;
    // An unconnected peer yields an empty string.
    text[0] = '\0';
    if (!Connected(p)) return;
    std::snprintf(text, size,
                  "Round trip time: %u ms (variance %u ms)\n"
                  "Packet loss: %.2f%%\n"
                  "Packet throttle: %u / %u\n"
                  "Bytes sent: %u\nBytes received: %u\n"
                  "Datagrams sent: %u\nDatagrams received: %u\n",
                  p->peer->roundTripTime, p->peer->roundTripTimeVariance,
                  100.0 * p->peer->packetLoss / ENET_PEER_PACKET_LOSS_SCALE, p->peer->packetThrottle,
                  static_cast<unsigned>(ENET_PEER_PACKET_THROTTLE_SCALE), p->host->totalSentData,
                  p->host->totalReceivedData, p->host->totalSentPackets, p->host->totalReceivedPackets);
}

// Positional: the order must match the member order of QemStreamPlugin.
const QemStreamPlugin kInterface = {CreateEncoder, DestroyEncoder, Planes,   Encode, NextFrame,      CreatePeer,
                                    DestroyPeer,   Connect,        Busy,     Connected, SetPing,     Receive,
                                    ReleaseMessage, Send,          Statistics};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_STREAM_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
