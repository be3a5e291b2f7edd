/* The streaming plug-in (QemStream.so): the VP8 encoder (libvpx) and the
 * connection to the streaming server (ENet) of frame streaming, in a shared
 * object the engine loads the first time streaming starts
 * (platform/Plugins.h). This header is the plain C interface both sides
 * compile from. A failure the functions meet is written as one line on
 * standard error, as their callers describe. */
#ifndef QEM_STREAM_PLUGIN_H
#define QEM_STREAM_PLUGIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_STREAM_PLUGIN_FILE_NAME "QemStream.so"
/* Raised whenever a struct below or a function's meaning changes. */
#define QEM_STREAM_PLUGIN_ABI_VERSION 1

/* What QemStreamPlugin::Receive answers. */
#define QEM_PEER_NOTHING 0
#define QEM_PEER_MESSAGE 1
#define QEM_PEER_ACCEPTED 2
#define QEM_PEER_LOST 3

typedef struct QemPeerMessage {
    /* The bytes of a QEM_PEER_MESSAGE, valid until ReleaseMessage. */
    const uint8_t* data;
    size_t length;
    /* The plug-in's record of the message (null for connection events). */
    void* message;
    /* The sender: IPv4 address (network byte order), port, peer slot. */
    uint32_t host;
    uint16_t port;
    uint16_t index;
} QemPeerMessage;

typedef struct QemStreamPlugin {
    /* A real-time VP8 encoder of width x height YV12 pictures (rows
     * packed) at `bitrate` kbit/s on `threads` threads, error resilient,
     * without look-ahead, with a key frame at least every `keyDistance`
     * frames; null when libvpx refuses. */
    void* (*CreateEncoder)(int32_t width, int32_t height, int32_t threads, int32_t bitrate, int32_t keyDistance);
    void (*DestroyEncoder)(void* encoder);
    /* The picture's Y, U and V planes and their strides. */
    void (*Planes)(void* encoder, uint8_t* planes[3], int32_t strides[3]);
    /* Encodes the picture at the presentation time (duration 1, real-time
     * deadline): 1, or 0 when it fails (a line the first time of a run of
     * failures). */
    int32_t (*Encode)(void* encoder, int64_t pts);
    /* The next frame of the last encode (other packets are skipped): 1, or
     * 0 when there are no more. The bytes live until the next encode. */
    int32_t (*NextFrame)(void* encoder, const uint8_t** data, size_t* size);

    /* An ENet client host with one peer slot and one channel; null when
     * ENet cannot make one. */
    void* (*CreatePeer)(void);
    /* Destroys the host, and with it any connection. */
    void (*DestroyPeer)(void* peer);
    /* Starts connecting to host:port: 1, or 0 when the address does not
     * resolve or the slot is taken. An attempt not accepted within
     * attemptMs is dropped. */
    int32_t (*Connect)(void* peer, const char* host, uint16_t port, uint32_t attemptMs);
    /* Whether a connection stands or an attempt is under way. */
    int32_t (*Busy)(void* peer);
    int32_t (*Connected)(void* peer);
    /* Pings every connection every intervalMs from now on (0: no pings). */
    void (*SetPing)(void* peer, uint32_t intervalMs);
    /* The next event or message, without waiting. */
    int32_t (*Receive)(void* peer, QemPeerMessage* out);
    void (*ReleaseMessage)(void* message);
    /* Sends the bytes unreliably (sequenced, in fragments when large) on
     * channel 0 to the connected server: 1, or 0. */
    int32_t (*Send)(void* peer, const uint8_t* data, size_t length);
    /* The connection's counters as lines of text into `text` (NUL-ended,
     * at most `size` bytes); "" without a connection. */
    void (*Statistics)(void* peer, char* text, size_t size);
} QemStreamPlugin;

#ifdef __cplusplus
}
#endif

#endif
