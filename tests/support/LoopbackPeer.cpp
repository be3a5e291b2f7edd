#include "support/LoopbackPeer.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "platform/Ipv4Socket.h"
#include "platform/Socket.h"

namespace qemtest {

namespace {

// Clamps at 0 so a passed deadline becomes a zero wait rather than a negative one: a deadline 30
// ms ahead gives 30, one 5 ms past gives 0.
int MillisecondsLeft(std::chrono::steady_clock::time_point end) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

struct LoopbackPeer::Impl {
    Socket socket;
    std::string pending;  // bytes read past the last line

    // Reads more into `pending` before the end; false at the end of the
    // stream or the time-out.
    bool ReadMore(std::chrono::steady_clock::time_point end) {
        if (!socket.WaitReadable(MillisecondsLeft(end))) return false;
        char buffer[4096];
        // A read of 0 bytes after the socket was readable is taken as the end of the stream, as
        // WaitClosed also does; appending nothing is harmless.
        const size_t n = socket.ReadSome(buffer, sizeof buffer);
        pending.append(buffer, n);
        return n > 0;
    }
};

// Leaves the socket unset; ConnectWithin and Accept assign it afterwards.
LoopbackPeer::LoopbackPeer() : m_impl(std::make_unique<Impl>()) {}

LoopbackPeer::LoopbackPeer(uint16_t port) : LoopbackPeer() {
    std::string error;
    m_impl->socket = Socket::Connect(port, &error);
    if (!m_impl->socket.Valid()) throw std::runtime_error("cannot connect to port " + std::to_string(port) + ": " + error);
}

LoopbackPeer::~LoopbackPeer() = default;

// Makes at least one attempt even with no time, then retries every 10 ms, so a 100 ms budget
// allows about ten attempts.
std::unique_ptr<LoopbackPeer> LoopbackPeer::ConnectWithin(uint16_t port, std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    for (;;) {
        std::unique_ptr<LoopbackPeer> peer(new LoopbackPeer());
        peer->m_impl->socket = Socket::Connect(port);
        if (peer->m_impl->socket.Valid()) return peer;
        if (std::chrono::steady_clock::now() >= end) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::unique_ptr<LoopbackPeer> LoopbackPeer::ConnectAndSend(uint16_t port, const std::vector<std::string_view>& parts,
                                                           std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The remaining time is shared by all attempts; clamping at 0 still lets ConnectWithin try
        // once.
        std::unique_ptr<LoopbackPeer> peer = ConnectWithin(port, std::max(left, std::chrono::milliseconds(0)));
        if (!peer) return nullptr;
        bool sent = true;
        // Once a part fails, the `&&` skips the rest; the failed peer is destroyed at the end of
        // the iteration and a fresh connection is tried.
        for (std::string_view part : parts) sent = sent && peer->Send(part);
        if (sent) return peer;
        if (std::chrono::steady_clock::now() >= end) return nullptr;
    }
}

bool LoopbackPeer::Send(std::string_view bytes) { return m_impl->socket.WriteAll(bytes.data(), bytes.size()); }

// Leftover bytes stay buffered for the next call: with 10 bytes pending and size 4, 4 are returned
// and 6 remain.
std::string LoopbackPeer::Read(size_t size, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (m_impl->pending.size() < size && m_impl->ReadMore(end)) {
    }
    const std::string bytes = m_impl->pending.substr(0, size);
    m_impl->pending.erase(0, bytes.size());
    return bytes;
}

std::string LoopbackPeer::ReadLine(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    size_t at;
    while ((at = m_impl->pending.find('\n')) == std::string::npos)
        if (!m_impl->ReadMore(end)) return std::string();
    // `at` is the index of the newline, so the line keeps it: "ok\r\nrest" gives at 3, returns
    // "ok\r\n" and leaves "rest". On a time-out the partial line stays in `pending`.
    const std::string line = m_impl->pending.substr(0, at + 1);
    m_impl->pending.erase(0, at + 1);
    return line;
}

bool LoopbackPeer::WaitClosed(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Data received while waiting is kept for later Read and ReadLine calls.
        if (!m_impl->socket.WaitReadable(MillisecondsLeft(end))) return false;
        char buffer[4096];
        const size_t n = m_impl->socket.ReadSome(buffer, sizeof buffer);
        if (n == 0) return true;
        m_impl->pending.append(buffer, n);
    }
}

void LoopbackPeer::Close() { m_impl->socket.Close(); }

void LoopbackPeer::CloseSending() { m_impl->socket.ShutdownWrite(); }

struct LoopbackListener::Impl {
    // Port 0 lets the system choose a free port; Port reads it back.
    Socket socket = Socket::Listen(0);
};

LoopbackListener::LoopbackListener() : m_impl(std::make_unique<Impl>()) {}

LoopbackListener::~LoopbackListener() = default;

uint16_t LoopbackListener::Port() const { return m_impl->socket.LocalPort(); }

std::unique_ptr<LoopbackPeer> LoopbackListener::Accept(std::chrono::milliseconds time) {
    if (!m_impl->socket.WaitReadable(static_cast<int>(time.count()))) return nullptr;
    std::unique_ptr<LoopbackPeer> peer(new LoopbackPeer());
    peer->m_impl->socket = m_impl->socket.Accept();
    // Null when the accepted socket is not valid.
    return peer->m_impl->socket.Valid() ? std::move(peer) : nullptr;
}

LoopbackDatagrams::LoopbackDatagrams() : m_socket(Ipv4Socket::OpenUdp()) {
    uint32_t loopback = 0;
    // On failure the socket is closed here, since a throwing constructor never runs the
    // destructor.
    if (!Ipv4Socket::Resolve("127.0.0.1", loopback) || Ipv4Socket::Bind(m_socket, loopback, 0) != 0) {
        Ipv4Socket::Close(m_socket);
        throw std::runtime_error("cannot bind a UDP socket on 127.0.0.1");
    }
    m_port = Ipv4Socket::LocalPort(m_socket);
}

LoopbackDatagrams::~LoopbackDatagrams() { Ipv4Socket::Close(m_socket); }

std::string LoopbackDatagrams::Receive(std::chrono::milliseconds timeout) {
    // Anything but 1 from the wait, a time-out or an error, gives "".
    if (Ipv4Socket::WaitReadable(m_socket, static_cast<int>(timeout.count())) != 1) return std::string();
    // 65536 bytes hold any UDP datagram; a negative result leaves an empty string.
    std::string bytes(65536, '\0');
    const long n = Ipv4Socket::ReceiveFrom(m_socket, &bytes[0], bytes.size(), nullptr);
    bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return bytes;
}

void LoopbackDatagrams::SendTo(uint16_t port, const std::string& bytes) {
    uint32_t loopback = 0;
    // The result of Resolve is not checked here.
    Ipv4Socket::Resolve("127.0.0.1", loopback);
    Ipv4Socket::SendTo(m_socket, loopback, port, bytes.data(), bytes.size());
}

// The temporary listener closes at the end of the expression, so another process may take the port
// before the caller binds it.
uint16_t FreeLoopbackPort() { return LoopbackListener().Port(); }

bool DebugClient::Connect(LoopbackListener& outputListener, uint16_t commandPort, uint16_t eventPort) {
    output = outputListener.Accept(std::chrono::seconds(60));
    if (!output) return false;
    commands = LoopbackPeer::ConnectWithin(commandPort, std::chrono::seconds(60));
    if (!commands) return false;
    // The event port listens once the command client is in.
    events = LoopbackPeer::ConnectWithin(eventPort, std::chrono::seconds(60));
    // The event line must be exactly "Started\r\n", with its CR.
    return events && events->ReadLine() == "Started\r\n";
}

bool DebugClient::Command(const std::string& line) {
    commands->Send(line + "\r\n");
    // The acknowledgement has no CR, unlike the event line; a failed Send shows up as ReadLine
    // timing out with "".
    return commands->ReadLine() == "ok\n";
}

}  // namespace qemtest
