/*
 * Implements the scripts' networking functions on the network manager: UDP channels and datagrams,
 * TCP channels and connections, raw bytes, and variable packets. Raw and datagram receives land in
 * one shared buffer, which keeps its last byte for a zero terminator. Variable sends build a
 * packet from a parameter and an optional name. Variable receives parse datagrams directly, and
 * reassemble TCP data through ManagerStream, an adapter over the manager's peek and receive calls.
 * Packets that fail to parse raise a warning through a mutex-guarded limiter, so a flood of bad
 * data writes a few warnings and then a count.
 */
#include "functions/CVmNetworkFunctions.h"

#include <string>

#include "state/EngineState.h"
#include "functions/NetworkPacket.h"
#include "media/VRNetManager.h"
#include "platform/Ipv4Socket.h"
#include "runtime/script/byteBuffer.h"
#include "vm/VirtualMachine.h"

namespace {

constexpr int32_t kMsgNotAString = 2013;   // "Param n. %i must be a string."
constexpr int32_t kMsgInvalidParam = 2017;  // "Param n. %i is invalid."
constexpr int32_t kMsgNotAVariable = 4009;  // "Invalid data. ... not an Qem variable."
constexpr int32_t kMsgNotSent = 4011;       // "The variable could not be send."

// The machine's network buffer; a buffer of the same size where no engine
// machine runs. Receives fill at most all but its last byte, which is left
// for the zero byte after them.
std::vector<uint8_t>& NetworkBuffer() {
    // Every receive in this file writes into this one buffer, so each receive overwrites the bytes
    // of the previous one.
    if (g_engineState) return g_engineState->Network().receiveBuffer;
    // Initialised once on first use and kept for the life of the process.
    static std::vector<uint8_t> own(NetworkState::kReceiveBufferSize);
    return own;
}

void ReturnBytes(const uint8_t* data, long n) {
    // n never exceeds the buffer size minus one, so narrowing it to int32 keeps its value.
    VmReturnString(reinterpret_cast<const char*>(data), static_cast<int32_t>(n));
}

void SetString(CVmValue* out, const std::string& text) {
    // A missing output parameter (a null value) is simply left alone.
    if (out) out->SetString(text.data(), static_cast<int32_t>(text.size()));
}

void ReturnValue(CVmValue& value) {
    // Without a return slot, the value is dropped.
    if (CVmValue* r = VmGetReturnSlot()) r->Move(value);
}

// A connection of the manager, seen by the packet reassembly.
class ManagerStream : public PacketStream {
public:
    ManagerStream(VRNetManager& manager, int socket) : m_manager(manager), m_socket(socket) {}
    // A wait of 0 polls the socket without blocking.
    bool Readable() override { return m_manager.WaitReadable(m_socket, 0); }
    long Peek(uint8_t* buffer, size_t size) override { return Result(m_manager.PeekTCP(m_socket, buffer, size)); }
    long Receive(uint8_t* buffer, size_t size) override {
        long n = -1;
        // When the manager leaves n unset, it stays -1 and is classed by the socket's error state.
        m_manager.ReceiveTCP(m_socket, buffer, size, &n);
        return Result(n);
    }

private:
    static long Result(long n) {
        if (n >= 0) return n;
        // Would-block and interrupted errors mean data may still come, so reassembly can try again
        // later; any other negative result is a failure.
        return Ipv4Socket::WouldBlock() || Ipv4Socket::Interrupted() ? kNothingYet : kFailed;
    }

    VRNetManager& m_manager;
    int m_socket;
};

}  // namespace

// One line per built function (FunctionTable.h).
void CVmNetworkFunctions::AddFunctions() {
    AddFunction("NetAcceptTCP", &CVmNetworkFunctions::NetAcceptTCP);
    AddFunction("NetClose", &CVmNetworkFunctions::NetClose);
    AddFunction("NetConnectTCP", &CVmNetworkFunctions::NetConnectTCP);
    AddFunction("NetCreateChannel", &CVmNetworkFunctions::NetCreateChannel);
    AddFunction("NetCreateChannelTCP", &CVmNetworkFunctions::NetCreateChannelTCP);
    AddFunction("NetDataReady", &CVmNetworkFunctions::NetDataReady);
    AddFunction("NetGetIP", &CVmNetworkFunctions::NetGetIP);
    AddFunction("NetReceiveFrom", &CVmNetworkFunctions::NetReceiveFrom);
    AddFunction("NetReceiveFromTCP", &CVmNetworkFunctions::NetReceiveFromTCP);
    AddFunction("NetSendTo", &CVmNetworkFunctions::NetSendTo);
    AddFunction("NetSendToTCP", &CVmNetworkFunctions::NetSendToTCP);
    AddFunction("NetSetMulticastIP", &CVmNetworkFunctions::NetSetMulticastIP);
    AddFunction("NetVarReceiveFrom", &CVmNetworkFunctions::NetVarReceiveFrom);
    AddFunction("NetVarReceiveFromTCP", &CVmNetworkFunctions::NetVarReceiveFromTCP);
    AddFunction("NetVarSendTo", &CVmNetworkFunctions::NetVarSendTo);
    AddFunction("NetVarSendToTCP", &CVmNetworkFunctions::NetVarSendToTCP);
}

// ---------------------------------------------------------------------------
// Addresses and channels

void CVmNetworkFunctions::NetGetIP(CVmClassBase*, int) {
    std::string host;
    // Without parameter 1, the local host name is resolved.
    if (!ReadParams(Optional(host, Ipv4Socket::HostName()))) return;
    uint32_t address = 0;
    // A host without an address gives the empty String.
    VmReturnString(Ipv4Socket::Resolve(host.c_str(), address) ? Ipv4Socket::Dotted(address).c_str() : "");
}

void CVmNetworkFunctions::NetCreateChannel(CVmClassBase*, int) {
    int32_t port = 0, flags = 0;
    std::string address;
    // The address defaults to the empty String and the flags to 0.
    if (!ReadParams(port, Optional(address, std::string()), Optional(flags, 0))) return;
    VmReturnInteger(NetManager()->CreateChannel(port, address.c_str(), flags));
}

void CVmNetworkFunctions::NetCreateChannelTCP(CVmClassBase*, int) {
    std::string address;
    // The port is read leniently, so a missing or non-numeric port reads as 0.
    if (!ReadParam(2, Optional(address, std::string()))) return;
    VmReturnInteger(NetManager()->CreateChannelTCP(GetParamInt(1, false), address.c_str()));
}

void CVmNetworkFunctions::NetSetMulticastIP(CVmClassBase*, int) {
    int32_t socket = 0;
    std::string group;
    // The manager is called, and a result given, only when both the socket and the group were
    // read.
    if (ReadParams(socket, group)) VmReturnInteger(NetManager()->SetMulticastIP(socket, group.c_str()));
}

void CVmNetworkFunctions::NetClose(CVmClassBase*, int) {
    const int32_t socket = GetParamInt(1, false);
    // A socket of 0 or less is ignored, and no value is returned either way.
    if (socket > 0) NetManager()->Close(socket);
}

void CVmNetworkFunctions::NetDataReady(CVmClassBase*, int) {
    // Parameter 2 is the wait handed to WaitReadable; ManagerStream passes 0 there to poll.
    VmReturnBool(NetManager()->WaitReadable(GetParamInt(1, false), GetParamInt(2, false)));
}

// ---------------------------------------------------------------------------
// Datagrams

void CVmNetworkFunctions::NetSendTo(CVmClassBase*, int) {
    std::string host;
    if (!ReadParam(1, host)) return;
    const int32_t port = GetParamInt(2, false);
    const CVmString* text = nullptr;
    byteBuffer* buffer = nullptr;
    // A byteBuffer is tried before a String; its bytes are sent from its offset onwards. Any other
    // type is reported as message 2013 for parameter 3.
    if (ReadParam(3, buffer, false)) {
        const ByteBufferContent& bytes = buffer->Content();
        NetManager()->SendTo(host.c_str(), port, bytes.View(), static_cast<size_t>(bytes.ViewSize()));
    } else if (ReadParam(3, text, false)) {
        NetManager()->SendTo(host.c_str(), port, text->CStr(), static_cast<size_t>(text->Length()));
    } else {
        VmErrorMsg(kMsgNotAString, 3);
    }
}

void CVmNetworkFunctions::NetReceiveFrom(CVmClassBase*, int) {
    const int32_t socket = GetParamInt(1, false);
    std::vector<uint8_t>& buffer = NetworkBuffer();
    long n = -1;
    std::string sender;
    // One byte less than the buffer is offered, so the terminator always fits. A socket of 0 or
    // less leaves n at -1.
    if (socket > 0) sender = NetManager()->ReceiveFrom(socket, buffer.data(), buffer.size() - 1, &n);
    // Nothing received, 0 bytes or an error all give the empty String and clear the sender
    // parameter.
    if (n <= 0) {
        buffer[0] = 0;
        SetString(GetParam(2), "");
        return VmReturnString("");
    }
    // n is at most size − 1, so the terminator index is inside the buffer.
    buffer[static_cast<size_t>(n)] = 0;
    SetString(GetParam(2), sender);
    ReturnBytes(buffer.data(), n);
}

void CVmNetworkFunctions::NetVarReceiveFrom(CVmClassBase*, int) {
    const int32_t socket = GetParamInt(1, false);
    // An invalid socket clears the sender and returns no value.
    if (socket <= 0) return SetString(GetParam(2), "");
    std::vector<uint8_t>& buffer = NetworkBuffer();
    long n = -1;
    const std::string sender = NetManager()->ReceiveFrom(socket, buffer.data(), buffer.size() - 1, &n);
    // Nothing came (a non-blocking channel without data): the output
    // parameters keep what they held.
    if (n < 0) return;
    buffer[static_cast<size_t>(n)] = 0;
    CVmValue value;
    std::string name;
    if (!ReadNetworkPacket(buffer.data(), static_cast<size_t>(n), g_currentVM, value, name))
        return WarnNotAVariable();
    // The name parameter is written only when the packet carried a name; the sender is written
    // only after a successful parse.
    if (!name.empty()) SetString(GetParam(3), name);
    SetString(GetParam(2), sender);
    ReturnValue(value);
}

bool CVmNetworkFunctions::BuildPacket(int32_t valueAt, std::vector<uint8_t>& packet) {
    const CVmValue* value = GetParam(valueAt);
    if (!value) {
        VmErrorStream() << "invalid param n." << valueAt;
        return false;
    }
    std::string name;
    // The name is present when an argument follows the value. For example, NetVarSendTo(host,
    // port, value, "n") has 4 arguments, more than 3.
    const bool named = ArgCount() > valueAt;
    if (named && !ReadParam(valueAt + 1, name)) return false;
    // An over-long name is reported as an invalid parameter at the name's position, and nothing is
    // sent.
    if (name.size() > kPacketNameMax) {
        VmErrorMsg(kMsgInvalidParam, valueAt + 1);
        return false;
    }
    // An unnamed value is written with a null name.
    if (!WriteNetworkPacket(*value, named ? &name : nullptr, packet)) {
        VmWarningMsg(this, kMsgNotSent);
        return false;
    }
    return true;
}

void CVmNetworkFunctions::WarnNotAVariable() {
    int64_t ended = 0;
    bool write = false;
    {
        // The lock covers only the limiter's decision; the warnings themselves are written outside
        // it.
        std::lock_guard<std::mutex> guard(m_warningsLock);
        write = m_notAVariable.Admit("", MessageLimiter::Clock::now(), ended);
    }
    // When ended is above zero, it is a count the limiter held back, written as one line before
    // any new warning. A current machine is needed for the message text.
    if (ended > 0 && g_currentVM)
        WarningStream() << VmMessageText(*g_currentVM, kMsgNotAVariable) << " ("
                        << MessageLimiter::HeldText(ended) << ")";
    if (write) VmWarningMsg(this, kMsgNotAVariable);
}

void CVmNetworkFunctions::NetVarSendTo(CVmClassBase*, int) {
    std::string host;
    int32_t port = 0;
    std::vector<uint8_t> packet;
    // The host and port are read strictly first; the value is parameter 3 and its optional name
    // parameter 4.
    if (ReadParams(host, port) && BuildPacket(3, packet))
        NetManager()->SendTo(host.c_str(), port, packet.data(), packet.size());
}

// ---------------------------------------------------------------------------
// Connections

void CVmNetworkFunctions::NetAcceptTCP(CVmClassBase*, int) {
    // Both parameters are read leniently, so a missing one reads as 0.
    VmReturnInteger(NetManager()->AcceptTCP(GetParamInt(1, false), GetParamInt(2, false)));
}

void CVmNetworkFunctions::NetConnectTCP(CVmClassBase*, int) {
    std::string host;
    int32_t port = 0, flags = 0;
    if (ReadParams(host, port, Optional(flags, 0)))
        VmReturnInteger(NetManager()->ConnectTCP(host.c_str(), port, flags));
}

void CVmNetworkFunctions::NetSendToTCP(CVmClassBase*, int) {
    int32_t socket = 0;
    // Unlike the receives, the socket is read strictly here, so a non-Integer socket ends the
    // call.
    if (!ReadParam(1, socket)) return;
    const CVmString* text = nullptr;
    // Only a String is sent here; a byteBuffer gets message 2013.
    if (!ReadParam(2, text, false)) return VmErrorMsg(kMsgNotAString, 2);
    NetManager()->SendTCP(socket, text->CStr(), static_cast<size_t>(text->Length()));
}

void CVmNetworkFunctions::NetReceiveFromTCP(CVmClassBase*, int) {
    const int32_t socket = GetParamInt(1, false);
    std::vector<uint8_t>& buffer = NetworkBuffer();
    long n = -1;
    // The same shared buffer and terminator room as the datagram receive, but with no sender to
    // report.
    if (socket > 0) NetManager()->ReceiveTCP(socket, buffer.data(), buffer.size() - 1, &n);
    if (n <= 0) return VmReturnString("");
    buffer[static_cast<size_t>(n)] = 0;
    ReturnBytes(buffer.data(), n);
}

void CVmNetworkFunctions::NetVarSendToTCP(CVmClassBase*, int) {
    int32_t socket = 0;
    std::vector<uint8_t> packet;
    // The value is parameter 2 and its optional name parameter 3.
    if (ReadParam(1, socket) && BuildPacket(2, packet)) NetManager()->SendTCP(socket, packet.data(), packet.size());
}

void CVmNetworkFunctions::NetVarReceiveFromTCP(CVmClassBase*, int) {
    const int32_t socket = GetParamInt(1, false);
    if (socket <= 0) return;
    VRNetManager* manager = NetManager();
    // A socket the manager does not know gives no value.
    NetSocketNode* node = manager->FindSocket(socket);
    if (!node) return;
    ManagerStream stream(*manager, socket);
    CVmValue value;
    std::string name;
    // Reassembly keeps its state on the socket's node across calls and uses the shared network
    // buffer.
    switch (ReceiveStreamPacket(*node, stream, NetworkBuffer(), g_currentVM, value, name)) {
    case StreamPacket::None:
        // Without a whole packet, nothing is returned and the name is left as it was.
        return;
    case StreamPacket::Invalid:
        return WarnNotAVariable();
    case StreamPacket::Packet:
        // TCP has no sender parameter, so the name goes to parameter 2.
        if (!name.empty()) SetString(GetParam(2), name);
        return ReturnValue(value);
    }
}
