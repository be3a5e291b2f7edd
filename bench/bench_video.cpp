// The video player's picture path: 300 frames of a 640x480, 25 fps MPEG-4
// video decoded, scaled and put into a child window (under Xvfb or any X
// display) by the video device as it plays them, side by side with libavcodec
// decoding the same frames alone. Both count the CPU time of the whole
// process; the device's run also says whether it kept 25 frames a second.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/VideoDevice.h"
#include "support/MediaFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

constexpr int kFrames = 300;

const std::string& VideoFile() {
    static const std::string path = [] {
        const std::string p = "/tmp/qem-bench-video-" + std::to_string(getpid()) + ".avi";
        qemtest::VideoSpec spec;
        spec.width = 640;
        spec.height = 480;
        spec.fps = 25;
        spec.seconds = kFrames / 25.0;
        spec.codec = "mpeg4";
        spec.moving = true;
        if (!qemtest::WriteVideo(p, spec)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

void DecodeAlone(benchmark::State& state) {
    const std::string& path = VideoFile();
    int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            state.SkipWithError("cannot open the video");
            return;
        }
        const AVCodec* decoder = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        avcodec_open2(codec, decoder, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        frames = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                ++frames;
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            drain();
        }
        avcodec_send_packet(codec, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(DecodeAlone)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void PlayIntoAWindow(benchmark::State& state) {
    const std::string& path = VideoFile();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        state.SkipWithError("no X display");
        return;
    }
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, 0, 0);
    XMapWindow(display, parent);
    XSync(display, False);
    double wall = 0;
    for (auto _ : state) {
        std::atomic<bool> ended{false};
        auto device = MakeVideoDevice([&] { ended = true; }, parent);
        if (!device->Open(path)) {
            state.SkipWithError(device->LastError().c_str());
            break;
        }
        device->Place(0, 0, 640, 480);
        device->Show(true);
        const auto start = std::chrono::steady_clock::now();
        device->Play(false);
        while (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        device->Close();
    }
    // 300 frames at 25 fps take 12 s when no frame is late.
    state.counters["wall_s"] = wall;
    state.counters["fps"] = kFrames / wall;
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
BENCHMARK(PlayIntoAWindow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
