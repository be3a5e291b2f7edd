/*
 * Keeps the list of sockets the script's network functions may use and moves bytes over them
 * through Ipv4Socket. Each public operation first looks its socket number up with FindSocket, so
 * it acts only on sockets entered by AddSocket; outgoing datagrams all leave through the one
 * output socket made at construction. A TCP accept runs on its own thread for each listening
 * socket. That node stays in m_pendingAccepts until AcceptTCP collects its result, or until Close
 * or the destructor ends it with EndAccept. One manager per process is made on demand, guarded by
 * a lock.
 */
#include "media/VRNetManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/Ipv4Socket.h"
#include "scene/EngineServices.h"

namespace {

// The hop limit for multicast datagrams sent from the output socket.
constexpr int kMulticastTtl = 8;
constexpr int kListenBacklog = 5;

void Warn(const char* text) { ReportWarning(text, nullptr); }

// The local address of a channel: none (or empty) is any; false when the
// text names no address.
bool LocalAddress(const char* text, uint32_t& address) {
    address = 0;  // INADDR_ANY
    // With null or empty text the || stops before Resolve, so address stays 0 and the answer is
    // true.
    return !text || !*text || Ipv4Socket::Resolve(text, address);
}

}  // namespace

// A zero or negative n leaves the buffer as it is and only reports its capacity; a result below n
// means the growth did not happen.
int32_t NetSocketNode::Reserve(int32_t n) {
    if (n > 0) buffer.Reserve(static_cast<size_t>(n));
    return Capacity();
}

// A buffer of up to kKeptCapacity (64 KB) stays for the next packet, so small packets do not
// allocate each time; after a 100 KB packet the buffer is freed.
void NetSocketNode::EndPacket() {
    expected = -1;
    received = 0;
    if (Capacity() > kKeptCapacity) buffer.Free();
}

// Unlike EndPacket, the buffer is freed whatever its size.
void NetSocketNode::DropPacket() {
    expected = -1;
    received = 0;
    buffer.Free();
}

// ---------------------------------------------------------------------------
// Life

VRNetManager::VRNetManager() {
    IncrementLiveObjects();
    // A failed output socket only warns: the manager is still built, with m_outputSocket below 0.
    m_outputSocket = Ipv4Socket::OpenUdp();
    if (m_outputSocket < 0)
        Warn("UDP Output Socket creation error");
    else
        Ipv4Socket::SetMulticastTtl(m_outputSocket, kMulticastTtl);
}

VRNetManager::~VRNetManager() {
    // The accepts first: their listening sockets must stay open until their
    // threads have left them.
    for (const std::unique_ptr<NetSocketNode>& pending : m_pendingAccepts) EndAccept(*pending);
    m_pendingAccepts.clear();
    Ipv4Socket::Close(m_outputSocket);
    for (const std::unique_ptr<NetSocketNode>& node : m_sockets) Ipv4Socket::Close(node->socket);
    m_sockets.clear();
    DecrementLiveObjects();
}

void VRNetManager::EndAccept(NetSocketNode& pending) {
    // Its listening socket is closed next either way.
    Ipv4Socket::Shutdown(pending.socket);
    // Shutdown wakes the blocked Accept so this join returns; the thread holds a raw pointer to
    // the node, which must outlive it.
    if (pending.acceptThread.joinable()) pending.acceptThread.join();
    // A connection nobody collected.
    Ipv4Socket::Close(pending.acceptedSocket.exchange(-1));
}

// ---------------------------------------------------------------------------
// The list

void VRNetManager::AddSocket(int socket, int32_t value) {
    auto node = std::make_unique<NetSocketNode>();
    node->socket = socket;
    node->value = value;
    // Newest first, so FindSocket returns the latest node when a socket number was reused before
    // its old node left.
    m_sockets.push_front(std::move(node));
}

NetSocketNode* VRNetManager::FindSocket(int socket) {
    for (const std::unique_ptr<NetSocketNode>& node : m_sockets)
        if (node->socket == socket) return node.get();
    return nullptr;
}

void VRNetManager::Close(int socket) {
    if (!FindSocket(socket)) return;
    // Pending accepts on this socket end before it closes, because their threads still use it
    // until they are joined.
    for (auto it = m_pendingAccepts.begin(); it != m_pendingAccepts.end();) {
        if ((*it)->socket != socket) {
            ++it;
            continue;
        }
        EndAccept(**it);
        it = m_pendingAccepts.erase(it);
    }
    // remove_if drops every node with this number, not only the newest one.
    m_sockets.remove_if([socket](const std::unique_ptr<NetSocketNode>& node) { return node->socket == socket; });
    Ipv4Socket::Close(socket);
}

// ---------------------------------------------------------------------------
// Datagrams

void VRNetManager::SendTo(const char* host, int32_t port, const void* data, size_t length) {
    uint32_t address = 0;
    if (!Ipv4Socket::Resolve(host, address)) return Warn("SendTo: failed to send variable");
    // The port is cut to 16 bits, so 70000 becomes 4464.
    if (Ipv4Socket::SendTo(m_outputSocket, address, static_cast<uint16_t>(port), data, length) >= 0) return;
    Warn(Ipv4Socket::LastFailureTooLarge() ? "SendTo: Variable is too large to be sent on a UDP datagram"
                                           : "SendTo: failed to send variable");
}

std::string VRNetManager::ReceiveFrom(int socket, void* buffer, size_t size, long* length) {
    uint32_t sender = 0;
    // A socket not in the list gives -1 without any system call.
    const long n = FindSocket(socket) ? Ipv4Socket::ReceiveFrom(socket, buffer, size, &sender) : -1;
    if (length) *length = n;
    return n >= 0 ? Ipv4Socket::Dotted(sender) : std::string();
}

int32_t VRNetManager::SetMulticastIP(int socket, const char* group) {
    return FindSocket(socket) ? Ipv4Socket::JoinMulticast(socket, group) : -1;
}

int VRNetManager::CreateChannel(int32_t port, const char* address, int32_t flags) {
    const int socket = Ipv4Socket::OpenUdp();
    if (socket < 0) Warn("UDP Input Socket creation error");
    uint32_t local = 0;
    // An unresolvable address and a failed bind both close the socket and answer -1, so nothing
    // half-made enters the list.
    if (!LocalAddress(address, local) || Ipv4Socket::Bind(socket, local, static_cast<uint16_t>(port)) != 0) {
        Warn("Failed to bind to UDP port");
        Ipv4Socket::Close(socket);
        return -1;
    }
    if (flags & kNetNonBlocking) Ipv4Socket::SetNonBlocking(socket);
    AddSocket(socket, flags);
    return socket;
}

// ---------------------------------------------------------------------------
// Streams

int VRNetManager::CreateChannelTCP(int32_t port, const char* address) {
    const int socket = Ipv4Socket::OpenTcp();
    if (socket < 0) Warn("TCP Input Socket creation error");
    uint32_t local = 0;
    if (!LocalAddress(address, local) ||
        Ipv4Socket::BindListening(socket, local, static_cast<uint16_t>(port)) != 0) {
        Warn("Can't bind TCP socket to the port!");
        Ipv4Socket::Close(socket);
        return -1;
    }
    AddSocket(socket, 0);
    Ipv4Socket::Listen(socket, kListenBacklog);
    return socket;
}

int VRNetManager::AcceptTCP(int socket, int32_t flags) {
    if (!FindSocket(socket)) return -1;
    // At most one pending accept per listening socket: a later poll finds this node instead of
    // starting another thread.
    auto it = std::find_if(m_pendingAccepts.begin(), m_pendingAccepts.end(),
                           [socket](const std::unique_ptr<NetSocketNode>& node) { return node->socket == socket; });
    if (it != m_pendingAccepts.end()) {
        NetSocketNode& pending = **it;
        // acceptEnded is set after acceptedSocket, so once it reads true the socket number is
        // final and the join does not wait.
        if (!pending.acceptEnded) return -1;
        pending.acceptThread.join();
        // exchange(-1) takes the socket out of the node before the node is erased.
        const int accepted = pending.acceptedSocket.exchange(-1);
        m_pendingAccepts.erase(it);
        if (accepted >= 0) {
            AddSocket(accepted, flags);
            if (flags & kNetNonBlocking) Ipv4Socket::SetNonBlocking(accepted);
            return accepted;
        }
        // The accept failed: this poll starts the next one.
    }
    auto pending = std::make_unique<NetSocketNode>();
    NetSocketNode* node = pending.get();
    node->socket = socket;
    // The unique_ptr in m_pendingAccepts keeps the node alive until the thread is joined, by a
    // later poll or by EndAccept.
    node->acceptThread = std::thread([node] {
        node->acceptedSocket = Ipv4Socket::Accept(node->socket);
        node->acceptEnded = true;
    });
    m_pendingAccepts.push_front(std::move(pending));
    // This poll answers -1 whatever the thread does; a later poll picks up its result.
    return -1;
}

int VRNetManager::ConnectTCP(const char* host, int32_t port, int32_t flags) {
    const int socket = Ipv4Socket::OpenTcp();
    if (socket < 0) Warn("TCP Output Socket creation error");
    uint32_t address = 0;
    if (!Ipv4Socket::Resolve(host, address) ||
        Ipv4Socket::Connect(socket, address, static_cast<uint16_t>(port)) != 0) {
        ReportError("ConnectTCP: Can't connect", nullptr);
        Ipv4Socket::Close(socket);
        return -1;
    }
    if (flags & kNetNonBlocking) Ipv4Socket::SetNonBlocking(socket);
    AddSocket(socket, flags);
    if (Ipv4Socket::SetNoDelay(socket) != 0) ReportError("setsockopt error", nullptr);
    Warn("setsockopt TCP_NODELAY");
    return socket;
}

void VRNetManager::SendTCP(int socket, const void* data, size_t length) {
    if (!FindSocket(socket) || Ipv4Socket::Send(socket, data, length) < 0) Warn("SendTCP: failed to send variable");
}

int32_t VRNetManager::ReceiveTCP(int socket, void* buffer, size_t size, long* length) {
    const long n = FindSocket(socket) ? Ipv4Socket::Receive(socket, buffer, size) : -1;
    if (length) *length = n;
    return 0;
}

long VRNetManager::PeekTCP(int socket, void* buffer, size_t size) {
    return FindSocket(socket) ? Ipv4Socket::Peek(socket, buffer, size) : -1;
}

bool VRNetManager::WaitReadable(int socket, int32_t milliseconds) {
    // Only an answer of exactly 1 from the wait counts as readable.
    return FindSocket(socket) && Ipv4Socket::WaitReadable(socket, milliseconds) == 1;
}

// ---------------------------------------------------------------------------
// The process's manager

namespace {

std::mutex g_managerLock;
// Atomic so NetManager can read it without the lock; creation and deletion take the lock.
std::atomic<VRNetManager*> g_manager{nullptr};

}  // namespace

VRNetManager* NetManager() {
    // This path takes no lock; CreateNetManager checks again under the lock, so two racing first
    // calls make only one manager.
    if (VRNetManager* manager = g_manager) return manager;
    CreateNetManager();
    return g_manager;
}

void CreateNetManager() {
    std::lock_guard<std::mutex> guard(g_managerLock);
    if (!g_manager) g_manager = new VRNetManager();
}

void DeleteNetManager() {
    std::lock_guard<std::mutex> guard(g_managerLock);
    // The pointer is cleared before the delete, so a later NetManager call makes a new manager.
    delete g_manager.exchange(nullptr);
}
