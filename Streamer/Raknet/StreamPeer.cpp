/*
 * Wraps the streaming plug-in's peer functions behind StreamPeer, which holds the plug-in table
 * and an opaque client host. Every call checks the host first, so before Startup or after Shutdown
 * each one answers false, does nothing, or returns an empty string. Receive fills a
 * StreamPeerPacket in one of two ways. For a message it borrows the plug-in's record, which is
 * handed back on the next Receive, on Release or when the packet is destroyed. For a connection
 * event it points at the packet's own one-byte buffer.
 */
#include "Streamer/Raknet/StreamPeer.h"

#include <cstdio>

#include "Streamer/Raknet/StreamPlugin.h"
#include "platform/Plugins.h"

const QemStreamPlugin* StreamPluginFunctions() {
    // Returns the plug-in's function table, cast from what PluginInterface answers for this file
    // name and ABI version.
    return static_cast<const QemStreamPlugin*>(
        PluginInterface(QEM_STREAM_PLUGIN_FILE_NAME, QEM_STREAM_PLUGIN_ABI_VERSION, "frames are not streamed."));
}

void StreamPeerPacket::Release() {
    // Only message packets hold a plug-in record; event packets leave m_packet null, so nothing is
    // handed back and m_plugin is never used for them.
    if (m_packet) m_plugin->ReleaseMessage(m_packet);
    m_packet = nullptr;
    m_data = nullptr;
    m_length = 0;
    // Resets the sender to the all-ones "no system" address.
    m_sender = StreamPeerAddress();
}

bool StreamPeer::Startup() {
    // Calling this again does nothing, so the host is made only once.
    if (m_host) return true;
    m_plugin = StreamPluginFunctions();
    if (m_plugin) m_host = m_plugin->CreatePeer();
    if (!m_host) std::fprintf(stderr, "Streamer: the network host could not be made; nothing will be streamed\n");
    // A ping setting chosen through SetOccasionalPing before the host existed is applied here.
    if (m_host && m_ping) m_plugin->SetPing(m_host, kPingIntervalMs);
    return m_host != nullptr;
}

void StreamPeer::Shutdown() {
    if (m_host) m_plugin->DestroyPeer(m_host);
    m_host = nullptr;
}

bool StreamPeer::Connect(const char* host, uint16_t port) {
    // The attempt is allowed 12 × 500 = 6000 ms before it is dropped.
    return m_host && m_plugin->Connect(m_host, host, port, kConnectAttempts * kConnectAttemptMs);
}

bool StreamPeer::Busy() { return m_host && m_plugin->Busy(m_host); }

bool StreamPeer::Connected() const { return m_host && m_plugin->Connected(m_host); }

void StreamPeer::SetOccasionalPing(bool on) {
    m_ping = on;
    if (m_host) m_plugin->SetPing(m_host, on ? kPingIntervalMs : 0);
}

bool StreamPeer::Receive(StreamPeerPacket& packet) {
    // The previous message goes back to the plug-in first. On the false paths the packet stays
    // empty, with null data and length 0.
    packet.Release();
    if (!m_host) return false;
    QemPeerMessage message;
    const int32_t kind = m_plugin->Receive(m_host, &message);
    if (kind == QEM_PEER_NOTHING) return false;
    if (kind == QEM_PEER_MESSAGE) {
        packet.m_plugin = m_plugin;
        packet.m_packet = message.message;
        packet.m_data = message.data;
        packet.m_length = message.length;
    } else {
        // Every kind other than nothing, message or accepted becomes kPeerConnectionLost.
        packet.m_event[0] = kind == QEM_PEER_ACCEPTED ? kPeerConnectionAccepted : kPeerConnectionLost;
        packet.m_data = packet.m_event;
        packet.m_length = 1;
    }
    // The sender is copied for both events and messages.
    packet.m_sender.host = message.host;
    packet.m_sender.port = message.port;
    packet.m_sender.index = message.index;
    return true;
}

bool StreamPeer::Send(const uint8_t* data, size_t length) {
    return m_host && m_plugin->Send(m_host, data, length);
}

std::string StreamPeer::StatisticsText() const {
    if (!m_host) return "";
    char text[512];
    // The plug-in NUL-ends the text within the buffer's size, so building the string from it is
    // bounded.
    m_plugin->Statistics(m_host, text, sizeof text);
    return text;
}
