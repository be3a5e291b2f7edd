// The program on hostile payloads from outside: forged module packages that
// a script's LoadModule unpacks, and a TCP variable packet whose value
// decodes to many values. For each: the program's peak resident memory
// above the idle program, the most bytes its folders gained at any moment
// (sampled every millisecond), the time it took, and what it said.
//
//   bench_hostile_payloads <qem program>   (under a display, e.g. xvfb-run -a)
//
// Targets: each package refused within 2 s, at most 64 MB above idle and
// 16 MB written; the packet at most eight times its size plus 8 MB above
// the program listening for it, and the three packets after it received.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ProgramRun.h"
#include "support/LoopbackPeer.h"
#include "support/PackageMaker.h"
#include "support/ProgramBuilder.h"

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

}  // namespace

int main(int argc, char** argv) {
    std::string qem;
    if (!ProgramArgument(argc, argv, qem)) return 2;
    const double idleMb = IdlePeakMb(qem);
    std::printf("idle: peak %.1f MB\n", idleMb);
    const uint32_t stated = 256u << 20;
    MeasurePackage(qem, idleMb, "forged package, a stream that expands to its stated 256 MiB", RunawayPackage(stated));
    MeasurePackage(qem, idleMb, "forged package, a stream that breaks at its second byte, 256 MiB stated",
                   BrokenStreamPackage(stated));
    MeasurePacket(qem, 3000000);
    return 0;
}
