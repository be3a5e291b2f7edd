// The network variable packet: its exact bytes, the reader's checks of what
// a peer sends, and the reassembly of packets on a stream that delivers
// them in pieces, after garbage or with lengths no packet has.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "functions/NetworkPacket.h"
#include "media/VRNetManager.h"
#include "platform/HeapPages.h"
#include "support/ChunkedStream.h"
#include "support/PeakMemory.h"
#include "support/TestObjects.h"
#include "vm/ByteStream.h"
#include "vm/VmValue.h"

namespace {
namespace QEM_UNITY_ID {

using namespace qemtest;

namespace {

std::string Packet(const CVmValue& value, const char* name = nullptr) {
    std::vector<uint8_t> out;
    const std::string text = name ? name : "";
    EXPECT_TRUE(WriteNetworkPacket(value, name ? &text : nullptr, out));
    return std::string(out.begin(), out.end());
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

std::string ValueText(const CVmValue& v) {
    std::ostringstream os;
    os << v;
    return os.str();
}

// The encoding of an array of `count` elements, each the bytes of `item`.
std::string ArrayOf(uint32_t count, const std::string& item) {
    std::string bytes(1, '\x07');
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>(count >> (24 - 8 * k));
    bytes.reserve(bytes.size() + count * item.size());
    for (uint32_t i = 0; i < count; ++i) bytes += item;
    return bytes;
}

// The packet of a value's encoding (no name).
std::string PacketOf(const std::string& value) {
    std::string p("\xFFQEM_02\xFF\0\0\0\0\xFF\0\xFF", 15);
    p += value;
    for (int k = 0; k < 4; ++k) p[8 + k] = static_cast<char>(static_cast<uint32_t>(p.size()) >> (24 - 8 * k));
    return p;
}

bool ReadsAsPacket(const std::string& bytes) {
    CVmValue value;
    std::string name;
    return ReadNetworkPacket(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, value, name);
}

class Unencodable : public CVmClassBase {
public:
    const char* ClassName() override { return "Unencodable"; }
};

}  // namespace

TEST(NetworkPacket, WriterGivesTheExactBytes) {
    CVmValue vector, text;
    const float xyz[3] = {1, 2, 3};
    vector.SetVector(xyz, 3);
    text.SetString("ab");
    struct Case {
        CVmValue value;
        const char* name;
        const char* bytes;
    } cases[] = {
        {Int(5), nullptr, "FF 51 45 4D 5F 30 32 FF 00 00 00 14 FF 00 FF 02 00 00 00 05"},
        {Int(5), "pos", "FF 51 45 4D 5F 30 32 FF 00 00 00 18 FF 04 70 6F 73 00 FF 02 00 00 00 05"},
        {Int(5), "", "FF 51 45 4D 5F 30 32 FF 00 00 00 15 FF 01 00 FF 02 00 00 00 05"},
        {vector, nullptr,
         "FF 51 45 4D 5F 30 32 FF 00 00 00 20 FF 00 FF 08 00 00 00 03 00 00 80 3F 00 00 00 40 00 00 40 40"},
        {text, nullptr, "FF 51 45 4D 5F 30 32 FF 00 00 00 16 FF 00 FF 05 00 00 00 02 61 62"},
    };
    for (const Case& c : cases) EXPECT_EQ(Hex(Packet(c.value, c.name)), c.bytes) << (c.name ? c.name : "(none)");

    // A name of the longest length still fits its count byte.
    const std::string longest(kPacketNameMax, 'n');
    EXPECT_EQ(static_cast<uint8_t>(Packet(Int(1), longest.c_str())[13]), 255);

    CVmValue object;
    object.SetObject(new Unencodable);
    std::vector<uint8_t> out;
    EXPECT_FALSE(WriteNetworkPacket(object, nullptr, out));
    EXPECT_TRUE(out.empty());
}

TEST(NetworkPacket, ReaderTakesOnlyWhatIsThere) {
    const std::string good = Packet(Int(7), "pos");  // 24 bytes, the value at 19
    auto withLength = [&](int32_t total) {
        std::string p = good;
        for (int k = 0; k < 4; ++k) p[8 + k] = static_cast<char>(static_cast<uint32_t>(total) >> (24 - 8 * k));
        return p;
    };
    std::string badMagic = good, longName = good;
    badMagic[3] = 'X';
    longName[13] = static_cast<char>(200);
    struct Case {
        const char* what;
        std::string bytes;
        const char* value;  // null: invalid
    } cases[] = {
        {"whole", good, "7"},
        {"length 0: as received", withLength(0), "7"},
        {"bytes after the packet", good + "junk", "7"},
        {"cut short", good.substr(0, 23), nullptr},
        {"length past the bytes", withLength(25), nullptr},
        {"length below the header", withLength(10), nullptr},
        {"length ends inside the value", withLength(21), nullptr},
        {"negative length", withLength(-5), nullptr},
        {"name past the end", longName, nullptr},
        {"other magic", badMagic, nullptr},
        {"header only", good.substr(0, 14), nullptr},
        {"hello", "hello", nullptr},
        {"nothing", "", nullptr},
    };
    for (const Case& c : cases) {
        CVmValue value;
        std::string name = "kept";
        const bool valid = ReadNetworkPacket(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                                             nullptr, value, name);
        EXPECT_EQ(valid, c.value != nullptr) << c.what;
        if (!valid) continue;
        EXPECT_EQ(ValueText(value), c.value) << c.what;
        EXPECT_EQ(name, std::string("pos\0", 4)) << c.what;
    }
}

TEST(NetworkPacket, ObjectsComeBackThroughTheFactory) {
    CVmValue object;
    object.SetObject(new CountingObject(9));
    const std::string bytes = Packet(object);
    CountingObjectFactory factory;
    CVmValue value;
    std::string name = "kept";
    ASSERT_TRUE(ReadNetworkPacket(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &factory, value, name));
    ASSERT_EQ(value.type, VmValueType::Object);
    EXPECT_EQ(static_cast<CountingObject*>(value.asObject)->m_id, 9);
    EXPECT_EQ(name, "");
    // A class nobody registered is no value.
    EXPECT_FALSE(ReadNetworkPacket(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), nullptr, value, name));
}

// A packet's values may take eight times its bytes (and a floor that any
// small packet fits in), whatever their shape: a Void element is one byte
// and 16 of memory, an empty String 5 and 144. The same bytes still decode
// where the encoding is read from a file or a String.
TEST(NetworkPacket, ValuesTakeAtMostEightTimesThePacketsBytes) {
    const std::string position("\x08\0\0\0\x03\0\0\x80\x3F\0\0\0\x40\0\0\x40\x40", 17);
    const struct {
        const char* name;
        std::string value;
        bool valid;
    } cases[] = {
        {"600000 Voids", ArrayOf(600000, std::string(1, '\0')), false},
        {"200000 empty Strings", ArrayOf(200000, std::string("\x05\0\0\0\0", 5)), false},
        {"200000 arrays of one Void", ArrayOf(200000, std::string("\x07\0\0\0\x01\0", 6)), false},
        {"arrays in arrays of Voids", ArrayOf(3000, ArrayOf(300, std::string(1, '\0'))), false},
        {"600000 Bools", ArrayOf(600000, std::string("\x04\x01", 2)), true},
        {"100000 positions", ArrayOf(100000, position), true},
        {"100000 Voids, within the floor", ArrayOf(100000, std::string(1, '\0')), true},
        {"30000 one-character Strings, within the floor", ArrayOf(30000, std::string("\x05\0\0\0\x01x", 6)), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadsAsPacket(PacketOf(c.value)), c.valid) << c.name;
        ByteReader in(reinterpret_cast<const uint8_t*>(c.value.data()), c.value.size());
        CVmValue value;
        EXPECT_TRUE(value.ReadFrom(in, nullptr)) << c.name;
    }
}

// The budget grows with the bytes read: the largest packet of empty Strings
// (144 bytes of memory for 5 of input) is refused once the floor is spent,
// with a small part of it read, whatever its count promises. A cheap value
// after an expensive one decodes, and so does an array whose count alone
// would pass the floor.
TEST(NetworkPacket, ValuesThatCostTooMuchAreRefusedNearTheFloor) {
    const uint32_t strings = (kStreamPacketMax - kPacketHeaderSize - 5) / 5;
    const std::string empty = ArrayOf(strings, std::string("\x05\0\0\0\0", 5));
    ByteReader in(reinterpret_cast<const uint8_t*>(empty.data()), empty.size(), kPacketMemoryPerByte);
    CVmValue value;
    const PeakMemory peak;
    EXPECT_FALSE(value.ReadFrom(in, nullptr));
    EXPECT_TRUE(value.IsVoid());
    EXPECT_LT(in.Position(), size_t{1} << 20);
    EXPECT_LE(in.MemorySpent(), DecodeBudget::kFloor + (size_t{1} << 20) * kPacketMemoryPerByte);
    if (peak.Available()) {
        EXPECT_LT(peak.Growth(), int64_t{24} << 20);
    }

    const std::string tail = ArrayOf(400000, std::string("\x02\0\0\0\x07", 5));
    const struct {
        const char* name;
        std::string value;
    } good[] = {
        {"20000 empty Strings, then 400000 Integers",
         std::string("\x07\0\0\0\x02", 5) + ArrayOf(20000, std::string("\x05\0\0\0\0", 5)) + tail},
        {"a 4 MiB String, then 400000 Integers",
         std::string("\x07\0\0\0\x02\x05\x00\x40\x00\x00", 10) + std::string(4 << 20, 's') + tail},
        {"a million Bools", ArrayOf(1000000, std::string("\x04\x01", 2))},
    };
    for (const auto& c : good) EXPECT_TRUE(ReadsAsPacket(PacketOf(c.value))) << c.name;
}

// A peer's packets of 270,000 Voids that end in an element of no type are
// refused once all but that element were made: 4 MiB of values, past which a
// decode gives its memory back to the system. Many such packets a second
// give it back once a second, not once a packet (which would fault every
// page in again for the next one: 1150 faults a packet).
TEST(NetworkPacket, RefusedLargePacketsGiveTheirMemoryBackAtMostOnceASecond) {
    std::string value = ArrayOf(270001, std::string(1, '\0'));
    value.back() = '\x63';
    const std::string packet = PacketOf(value);
    constexpr int kPackets = 30;
    const int64_t before = HeapPagesReturned();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPackets; ++i) ASSERT_FALSE(ReadsAsPacket(packet));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // One at once, one more for each second begun.
    EXPECT_LE(HeapPagesReturned() - before, 2 + static_cast<int64_t>(seconds))
        << kPackets << " packets in " << seconds << " s";
    // The memory goes back all the same: a request that waited is done once
    // its second is over (the frame loop asks each frame).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (ReturnDueHeapPages(); HeapPagesReturned() == before && std::chrono::steady_clock::now() < until;
         ReturnDueHeapPages())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GT(HeapPagesReturned(), before);
}

// The reassembly on a stream the test feeds.
class StreamPackets : public ::testing::Test {
protected:
    StreamPacket Step() {
        value.SetVoid();
        name.clear();
        return ReceiveStreamPacket(node, stream, scratch, nullptr, value, name);
    }

    NetSocketNode node;
    ChunkedStream stream;
    std::vector<uint8_t> scratch = std::vector<uint8_t>(4096);
    CVmValue value;
    std::string name;
};

TEST_F(StreamPackets, APacketInPiecesComesWithItsLastByte) {
    const std::string p = Packet(Int(42), "nm");
    stream.Arrive(p.substr(0, 10));
    EXPECT_EQ(Step(), StreamPacket::None);  // less than a header
    stream.Arrive(p.substr(10, 6));
    EXPECT_EQ(Step(), StreamPacket::None);
    EXPECT_EQ(node.received, 16);
    stream.Arrive(p.substr(16));
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "42");
    EXPECT_EQ(name, std::string("nm\0", 3));
    EXPECT_EQ(node.expected, -1);

    // Two packets in one piece: one per call.
    stream.Arrive(Packet(Int(1)) + Packet(Int(2)));
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "1");
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "2");
    EXPECT_EQ(Step(), StreamPacket::None);
}

TEST_F(StreamPackets, GarbageIsSkippedUpToTheNextPacket) {
    const std::string p = Packet(Int(42), "nm");
    stream.Arrive("xxxxx" + p.substr(0, 12));
    EXPECT_EQ(Step(), StreamPacket::Invalid);
    EXPECT_EQ(stream.Left(), 12u);  // the garbage alone went
    stream.Arrive(p.substr(12));
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "42");

    // Much garbage ending in the start of a magic: seven bytes stay, as
    // they may begin one, and the garbage among them is one more report.
    stream.Arrive(std::string(5000, 'g') + p.substr(0, 5));
    EXPECT_EQ(Step(), StreamPacket::Invalid);
    EXPECT_EQ(stream.Left(), 7u);
    stream.Arrive(p.substr(5));
    EXPECT_EQ(Step(), StreamPacket::Invalid);
    EXPECT_EQ(stream.Left(), p.size());
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "42");
}

TEST_F(StreamPackets, ImpossibleLengthsAreBadDataNotAllocations) {
    for (const int32_t length : {0, 10, 14, kStreamPacketMax + 1, 0x7FFFFFFF, -1}) {
        std::string bad = Packet(Int(3));
        for (int k = 0; k < 4; ++k) bad[8 + k] = static_cast<char>(static_cast<uint32_t>(length) >> (24 - 8 * k));
        stream.Arrive(bad + Packet(Int(4)));
        EXPECT_EQ(Step(), StreamPacket::Invalid) << length;
        EXPECT_LE(node.Capacity(), NetSocketNode::kKeptCapacity) << length;
        ASSERT_EQ(Step(), StreamPacket::Packet) << length;
        EXPECT_EQ(ValueText(value), "4") << length;
        EXPECT_EQ(stream.Left(), 0u) << length;
    }
}

// No such type, or types that exist only inside the machine (a call's
// status, references into a program's constants, methods and variables).
TEST_F(StreamPackets, AFramedPacketWithABadValueCostsOnlyItself) {
    for (const uint8_t type : {99, 1, 6, 10, 11, 12}) {
        std::string bad = Packet(Int(3));
        bad[15] = static_cast<char>(type);
        stream.Arrive(bad + Packet(Int(4)));
        EXPECT_EQ(Step(), StreamPacket::Invalid) << int(type);
        ASSERT_EQ(Step(), StreamPacket::Packet) << int(type);
        EXPECT_EQ(ValueText(value), "4");
    }
}

// A packet of 3,000,000 Voids (2.9 MB) would take 48 MB: it is refused
// before its elements are made, and the packets after it come through.
TEST_F(StreamPackets, APacketOfManyValuesIsRefusedBeforeItCostsThemAndTheStreamGoesOn) {
    const std::string big = PacketOf(ArrayOf(3000000, std::string(1, '\0')));
    const std::string small = Packet(Int(4242));
    stream.Arrive(big + small + small + small);
    const PeakMemory peak;
    StreamPacket got = StreamPacket::None;
    for (int i = 0; i < 100 && got == StreamPacket::None; ++i) got = Step();
    EXPECT_EQ(got, StreamPacket::Invalid);
    if (peak.Available()) {
        EXPECT_LT(peak.Growth(), 8 * static_cast<int64_t>(big.size()) + (int64_t{8} << 20));
    }
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Step(), StreamPacket::Packet) << i;
        EXPECT_EQ(ValueText(value), "4242");
    }
}

TEST_F(StreamPackets, ANonBlockingConnectionWithoutDataIsNotRead) {
    node.value = kNetNonBlocking;
    EXPECT_EQ(Step(), StreamPacket::None);
    stream.Arrive(Packet(Int(8)));
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "8");
}

// A flood of garbage costs each call a bounded piece of work: one call
// drops at most 1 MiB, and later calls go on to the packet after it.
TEST_F(StreamPackets, AGarbageFloodIsSkippedAPieceAPerCall) {
    scratch.resize(262144);  // the machine's network buffer
    const size_t flood = size_t{3} << 20;
    stream.Arrive(std::string(flood, 'g') + Packet(Int(7)));
    int calls = 0;
    StreamPacket got = StreamPacket::Invalid;
    while (got == StreamPacket::Invalid && calls < 10) {
        const size_t before = stream.Left();
        got = Step();
        ++calls;
        if (got == StreamPacket::Invalid) {
            EXPECT_LE(before - stream.Left(), (size_t{1} << 20) + scratch.size()) << "call " << calls;
        }
    }
    ASSERT_EQ(got, StreamPacket::Packet);
    EXPECT_EQ(ValueText(value), "7");
    EXPECT_GE(calls, 4);
}

// A connection's buffer holds what its peer sent, and no more than a small
// buffer stays once its packet ended, was refused or its peer left.
TEST_F(StreamPackets, ABufferGrowsWithTheBytesAndGoesWithItsPacket) {
    const std::string big = PacketOf("\x05" + std::string("\x00\x20\x00\x00", 4) + std::string(2 << 20, 'b'));
    std::string refused = big;
    refused[15] = 99;
    const std::string* const packets[] = {&big, &refused};
    for (const std::string* packet : packets) {
        // Announced 2 MiB, 100 KiB came: the buffer is about what came.
        stream.Arrive(packet->substr(0, 100 << 10));
        EXPECT_EQ(Step(), StreamPacket::None);
        EXPECT_EQ(node.received, 100 << 10);
        EXPECT_LE(node.Capacity(), 2 * node.received + (64 << 10));
        stream.Arrive(packet->substr(100 << 10));
        StreamPacket got = StreamPacket::None;
        for (int i = 0; i < 10 && got == StreamPacket::None; ++i) got = Step();
        EXPECT_EQ(got, packet == &big ? StreamPacket::Packet : StreamPacket::Invalid);
        EXPECT_LE(node.Capacity(), NetSocketNode::kKeptCapacity);
    }
    // A small packet's buffer stays for the next one.
    stream.Arrive(Packet(Int(5)));
    ASSERT_EQ(Step(), StreamPacket::Packet);
    EXPECT_GT(node.Capacity(), 0);
}

TEST_F(StreamPackets, APeerThatLeavesMidPacketTakesItsPartWithIt) {
    const std::string p = PacketOf("\x05" + std::string("\x00\x10\x00\x00", 4) + std::string(1 << 20, 'b'));
    for (const bool broken : {false, true}) {
        NetSocketNode open;
        stream.Arrive(p.substr(0, 300 << 10));
        EXPECT_EQ(ReceiveStreamPacket(open, stream, scratch, nullptr, value, name), StreamPacket::None);
        EXPECT_GT(open.Capacity(), 300 << 10);
        if (broken)
            stream.Break();
        else
            stream.Close();
        EXPECT_EQ(ReceiveStreamPacket(open, stream, scratch, nullptr, value, name), StreamPacket::None);
        EXPECT_EQ(open.Capacity(), 0) << broken;
        EXPECT_EQ(open.expected, -1) << broken;
        EXPECT_EQ(open.received, 0) << broken;
        // Between packets too: the small buffer kept goes as well.
        ChunkedStream between;
        between.Arrive(Packet(Int(1)));
        ASSERT_EQ(ReceiveStreamPacket(open, between, scratch, nullptr, value, name), StreamPacket::Packet);
        EXPECT_GT(open.Capacity(), 0);
        if (broken)
            between.Break();
        else
            between.Close();
        EXPECT_EQ(ReceiveStreamPacket(open, between, scratch, nullptr, value, name), StreamPacket::None);
        EXPECT_EQ(open.Capacity(), 0) << broken;
        stream = ChunkedStream();
    }
}

}  // namespace QEM_UNITY_ID
}  // namespace
