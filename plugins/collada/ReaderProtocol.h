// What the plug-in and its reader process (QemColladaReader, beside the
// plug-in) say to each other over the socket (SOCK_SEQPACKET: whole
// messages) that is the reader's standard input. Both ends are this
// module's build.
//
//   plug-in -> reader: one byte kReaderRequest carrying the open document's
//     descriptor (SCM_RIGHTS); the reader reads it from its start.
//   reader -> plug-in: a ScanReply, carrying when the document is COLLADA
//     and readable the reader's memory file (memfd), whose first
//     modelBytes bytes are the model's (ModelStream.h). The reader writes
//     every model into the same file, and the plug-in reads it before it
//     sends the next document. A model larger than daeLargestModelSize of
//     the document allows (counted before assimp reads the document, as far
//     as its nodes go, and again once read), or whose bytes pass
//     ReplyBudget of the document, is not sent.
//
// The reader reads one document after another until its input ends, and
// ends as soon as it does, even in the middle of a document. It
// reads each under limits on its memory and processor time; a document
// that breaks assimp, or a limit, ends the reader (its reply never comes),
// and the plug-in starts a new one for the next document.
#pragma once

#include <cstdint>

#include "meshes/formats/DaePlugin.h"

constexpr const char* kColladaReaderFileName = "QemColladaReader";

constexpr char kReaderRequest = 'D';

struct ScanReply {
    // kReplyNotCollada (no regular file of at most the largest size, or
    // not COLLADA: no model), kReplyCollada or kReplyTooLarge (no model).
    int32_t status = 0;
    // DAE_UP_X, DAE_UP_Y or DAE_UP_Z.
    int32_t upAxis = 1;
    // Whether the reply carries the model.
    int32_t readable = 0;
    uint64_t modelBytes = 0;
};
constexpr int32_t kReplyNotCollada = 0;
constexpr int32_t kReplyCollada = 1;
constexpr int32_t kReplyTooLarge = 2;

// The limits of one document of `bytes` bytes. The reader may take this
// much memory beyond the address space it has before the document (a
// generous multiple of the document: assimp keeps the whole XML tree and
// the model's arrays at once), and this many seconds of processor time
// (assimp reads tens of megabytes a second); the plug-in waits twice that.
constexpr uint64_t kReaderBaseMemory = uint64_t{1} << 30;
constexpr uint64_t kReaderMemoryPerDocumentByte = 32;
constexpr uint64_t kReaderBaseSeconds = 10;
constexpr uint64_t kReaderBytesPerExtraSecond = uint64_t{1} << 20;

inline uint64_t ReaderSeconds(uint64_t bytes) {
    return kReaderBaseSeconds + bytes / kReaderBytesPerExtraSecond;
}
// The memory the reader may take for a document of `bytes` bytes: no model
// it sends can be larger.
inline uint64_t ReaderMemory(uint64_t bytes) {
    return kReaderBaseMemory + kReaderMemoryPerDocumentByte * bytes;
}

// What one reply may cost the plug-in, for a document of `bytes` bytes: the
// model's bytes may take this much, and the model made of them as much
// again. The plug-in trusts no count of the reply: the bytes the reply
// declares are checked against it before they are read, and each count of
// the model against what is left of it (at the memory an element takes)
// before anything is made for it. A model within daeLargestModelSize takes
// far less: a triangle or a sixteenth of a node is one unit of that size,
// and a triangle of a geometry takes about 100 bytes in memory once,
// whatever the number of nodes that show it.
constexpr uint64_t kReplyBytesPerModelUnit = 64;
inline uint64_t ReplyBudget(uint64_t bytes) {
    return kReplyBytesPerModelUnit * daeLargestModelSize(bytes);
}
