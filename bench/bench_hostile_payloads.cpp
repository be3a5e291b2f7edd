// The program on hostile payloads from outside: forged module packages that
// a script's LoadModule unpacks, a TCP variable packet whose value decodes
// to many values, peers of a script's TCP server that send the largest
// packets (a String, or empty values that would take too much memory) and
// leave, a refused packet of objects of the script's class, and a flood of
// datagrams that are no packet. For each: the program's resident
// memory above the idle or waiting program, the most bytes its folders
// gained at any moment (sampled every millisecond), the time it took, and
// what it said.
//
//   bench_hostile_payloads <qem program>   (under a display, e.g. xvfb-run -a)
//
// QEM_BENCH_PEERS_ONLY=1: the peers alone. QEM_BENCH_STREAM_ONLY=1: the
// stream of refused packets alone.
//
// Targets: each package refused within 2 s, at most 64 MB above idle and
// 16 MB written; the packet at most eight times its size plus 8 MB above
// the program listening for it, and the three packets after it received;
// 3 s after the peers left, the program within 64 MB of what it was while
// it waited, and a later client served; a packet of empty values refused
// with the peak within 100 MB of the waiting program, within 24 MB of it 5
// s after the peer left; a refused packet runs no destructor; 5 s of
// one-byte datagrams at 50,000 a second write at most 64 KB; refused
// packets of 270,000 Voids at 30 a second for 10 s cost at most 30 % of
// the frames drawn, and a few times the page faults, of 250,000 Voids.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ProgramRun.h"
#include "support/LoopbackPeer.h"
#include "support/PackageMaker.h"
#include "support/ProgramBuilder.h"
#include "support/SamplePrograms.h"

using namespace qemtest;
using namespace bench;
namespace fs = std::filesystem;

namespace {

// The bytes of the regular files under a folder (files that come and go
// while it is walked are skipped).
uint64_t FolderBytes(const std::string& folder) {
    uint64_t total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        const uint64_t size = it->is_regular_file(sizeError) ? it->file_size(sizeError) : 0;
        if (!sizeError) total += size;
    }
    return total;
}

// Samples a folder's bytes every millisecond while it lives: the most it
// gained over what it held at the start.
class FolderWatch {
public:
    explicit FolderWatch(std::string folder)
        : m_folder(std::move(folder)), m_start(FolderBytes(m_folder)), m_thread([this] { Run(); }) {}
    ~FolderWatch() { Stop(); }
    double MostGainedMb() {
        Stop();
        return m_most > m_start ? double(m_most - m_start) / 1e6 : 0.0;
    }

private:
    void Run() {
        while (!m_stop) {
            const uint64_t now = FolderBytes(m_folder);
            if (now > m_most) m_most = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    std::string m_folder;
    uint64_t m_start;
    uint64_t m_most = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The line of the output that holds `text`, or "".
std::string LineWith(const std::string& output, const std::string& text) {
    const size_t at = output.find(text);
    if (at == std::string::npos) return "";
    const size_t begin = output.rfind('\n', at);
    const size_t start = begin == std::string::npos ? 0 : begin + 1;
    return output.substr(start, output.find('\n', at) - start);
}

double IdlePeakMb(const std::string& qem) {
    ProgramRun run(qem, OnInitScript([](ProgramBuilder&) {}), nullptr);
    Clock::time_point done;
    if (!run.WaitFor("DONE\n", 60, done)) return -1;
    return PeakMb(run.Pid());
}

// LoadModule of the package in OnInit, up to the program's answer.
void MeasurePackage(const std::string& qem, double idleMb, const char* name, const Bytes& package) {
    ProgramRun run(qem, OnInitScript([](ProgramBuilder& b) { b.CallNative("LOADMODULE", {VStr("lib.pak")}, None()); }),
                   [&package](const std::string& work) { WriteBytes(work + "lib.pak", package); });
    Clock::time_point begin, answered;
    if (!run.WaitFor("BEGIN\n", 60, begin)) {
        std::fprintf(stderr, "%s: no BEGIN\n%s", name, run.Errors().c_str());
        return;
    }
    FolderWatch watch(run.Folder());
    const bool refused = run.WaitFor("certification check fail", 120, answered);
    if (!refused && !run.WaitFor("DONE\n", 0, answered)) {
        std::fprintf(stderr, "%s: no answer\n%s", name, run.Errors().c_str());
        return;
    }
    const double written = watch.MostGainedMb();
    std::printf("%s [%zu bytes]: peak %.1f MB above idle, %.1f MB written at most, %.2f s; %s\n", name,
                package.size(), PeakMb(run.Pid()) - idleMb, written,
                std::chrono::duration<double>(answered - begin).count(),
                refused ? LineWith(run.Output(), "certification check fail").c_str() : "loaded");
}

// A packet of the value's encoding (no name).
std::string Packet(const std::string& value) {
    std::string p("\xFFQEM_02\xFF\0\0\0\0\xFF\0\xFF", 15);
    p += value;
    const uint32_t n = static_cast<uint32_t>(p.size());
    for (int k = 0; k < 4; ++k) p[8 + k] = static_cast<char>(n >> (24 - 8 * k));
    return p;
}

std::string Int32(uint32_t v) {
    std::string s(4, '\0');
    for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(v >> (24 - 8 * k));
    return s;
}

// The script: accepts one connection and receives values until three
// Integers came, printing the type letter of each value and the Integers.
std::vector<uint8_t> ReceivingScript(uint16_t port) {
    return OnInitScript([port](ProgramBuilder& b) {
        const int listening = b.AddGlobal(), accepted = b.AddGlobal(), value = b.AddGlobal(),
                  letter = b.AddGlobal(), count = b.AddGlobal();
        b.CallNative("NETCREATECHANNELTCP", {VInt(port)}, G(listening));
        b.CallNative("NETACCEPTTCP", {G(listening), VInt(1)}, G(accepted));
        b.Emit(OP_OUTPUT, VStr("LISTENING\n"));
        const Label poll = b.NewLabel();
        b.Bind(poll);
        b.CallNative("NETDATAREADY", {G(listening), VInt(20)}, None());
        b.CallNative("NETACCEPTTCP", {G(listening), VInt(1)}, G(accepted));
        b.Emit(OP_JUMP_EQ, G(accepted), VInt(-1), At(poll));
        b.Emit(OP_COPY, VInt(0), None(), G(count));
        const Label receive = b.NewLabel(), integer = b.NewLabel();
        b.Bind(receive);
        b.CallNative("NETDATAREADY", {G(accepted), VInt(50)}, None());
        b.CallNative("NETVARRECEIVEFROMTCP", {G(accepted)}, G(value));
        b.Emit(OP_JUMP_VOID, G(value), None(), At(receive));
        b.Emit(OP_TYPE_LETTER, G(value), None(), G(letter));
        b.Emit(OP_JUMP_EQ, G(letter), VStr("I"), At(integer));
        b.CallNative("OUTPUTLN", {VStr("received "), G(letter)}, None());
        b.Emit(OP_JUMP, At(receive));
        b.Bind(integer);
        b.CallNative("OUTPUTLN", {VStr("received "), G(value)}, None());
        b.Emit(OP_ADD, G(count), VInt(1), G(count));
        b.Emit(OP_JUMP_LT, G(count), VInt(3), At(receive));
    });
}

// A packet of an array of `count` Voids, then three packets of 4242.
void MeasurePacket(const std::string& qem, uint32_t count) {
    const uint16_t port = FreeLoopbackPort();
    ProgramRun run(qem, ReceivingScript(port), nullptr);
    Clock::time_point listening, done;
    if (!run.WaitFor("LISTENING\n", 60, listening)) {
        std::fprintf(stderr, "packet: no LISTENING\n%s", run.Errors().c_str());
        return;
    }
    const double listeningMb = PeakMb(run.Pid());
    const std::string big = Packet("\x07" + Int32(count) + std::string(count, '\0'));
    const std::string small = Packet(std::string("\x02", 1) + Int32(4242));
    const std::unique_ptr<LoopbackPeer> peer = LoopbackPeer::ConnectWithin(port, std::chrono::seconds(10));
    if (!peer) {
        std::fprintf(stderr, "packet: cannot connect\n");
        return;
    }
    const auto sent = Clock::now();
    peer->Send(big + small + small + small);
    const bool received = run.WaitFor("DONE\n", 120, done);
    const double peakMb = PeakMb(run.Pid()) - listeningMb;
    const double mb = double(big.size()) / 1e6;
    std::string output = run.Output();
    output = output.substr(output.find("LISTENING\n") + 10);
    std::printf("array of %u Voids in one TCP packet [%.2f MB], then three of 4242: peak %.1f MB above the "
                "listening program (%.1f MB allowed), %.2f s%s\n%s",
                count, mb, peakMb, 8 * mb + 8, std::chrono::duration<double>(done - sent).count(),
                received ? "" : ", NOT ALL RECEIVED", output.c_str());
}

// The resident memory of the process now, in MB.
double ResidentMb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

// The packet server of the peer tests, as a program.
std::vector<uint8_t> ServerScript(uint16_t port, int slots) {
    return OnInitScript([port, slots](ProgramBuilder& b) { EmitPacketServer(b, port, slots); });
}

// Each of `peers` connects, sends the bytes and a good packet, and closes;
// then `settle` seconds pass, and a later client sends 4242. `cut`: the
// peers send no good packet and wait, still connected, until the program
// holds what they sent before they all close.
void MeasurePeersLeaving(const std::string& qem, const char* name, int peers, const std::string& bytes, bool cut,
                         int settle = 3) {
    const uint16_t port = FreeLoopbackPort();
    ProgramRun run(qem, ServerScript(port, peers + 1), nullptr);
    Clock::time_point at;
    if (!run.WaitFor("LISTENING\n", 60, at)) {
        std::fprintf(stderr, "%s: no LISTENING\n%s", name, run.Errors().c_str());
        return;
    }
    const double waitingMb = ResidentMb(run.Pid());
    std::vector<std::unique_ptr<LoopbackPeer>> connections(static_cast<size_t>(peers));
    std::vector<std::thread> threads;
    for (int i = 0; i < peers; ++i)
        threads.emplace_back([&, i] {
            std::unique_ptr<LoopbackPeer>& c = connections[static_cast<size_t>(i)];
            const std::string good =
                cut ? std::string() : Packet(std::string("\x02", 1) + Int32(static_cast<uint32_t>(1000 + i)));
            c = LoopbackPeer::ConnectAndSend(port, {bytes, good}, std::chrono::seconds(120));
            if (c && !cut) c->Close();
        });
    for (std::thread& t : threads) t.join();
    const auto sent = Clock::now();
    bool received = true;
    if (cut) {
        // Until the program has taken most of what was sent.
        const auto until = Clock::now() + std::chrono::seconds(120);
        while (ResidentMb(run.Pid()) < waitingMb + peers * 12.0 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto& c : connections)
            if (c) c->Close();
    } else {
        for (int i = 0; i < peers && received; ++i)
            received = run.WaitFor("got " + std::to_string(1000 + i) + "\n", 120, at);
    }
    const double tookS = std::chrono::duration<double>(Clock::now() - sent).count();
    std::this_thread::sleep_for(std::chrono::seconds(settle));
    const double afterMb = ResidentMb(run.Pid()) - waitingMb;
    const double peakMb = PeakMb(run.Pid()) - waitingMb;
    bool served = false;
    if (std::unique_ptr<LoopbackPeer> later = LoopbackPeer::ConnectWithin(port, std::chrono::seconds(10))) {
        later->Send(Packet(std::string("\x02", 1) + Int32(4242)));
        served = run.WaitFor("got 4242\n", 60, at);
    }
    std::printf("%s: peak %.1f MB, %d s after they left %.1f MB above the waiting program%s", name, peakMb, settle,
                afterMb, received ? "" : ", NOT ALL RECEIVED");
    if (!cut) std::printf(", the good packets %.2f s after the last bytes", tookS);
    std::printf("; a later client %s\n", served ? "served" : "NOT SERVED");
}

// One TSECRET object (member X = 3) in the byte encoding.
std::string SecretObject() {
    return std::string("\x09", 1) + Int32(7) + "TSECRET" + Int32(1) + std::string("\x02", 1) + Int32(3) + Int32(0);
}

// A packet of an array of `count` objects of the script's class TSECRET,
// whose destructor counts itself, then a value of no type: refused. Then
// an Integer, after which the script says how many destructors ran.
void MeasureRefusedObjects(const std::string& qem, uint32_t count) {
    const uint16_t port = FreeLoopbackPort();
    ProgramBuilder b;
    b.Return();
    const int ran = b.AddGlobal();
    const int destructor = b.Here();
    b.Emit(OP_ADD, G(ran), VInt(1), G(ran));
    b.Return();
    b.Function("ONINIT", 0);
    const int listening = b.AddGlobal(), accepted = b.AddGlobal(), value = b.AddGlobal(), letter = b.AddGlobal();
    b.Emit(OP_COPY, VInt(0), None(), G(ran));
    b.CallNative("NETCREATECHANNELTCP", {VInt(port), VStr("127.0.0.1")}, G(listening));
    b.CallNative("NETACCEPTTCP", {G(listening), VInt(1)}, G(accepted));
    b.Emit(OP_OUTPUT, VStr("LISTENING\n"));
    const Label poll = b.NewLabel(), receive = b.NewLabel();
    b.Bind(poll);
    b.CallNative("NETDATAREADY", {G(listening), VInt(20)}, None());
    b.CallNative("NETACCEPTTCP", {G(listening), VInt(1)}, G(accepted));
    b.Emit(OP_JUMP_EQ, G(accepted), VInt(-1), At(poll));
    b.Bind(receive);
    b.CallNative("NETDATAREADY", {G(accepted), VInt(50)}, None());
    b.CallNative("NETVARRECEIVEFROMTCP", {G(accepted)}, G(value));
    b.Emit(OP_JUMP_VOID, G(value), None(), At(receive));
    b.Emit(OP_TYPE_LETTER, G(value), None(), G(letter));
    b.Emit(OP_JUMP_NE, G(letter), VStr("I"), At(receive));
    b.CallNative("OUTPUTLN", {VStr("destructors "), G(ran)}, None());
    b.Emit(OP_OUTPUT, VStr("DONE\n"));
    b.Return();
    VmClassDeclaration& secret = b.DeclareClass("TSECRET");
    secret.members = {"X"};
    secret.methods = {VmClassMethodDecl{"$$~TSECRET", destructor, 1}};
    secret.destructor = 0;
    ProgramRun run(qem, b.WriteFile(), nullptr);
    Clock::time_point listeningAt, done;
    if (!run.WaitFor("LISTENING\n", 60, listeningAt)) {
        std::fprintf(stderr, "objects: no LISTENING\n%s", run.Errors().c_str());
        return;
    }
    std::string objects = std::string("\x07", 1) + Int32(count + 1);
    objects.reserve(objects.size() + count * 25 + 1);
    const std::string one = SecretObject();
    for (uint32_t i = 0; i < count; ++i) objects += one;
    objects += std::string("\x63", 1);
    const std::string refused = Packet(objects);
    const std::unique_ptr<LoopbackPeer> peer = LoopbackPeer::ConnectWithin(port, std::chrono::seconds(10));
    if (!peer) {
        std::fprintf(stderr, "objects: cannot connect\n");
        return;
    }
    // The packet is all there before the script reads it: the time is its
    // decoding and refusal.
    peer->Send(refused);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto sent = Clock::now();
    peer->Send(Packet(std::string("\x02", 1) + Int32(1)));
    const bool answered = run.WaitFor("DONE\n", 120, done);
    std::printf("refused packet of %u TSECRET objects [%.2f MB]: %s, %.2f s from its last bytes to the answer\n", count,
                double(refused.size()) / 1e6, answered ? LineWith(run.Output(), "destructors ").c_str() : "NO ANSWER",
                std::chrono::duration<double>(done - sent).count());
}

// Fields of the process's /proc/<pid>/stat line, counted from 1 as in
// proc(5): minor faults (10), user and system ticks (14, 15).
struct ProcessStat {
    long minorFaults = -1;
    double cpuSeconds = -1;
};

ProcessStat ReadProcessStat(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ProcessStat stat;
    // The fields after the command's closing parenthesis, from the 3rd.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return stat;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields(3);
    for (std::string field; fields.size() < 16 && rest >> field;) fields.push_back(field);
    if (fields.size() < 16) return stat;
    stat.minorFaults = std::atol(fields[10].c_str());
    stat.cpuSeconds = double(std::atol(fields[14].c_str()) + std::atol(fields[15].c_str())) / sysconf(_SC_CLK_TCK);
    return stat;
}

// A script that draws frames and receives a peer's packets in each: it
// prints the frames drawn so far when an Integer (a mark) comes.
std::vector<uint8_t> FrameReceiverScript(uint16_t port) {
    ProgramBuilder b;
    b.Return();
    const int listening = b.AddGlobal(), socket = b.AddGlobal(), value = b.AddGlobal(), letter = b.AddGlobal(),
              frames = b.AddGlobal();
    b.Function("ONINIT", 1);
    b.Emit(OP_COPY, VInt(0), None(), G(frames));
    b.Emit(OP_COPY, VInt(-1), None(), G(socket));
    b.CallNative("NETCREATECHANNELTCP", {VInt(port), VStr("127.0.0.1")}, G(listening));
    b.CallNative("NETACCEPTTCP", {G(listening), VInt(1)}, None());
    b.Emit(OP_OUTPUT, VStr("LISTENING\n"));
    b.Return();
    b.Function("ONFRAME", 0);
    b.Emit(OP_ADD, G(frames), VInt(1), G(frames));
    const Label receive = b.NewLabel(), integer = b.NewLabel(), done = b.NewLabel();
    b.Emit(OP_JUMP_NE, G(socket), VInt(-1), At(receive));
    b.CallNative("NETACCEPTTCP", {G(listening), VInt(1)}, G(socket));
    b.Emit(OP_JUMP, At(done));
    b.Bind(receive);
    b.CallNative("NETVARRECEIVEFROMTCP", {G(socket)}, G(value));
    b.Emit(OP_JUMP_VOID, G(value), None(), At(done));
    b.Emit(OP_TYPE_LETTER, G(value), None(), G(letter));
    b.Emit(OP_JUMP_EQ, G(letter), VStr("I"), At(integer));
    b.Emit(OP_JUMP, At(receive));
    b.Bind(integer);
    b.CallNative("OUTPUTLN", {VStr("mark "), G(value), VStr(": frames "), G(frames)}, None());
    b.Emit(OP_JUMP, At(receive));
    b.Bind(done);
    b.Return();
    for (const char* quiet : {"ONEVENT", "ONEXIT", "ONDOWNLOAD", "ONTIMER", "DOWNLOADREADY", "ONERROR"}) {
        b.Function(quiet, 0);
        b.Return();
    }
    return b.WriteFile();
}

// The number after the last "frames " of the output, or -1.
long LastFrames(const std::string& output) {
    const size_t at = output.rfind("frames ");
    return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 7);
}

// A peer sends, `rate` times a second for `seconds`, a packet of `voids`
// Voids that ends in an element of no type (refused once the Voids are
// made), to a script that receives in each frame: the frames it drew and
// the program's minor page faults and processor time per packet.
void MeasureRefusedPacketStream(const std::string& qem, uint32_t voids, int rate, int seconds) {
    const uint16_t port = FreeLoopbackPort();
    ProgramRun run(qem, FrameReceiverScript(port), nullptr);
    Clock::time_point at;
    if (!run.WaitFor("LISTENING\n", 60, at)) {
        std::fprintf(stderr, "stream: no LISTENING\n%s", run.Errors().c_str());
        return;
    }
    const std::unique_ptr<LoopbackPeer> peer = LoopbackPeer::ConnectWithin(port, std::chrono::seconds(10));
    if (!peer) {
        std::fprintf(stderr, "stream: cannot connect\n");
        return;
    }
    std::string value = std::string("\x07", 1) + Int32(voids + 1) + std::string(voids, '\0');
    value += '\x63';
    const std::string refused = Packet(value);
    const auto mark = [&](int32_t n) {
        peer->Send(Packet(std::string("\x02", 1) + Int32(static_cast<uint32_t>(n))));
        Clock::time_point when;
        return run.WaitFor("mark " + std::to_string(n) + ":", 120, when) ? LastFrames(run.Output()) : -1;
    };
    const long framesBefore = mark(1);
    const ProcessStat before = ReadProcessStat(run.Pid());
    const auto start = Clock::now();
    long sent = 0;
    for (const auto end = start + std::chrono::seconds(seconds); Clock::now() < end;) {
        const long due = static_cast<long>(std::chrono::duration<double>(Clock::now() - start).count() * rate) + 1;
        for (; sent < due; ++sent) peer->Send(refused);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const ProcessStat after = ReadProcessStat(run.Pid());
    const long framesAfter = mark(2);
    if (framesBefore < 0 || framesAfter < 0) {
        std::fprintf(stderr, "stream: no answer to a mark\n%s", run.Errors().c_str());
        return;
    }
    const long frames = framesAfter - framesBefore;
    std::printf("%d s of refused packets of %u Voids [%.2f MB] at %d a second (%ld sent): %ld frames drawn, "
                "%.0f minor page faults and %.2f ms of processor time a packet\n",
                seconds, voids, double(refused.size()) / 1e6, rate, sent, frames,
                double(after.minorFaults - before.minorFaults) / double(sent),
                (after.cpuSeconds - before.cpuSeconds) * 1000 / double(sent));
}

// `seconds` of one-byte datagrams at `rate` a second to a script's channel:
// the bytes of warnings it wrote.
void MeasureDatagramFlood(const std::string& qem, int seconds, int rate) {
    const uint16_t port = FreeLoopbackPort();
    ProgramRun run(qem, OnInitScript([port](ProgramBuilder& b) {
                       const int channel = b.AddGlobal(), value = b.AddGlobal();
                       b.CallNative("NETCREATECHANNEL", {VInt(port), VStr("127.0.0.1"), VInt(1)}, G(channel));
                       b.Emit(OP_OUTPUT, VStr("LISTENING\n"));
                       const Label receive = b.NewLabel();
                       b.Bind(receive);
                       b.CallNative("NETDATAREADY", {G(channel), VInt(50)}, None());
                       b.CallNative("NETVARRECEIVEFROM", {G(channel)}, G(value));
                       b.Emit(OP_JUMP_VOID, G(value), None(), At(receive));
                   }),
                   nullptr);
    Clock::time_point at;
    if (!run.WaitFor("LISTENING\n", 60, at)) {
        std::fprintf(stderr, "flood: no LISTENING\n%s", run.Errors().c_str());
        return;
    }
    const size_t before = run.Output().size() + run.Errors().size();
    LoopbackDatagrams out;
    const auto start = Clock::now();
    long sent = 0;
    for (long due = 0; Clock::now() - start < std::chrono::seconds(seconds);) {
        due = static_cast<long>(std::chrono::duration<double>(Clock::now() - start).count() * rate);
        for (; sent < due; ++sent) out.SendTo(port, "x");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::string end = Packet(std::string("\x02", 1) + Int32(1));
    bool done = false;
    for (int i = 0; i < 100 && !done; ++i) {
        out.SendTo(port, end);
        done = run.WaitFor("DONE\n", 0.1, at);
    }
    const size_t written = run.Output().size() + run.Errors().size() - before;
    std::printf("%d s of one-byte datagrams at %d a second (%ld sent): %zu bytes of warnings%s\n", seconds, rate, sent,
                written, done ? "" : ", NO END");
}

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!ProgramArgument(argc, argv, qem)) return 2;
    const bool peersOnly = std::getenv("QEM_BENCH_PEERS_ONLY") != nullptr;
    if (std::getenv("QEM_BENCH_STREAM_ONLY")) {
        for (const uint32_t voids : {250000u, 270000u}) MeasureRefusedPacketStream(qem, voids, 30, 10);
        return 0;
    }
    if (!peersOnly) {
        const double idleMb = IdlePeakMb(qem);
        std::printf("idle: peak %.1f MB\n", idleMb);
        const uint32_t stated = 256u << 20;
        MeasurePackage(qem, idleMb, "forged package, a stream that expands to its stated 256 MiB",
                       RunawayPackage(stated));
        MeasurePackage(qem, idleMb, "forged package, a stream that breaks at its second byte, 256 MiB stated",
                       BrokenStreamPackage(stated));
        MeasurePacket(qem, 3000000);
    }
    constexpr uint32_t kLargest = 16u << 20;
    const uint32_t text = kLargest - 20;
    std::string largest = Packet(std::string("\x05", 1) + Int32(text) + std::string(text, 's'));
    std::string refused = largest;
    refused[15] = 99;
    MeasurePeersLeaving(qem, "20 peers, each a refused 16 MiB packet and a good one, then gone", 20, refused, false);
    MeasurePeersLeaving(qem, "40 peers, each a 16 MiB packet but its last byte, then gone", 40,
                        largest.substr(0, largest.size() - 1), true);
    // The largest packets of empty Strings and of empty Arrays: their
    // values would take more memory for each 5 bytes than a packet may.
    const uint32_t empties = (kLargest - 20) / 5;
    for (const char* item : {"\x05", "\x07"}) {
        std::string value = "\x07" + Int32(empties);
        value.reserve(value.size() + size_t{empties} * 5);
        for (uint32_t i = 0; i < empties; ++i) value.append(item, 1).append(4, '\0');
        const std::string name = std::string("1 peer, a refused 16 MiB packet of empty ") +
                                 (item[0] == 5 ? "Strings" : "Arrays") + " and a good one, then gone";
        MeasurePeersLeaving(qem, name.c_str(), 1, Packet(value), false, 5);
    }
    if (peersOnly) return 0;
    MeasureRefusedObjects(qem, 600000);
    MeasureDatagramFlood(qem, 5, 50000);
    for (const uint32_t voids : {250000u, 270000u}) MeasureRefusedPacketStream(qem, voids, 30, 10);
    return 0;
}
