/* The network plug-in (QemNet.so): transfers of URLs (http, https, ftp,
 * file) with libcurl, in a shared object the engine loads the first time a
 * name with a scheme is fetched (platform/Plugins.h). This header is the
 * plain C interface both sides compile from. */
#ifndef QEM_NET_PLUGIN_H
#define QEM_NET_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QEM_NET_PLUGIN_FILE_NAME "QemNet.so"
/* Raised whenever the struct below or a function's meaning changes. */
#define QEM_NET_PLUGIN_ABI_VERSION 4

/* Nonzero: the transfer is to end now. */
typedef int32_t (*QemNetStopped)(void* context);
/* Whether `bytes` more bytes of the body may be written (0 ends the
 * transfer as failed). */
typedef int32_t (*QemNetTake)(void* context, uint64_t bytes);

typedef struct QemNetPlugin {
    /* Fetches `url` into `destination`, the descriptor of a new empty file
     * open for writing, which the plug-in writes but does not close:
     * http, https, ftp and file when `localFiles` is nonzero, a redirect
     * never to a local file; http and https alone when it is 0, redirects
     * included; at most 10 redirects; HTTP statuses of 400 and
     * above fail; a connection must come within 30 s, and a transfer slower
     * than 1 byte a second for a minute is dead. With `freshCopy`, caches on
     * the way are asked for a new copy and no connection is reused.
     * `stopped` is asked often (at least once a second, whether or not
     * anything arrives) and `take` before every piece of the body is
     * written. 1 when the whole body arrived (and `stopped` never said so),
     * else 0. */
    int32_t (*Transfer)(const char* url, int32_t destination, int32_t freshCopy, int32_t localFiles,
                        QemNetStopped stopped, QemNetTake take, void* context);
} QemNetPlugin;

#ifdef __cplusplus
}
#endif

#endif
