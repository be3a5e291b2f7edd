/*
 * Runs a loopback HTTP server: an accept loop on a background thread gives each connection a
 * thread of its own, which reads the request head, records it, copies the path's route and answers
 * it as a plain, redirected, held, trickled or endless reply. Routes and recorded heads sit in
 * maps under m_mutex. m_hit is notified when a head is recorded and when Release or Stop changes
 * state, so this one condition variable wakes waiting tests, held replies and trickles alike. The
 * destructor calls Stop, and a second Stop does nothing because the accept thread is no longer
 * joinable.
 */
#include "support/HttpTestServer.h"

#include <atomic>
#include <list>

#include "platform/Socket.h"

namespace qemtest {

namespace {

// The reason phrase is only real for 200, 404 and 302; any other status gets "Status". The default
// Content-Type is added unless `headers` has a line beginning exactly "Content-Type:"
// (case-sensitive), either first or after a CRLF.
std::string ResponseHead(int status, size_t length, const std::string& location = "",
                         const std::string& headers = "") {
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 302 ? "Found" : "Status";
    const bool typed = headers.rfind("Content-Type:", 0) == 0 || headers.find("\r\nContent-Type:") != std::string::npos;
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " + std::to_string(length) +
           (location.empty() ? "" : "\r\nLocation: " + location) + "\r\n" + headers +
           (typed ? "" : "Content-Type: application/octet-stream\r\n") + "Connection: close\r\n\r\n";
}

}  // namespace

// Each connection is answered on a thread of its own; Stop shuts every
// socket down, which ends their waits, and joins the threads.
struct HttpTestServer::Impl {
    Socket listener = Socket::Listen(0);
    std::atomic<bool> stopping{false};
    bool released = false;  // under the server's mutex
    std::mutex connectionsLock;
    // A std::list, so the Socket* each connection thread keeps stays valid while later connections
    // are pushed back.
    std::list<Socket> sockets;
    std::vector<std::thread> threads;
};

HttpTestServer::HttpTestServer() : m_impl(std::make_unique<Impl>()) {
    // Listen(0) takes any free port; the port is read back here, before the accept thread starts.
    m_port = m_impl->listener.LocalPort();
    m_thread = std::thread([this] { Run(); });
}

HttpTestServer::~HttpTestServer() { Stop(); }

void HttpTestServer::Run() {
    while (!m_impl->stopping) {
        Socket client = m_impl->listener.Accept();
        // Once Stop shuts the listener down, Accept returns an invalid socket and the loop ends.
        if (!client.Valid()) return;
        std::lock_guard<std::mutex> guard(m_impl->connectionsLock);
        // Checked again under connectionsLock so that a connection accepted while Stop begins gets
        // no thread.
        if (m_impl->stopping) return;
        m_impl->sockets.push_back(std::move(client));
        Socket* socket = &m_impl->sockets.back();
        m_impl->threads.emplace_back([this, socket] {
            std::string head;
            char buffer[4096];
            // A client that closes before the blank line ends its thread with no answer and no
            // record; any bytes after the head are dropped.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const size_t n = socket->ReadSome(buffer, sizeof buffer);
                if (n == 0) return;
                head.append(buffer, n);
            }
            head.erase(head.find("\r\n\r\n") + 4);
            const size_t sp1 = head.find(' ');
            const size_t sp2 = head.find(' ', sp1 + 1);
            // The path is the request target between the first two spaces, query included; a
            // malformed request line gives "", which is recorded and answered 404 unless "" is
            // routed.
            const std::string path =
                sp1 == std::string::npos || sp2 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
            // Recorded before the answer is sent, so Hits and WaitForHits count unknown paths too
            // and can see a request still in progress.
            Record(path, head);
            Route route;
            // Lookup copies the route under the lock, so a later Serve or Release does not change
            // an answer already under way.
            if (!Lookup(path, route)) {
                route.body = "not found";
                route.status = 404;
            }
            if (route.endless) {
                std::string out = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Connection: close\r\n\r\n";
                const std::string chunk(65536, 'x');
                while (!m_impl->stopping && socket->WriteAll(out)) out = chunk;
                socket->Shutdown();
                return;
            }
            const std::string out = ResponseHead(route.status, route.body.size(), route.location, route.headers);
            if (route.bytesPerSecond > 0) {
                // One byte per pause: 4 bytes a second gives 1000000 / 4 = 250000 microseconds
                // between bytes.
                const auto pause = std::chrono::microseconds(1000000 / route.bytesPerSecond);
                bool sent = socket->WriteAll(out);
                for (size_t i = 0; sent && i < route.body.size() && !m_impl->stopping; ++i) {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    // The predicate only turns true when stopping, so Stop's notify ends the
                    // trickle at once, while notifications from Record or Release just resume the
                    // wait.
                    if (m_hit.wait_for(lock, pause, [this] { return m_impl->stopping.load(); })) break;
                    lock.unlock();
                    sent = socket->WriteAll(route.body.substr(i, 1));
                }
            } else if (route.held) {
                // Integer half: a 5-byte body sends 2 bytes now, while the head already claims all
                // 5.
                const size_t half = route.body.size() / 2;
                if (!socket->WriteAll(out + route.body.substr(0, half))) return;
                std::unique_lock<std::mutex> lock(m_mutex);
                // Waits for Release's flag or for Stop; Hold clears the flag again, so a Hold
                // after Release makes new requests wait.
                m_hit.wait(lock, [this] { return m_impl->released || m_impl->stopping; });
                if (m_impl->stopping) return;
                lock.unlock();
                // With cut the remaining bytes are never sent and the shutdown below leaves the
                // body short of its Content-Length.
                if (!route.cut) socket->WriteAll(route.body.substr(half));
            } else {
                socket->WriteAll(out + route.body);
            }
            socket->Shutdown();
        });
    }
}

void HttpTestServer::Stop() {
    if (!m_thread.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Set under m_mutex so a waiter that has just checked its predicate cannot miss the notify
        // that follows.
        m_impl->stopping = true;
    }
    m_hit.notify_all();
    m_impl->listener.Shutdown();
    m_thread.join();
    {
        // Clients see the end at once, and waiting readers wake.
        std::lock_guard<std::mutex> guard(m_impl->connectionsLock);
        for (Socket& socket : m_impl->sockets) socket.Shutdown();
    }
    // Joined before the sockets are cleared, since each thread still uses its Socket*.
    for (std::thread& thread : m_impl->threads) thread.join();
    m_impl->threads.clear();
    m_impl->sockets.clear();
    m_impl->listener.Close();
}

void HttpTestServer::Serve(const std::string& path, std::string body, int status, std::string headers) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Route route;
    route.body = std::move(body);
    route.status = status;
    route.headers = std::move(headers);
    // Replaces whatever route, of any kind, the path had before.
    m_routes[path] = route;
}

void HttpTestServer::Hold(const std::string& path, std::string body, bool cut) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Route route;
    route.body = std::move(body);
    route.held = true;
    route.cut = cut;
    m_routes[path] = route;
    m_impl->released = false;
}

void HttpTestServer::Endless(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Route route;
    route.endless = true;
    m_routes[path] = route;
}

void HttpTestServer::Redirect(const std::string& path, const std::string& location) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Route route;
    route.status = 302;
    route.location = location;
    m_routes[path] = route;
}

void HttpTestServer::Trickle(const std::string& path, std::string body, int bytesPerSecond) {
    std::lock_guard<std::mutex> guard(m_mutex);
    Route route;
    route.body = std::move(body);
    route.bytesPerSecond = bytesPerSecond;
    m_routes[path] = route;
}

void HttpTestServer::Release() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Clearing held on every route makes later requests for held paths answer in full at once.
        for (auto& entry : m_routes) entry.second.held = false;
        m_impl->released = true;
    }
    m_hit.notify_all();
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpTestServer::Record(const std::string& path, const std::string& head) {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_heads[path].push_back(head);
    }
    m_hit.notify_all();
}

bool HttpTestServer::Lookup(const std::string& path, Route& route) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_routes.find(path);
    if (it == m_routes.end()) return false;
    route = it->second;
    return true;
}

int HttpTestServer::Hits(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_heads.find(path);
    return it == m_heads.end() ? 0 : static_cast<int>(it->second.size());
}

std::vector<std::string> HttpTestServer::RequestHeads(const std::string& path) const {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_heads.find(path);
    return it == m_heads.end() ? std::vector<std::string>{} : it->second;
}

// Paths come out in the map's sorted order, including paths that had no route.
std::string HttpTestServer::Paths() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string paths;
    for (const auto& entry : m_heads) paths += entry.first + "\n";
    return paths;
}

// Returns false on timeout. The path must have been requested at least once, even when count is 0
// or less.
bool HttpTestServer::WaitForHits(const std::string& path, int count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_hit.wait_for(lock, timeout, [&] {
        auto it = m_heads.find(path);
        return it != m_heads.end() && static_cast<int>(it->second.size()) >= count;
    });
}

}  // namespace qemtest
