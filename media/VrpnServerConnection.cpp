/*
 * Runs a VRPN server's side of the connection without blocking. Each Mainloop first retries
 * listening when needed, then takes every waiting TCP client and every UDP call-back request. It
 * then serves each client in turn and drops any that Serve refuses. A client comes either from the
 * listener or from a non-blocking connect started for a call-back datagram. Both paths pass
 * HasRoom before Add, so the kMaxClients cap and the per-address share apply to each. Devices of
 * this side publish through Send, which writes to every greeted client and hands the same message
 * to the local listeners.
 */
#include "media/VrpnServerConnection.h"

#include <algorithm>
#include <cstring>

#include "platform/Ipv4Socket.h"
#include "scene/EngineServices.h"

namespace {

constexpr std::chrono::seconds kListenRetry(1);
constexpr int kBacklog = 16;

// A decimal number of at most `digits` digits at `at`, moved past.
bool Number(const char*& at, const char* end, int digits, long& value) {
    const char* start = at;
    value = 0;
    while (at < end && *at >= '0' && *at <= '9' && at - start < digits) value = value * 10 + (*at++ - '0');
    return at > start;
}

}  // namespace

bool VrpnReadCallBackRequest(const uint8_t* data, size_t size, uint32_t& address, uint16_t& port) {
    const char* at = reinterpret_cast<const char*>(data);
    // strnlen stops at the first zero byte or at size, so the terminating zero is not part of the
    // text.
    const char* end = at + ::strnlen(at, size);
    uint8_t parts[4];
    for (int i = 0; i < 4; ++i) {
        long part;
        if (!Number(at, end, 3, part) || part > 255) return false;
        parts[i] = static_cast<uint8_t>(part);
        if (i < 3 && (at == end || *at++ != '.')) return false;
    }
    long number;
    if (at == end || *at++ != ' ' || !Number(at, end, 5, number) || at != end || number < 1 || number > 65535)
        return false;
    std::memcpy(&address, parts, sizeof address);  // network order: the bytes as written
    port = static_cast<uint16_t>(number);
    return true;
}

VrpnServerConnection::VrpnServerConnection(uint16_t port, const Limits& limits) : m_port(port), m_limits(limits) {
    Listen();
}

VrpnServerConnection::~VrpnServerConnection() {
    Ipv4Socket::Close(m_listener);
    Ipv4Socket::Close(m_datagrams);
}

void VrpnServerConnection::Listen() {
    // Once both sockets are open there is nothing to do. Otherwise it tries at most once per
    // kListenRetry; the default m_lastListen means no attempt yet, so the constructor's call
    // always tries.
    if (m_listener >= 0 && m_datagrams >= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (m_lastListen != std::chrono::steady_clock::time_point() && now - m_lastListen < kListenRetry) return;
    m_lastListen = now;
    if (m_listener < 0) {
        const int socket = Ipv4Socket::OpenTcp();
        if (socket >= 0 && Ipv4Socket::SetNonBlocking(socket) == 0 &&
            Ipv4Socket::BindListening(socket, 0, m_port) == 0 && Ipv4Socket::Listen(socket, kBacklog) == 0) {
            m_listener = socket;
            // LocalPort gives the real port when m_port is 0, and the UDP socket below binds that
            // same number.
            m_boundPort = Ipv4Socket::LocalPort(socket);
        } else {
            Ipv4Socket::Close(socket);
            // The warning is given once; later retries fail quietly.
            if (!m_warned) ReportWarning("VRPN server: cannot listen on TCP port", std::to_string(m_port).c_str());
            m_warned = true;
            return;
        }
    }
    // Call-back requests come to the same port number over UDP; without
    // them clients that connect themselves are still served.
    const int socket = Ipv4Socket::OpenUdp();
    // With the listener open but no UDP socket, the next Listen past the retry interval tries the
    // UDP bind again.
    if (socket >= 0 && Ipv4Socket::SetNonBlocking(socket) == 0 && Ipv4Socket::Bind(socket, 0, m_boundPort) == 0)
        m_datagrams = socket;
    else
        Ipv4Socket::Close(socket);
}

bool VrpnServerConnection::HasRoom(uint32_t address) const {
    // With the defaults there are 64 places overall and 16 per address, so a 17th client of one
    // address is refused even with 40 places free.
    if (m_clients.size() >= kMaxClients) return false;
    const size_t held = static_cast<size_t>(std::count_if(
        m_clients.begin(), m_clients.end(), [&](const std::unique_ptr<Client>& c) { return c->address == address; }));
    return held < m_limits.perAddress;
}

void VrpnServerConnection::Add(int socket, bool connecting, uint32_t address) {
    m_clients.emplace_back(new Client{std::unique_ptr<VrpnEndpoint>(new VrpnEndpoint(socket)), connecting, address,
                                      std::chrono::steady_clock::now()});
}

void VrpnServerConnection::AcceptClients() {
    for (;;) {
        uint32_t address = 0;
        // Loops until AcceptWaiting answers below 0, taking every waiting connection in one
        // Mainloop; a refused one is closed at once.
        const int socket = Ipv4Socket::AcceptWaiting(m_listener, &address);
        if (socket < 0) return;
        if (!HasRoom(address)) {
            Ipv4Socket::Close(socket);
            continue;
        }
        Ipv4Socket::SetNoDelay(socket);
        Add(socket, false, address);
    }
}

void VrpnServerConnection::TakeCallBackRequests() {
    uint8_t datagram[256];
    long n;
    // Datagrams longer than 256 bytes are read only up to the buffer's size; every request passes
    // HasRoom before a socket is made.
    while ((n = Ipv4Socket::ReceiveFrom(m_datagrams, datagram, sizeof datagram, nullptr)) >= 0) {
        uint32_t address;
        uint16_t port;
        if (!VrpnReadCallBackRequest(datagram, static_cast<size_t>(n), address, port) || !HasRoom(address)) continue;
        const int socket = Ipv4Socket::OpenTcp();
        if (socket < 0) continue;
        int started = -1;
        if (Ipv4Socket::SetNonBlocking(socket) == 0) {
            Ipv4Socket::SetNoDelay(socket);
            started = Ipv4Socket::StartConnect(socket, address, port);
        }
        // A StartConnect answer of 1 marks a connect under way, which Serve finishes; 0 counts as
        // connected at once.
        if (started < 0) {
            Ipv4Socket::Close(socket);
            continue;
        }
        Add(socket, started == 1, address);
    }
}

void VrpnServerConnection::Received(Client& client, const std::string& sender, const std::string& type) {
    if (type != kVrpnPing) return;
    // Only this side's own devices answer.
    const int32_t id = m_names.senders.Find(sender);
    // A ping naming a sender this side never named gets no pong.
    if (id >= 0) client.endpoint->Send(m_names, id, m_names.types.Id(kVrpnPong), VrpnNow(), {});
}

bool VrpnServerConnection::Serve(Client& client) {
    // A peer that keeps a place without ever greeting is let go.
    if (!client.endpoint->Connected() && std::chrono::steady_clock::now() - client.since > m_limits.cookieWait)
        return false;
    if (client.connecting) {
        const int result = Ipv4Socket::ConnectResult(client.endpoint->Socket());
        // An answer of 0 means still under way, so the client is kept; below 0 it failed; above 0
        // it is connected and goes on to the exchange.
        if (result == 0) return true;
        if (result < 0) return false;
        client.connecting = false;
    }
    // Pending output is written before anything is read; a failure of either drops the client.
    return client.endpoint->Flush() &&
           client.endpoint->Receive([&](const std::string& sender, const std::string& type, const VrpnMessageView&) {
               Received(client, sender, type);
           });
}

void VrpnServerConnection::Mainloop() {
    Listen();
    if (m_listener >= 0) AcceptClients();
    if (m_datagrams >= 0) TakeCallBackRequests();
    // i advances only when the client stays, since erase moves the next client into its slot.
    for (size_t i = 0; i < m_clients.size();) {
        if (Serve(*m_clients[i]))
            ++i;
        else
            m_clients.erase(m_clients.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void VrpnServerConnection::Send(const std::string& sender, const std::string& type, VrpnTime time,
                                const std::vector<uint8_t>& body) {
    // Ids are taken before the loop, so each endpoint can describe a name before its first use.
    const int32_t s = m_names.senders.Id(sender);
    const int32_t t = m_names.types.Id(type);
    for (auto& c : m_clients)
        if (!c->connecting && c->endpoint->Connected()) c->endpoint->Send(m_names, s, t, time, body);
    VrpnMessageView view;
    // The local view carries the same length a client would see, pointing at the body without
    // copying it.
    view.length = static_cast<uint32_t>(kVrpnHeaderSize + body.size());
    view.time = time;
    view.sender = s;
    view.type = t;
    view.body = body.data();
    view.bodySize = body.size();
    VrpnDispatch(m_listeners, sender, type, view);
}

void VrpnServerConnection::AddListener(VrpnDeviceListener* listener) { m_listeners.push_back(listener); }

void VrpnServerConnection::RemoveListener(VrpnDeviceListener* listener) {
    // Erase-remove drops every registration of the listener.
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}
