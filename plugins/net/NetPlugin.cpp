// QemNet.so: URL transfers with libcurl (engine/NetPlugin.h).
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "engine/NetPlugin.h"
#include "platform/PluginAbi.h"

namespace {

struct Sink {
    std::FILE* file;
    QemNetStopped stopped;
    QemNetTake take;
    void* context;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    // A short count aborts the transfer.
    if (sink->stopped(sink->context) || !sink->take(sink->context, static_cast<uint64_t>(size) * count)) return 0;
    return std::fwrite(data, size, count, sink->file) * size;
}

int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const Sink* sink = static_cast<const Sink*>(user);
    return sink->stopped(sink->context) ? 1 : 0;
}

int32_t Transfer(const char* url, int32_t destination, int32_t freshCopy, int32_t localFiles,
                 QemNetStopped stopped, QemNetTake take, void* context) {
    // libcurl's global set-up is not thread-safe; done once, before the
    // first handle.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    // The engine made the file (in a folder it holds open); the stream
    // writes a descriptor of its own, which it closes.
    const int fd = fcntl(destination, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return 0;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        return 0;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        std::fclose(file);
        return 0;
    }
    Sink sink{file, stopped, take, context};
    curl_slist* headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url);
    // A redirect may never lead to a local file; a script from the web
    // (no local files) reaches web servers alone, redirects included.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, localFiles ? "http,https,ftp,file" : "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, localFiles ? "http,https,ftp" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    // A transfer slower than 1 byte per second for a minute is dead.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
    if (freshCopy) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    }
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    const bool closed = std::fclose(file) == 0;
    return result == CURLE_OK && closed && !stopped(context) ? 1 : 0;
}

const QemNetPlugin kInterface = {Transfer};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_NET_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
