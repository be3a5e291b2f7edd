#include "platform/VideoDevice.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/AudioStream.h"
#include "platform/AvAudioDecoder.h"
#include "platform/AvInput.h"
#include "platform/XErrors.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// The largest side a video window takes.
constexpr int32_t kMaxSide = 16384;

class VideoDevice : public MediaDevice {
public:
    VideoDevice(std::function<void()> ended, uintptr_t parent) : m_ended(std::move(ended)), m_parent(parent) {}
    ~VideoDevice() override { Close(); }

    bool Open(const std::string& path) override;
    bool Play(bool repeat) override;
    bool Halt() override;
    bool Seek(int64_t milliseconds) override;
    int64_t LengthMs() override { return m_lengthMs; }
    int64_t PositionMs() override;
    bool SetVolume(float gain) override;
    void Close() override;
    bool Show(bool shown) override;
    bool Place(int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool VideoSize(int32_t& width, int32_t& height) override {
        width = m_codec ? m_codec->width : 0;
        height = m_codec ? m_codec->height : 0;
        return m_codec != nullptr;
    }

private:
    bool OpenWindow();
    void Run();
    // The next decoded frame into m_frame; false at the end.
    bool Decode();
    // The decoded frame into the window at the rectangle's size.
    void Put();
    // Where the picture should be now, in milliseconds.
    int64_t ClockMs();
    int64_t FrameMs(const AVFrame* frame) const;

    std::function<void()> m_ended;
    uintptr_t m_parent;

    // The window, its picture and the X connection (m_x guards them).
    std::mutex m_x;
    ::Display* m_display = nullptr;
    Window m_window = 0;
    GC m_gc = nullptr;
    Visual* m_visual = nullptr;
    int m_depth = 0;
    XImage* m_image = nullptr;
    int32_t m_width = 1, m_height = 1;
    bool m_shown = false;

    // Decoding, on the device's thread.
    AvInput m_input;
    AVFormatContext* m_format = nullptr;  // m_input's
    AVCodecContext* m_codec = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scaler = nullptr;
    int m_stream = -1;
    bool m_drained = false;
    bool m_haveFrame = false;
    int64_t m_lengthMs = 0;

    std::unique_ptr<AvAudioDecoder> m_audio;
    std::unique_ptr<AudioStream> m_sound;

    // The thread's orders (m_lock guards them and the clock).
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_quit = false;
    bool m_playing = false;
    bool m_repeat = false;
    int64_t m_seekTo = -1;
    // The clock without sound: the position at the last start and when.
    int64_t m_startMs = 0;
    Clock::time_point m_startTime;
};

bool VideoDevice::Open(const std::string& path) {
    // A video is streamed: no cap on its size. The pictures and the sound
    // track read the one opened file, each at its own position.
    const std::shared_ptr<const MediaFile> file = OpenFile(path);
    if (!file) return false;
    std::string error;
    if (!m_input.Open(file, "avi", error)) return Fail(error);
    m_format = m_input.Format();
    if (avformat_find_stream_info(m_format, nullptr) < 0) return Fail("Cannot read " + path);
    const AVCodec* decoder = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (m_stream < 0 || !decoder) return Fail("No picture in " + path);
    m_codec = avcodec_alloc_context3(decoder);
    if (!m_codec || avcodec_parameters_to_context(m_codec, m_format->streams[m_stream]->codecpar) < 0 ||
        avcodec_open2(m_codec, decoder, nullptr) < 0) {
        avcodec_free_context(&m_codec);
        return Fail("Cannot decode the picture of " + path);
    }
    if (m_codec->width <= 0 || m_codec->height <= 0 || m_codec->width > kMaxSide || m_codec->height > kMaxSide) {
        avcodec_free_context(&m_codec);
        return Fail("The picture of " + path + " has no size a window takes");
    }
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_frame || !m_packet) return Fail("Out of memory");
    const AVStream* stream = m_format->streams[m_stream];
    if (m_format->duration > 0)
        m_lengthMs = m_format->duration / (AV_TIME_BASE / 1000);
    else if (stream->duration > 0)
        m_lengthMs = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    // The sound track, when there is one that decodes.
    m_audio = std::make_unique<AvAudioDecoder>();
    std::string ignored;
    if (m_audio->Open(file, "avi", ignored)) {
        m_sound = std::make_unique<AudioStream>(*m_audio, nullptr);
        if (!m_sound->Open()) m_sound.reset();
    }
    if (!m_sound) m_audio.reset();
    m_width = m_codec->width;
    m_height = m_codec->height;
    if (!OpenWindow()) return false;
    m_thread = std::thread(&VideoDevice::Run, this);
    return true;
}

bool VideoDevice::OpenWindow() {
    std::lock_guard<std::mutex> guard(m_x);
    InstallXErrorHandler();
    m_display = XOpenDisplay(nullptr);
    if (!m_display) return Fail("No display for the video");
    const int screen = DefaultScreen(m_display);
    m_visual = DefaultVisual(m_display, screen);
    m_depth = DefaultDepth(m_display, screen);
    // Frames are put as 32-bit B, G, R, x words.
    if (m_depth < 24 || m_visual->red_mask != 0xFF0000 || m_visual->green_mask != 0xFF00 ||
        m_visual->blue_mask != 0xFF)
        return Fail("The display's pixels are not 24-bit RGB");
    const Window parent = m_parent ? static_cast<Window>(m_parent) : RootWindow(m_display, screen);
    if (!XWindowAlive(m_display, parent)) return Fail("The parent window is gone");
    const bool made = XRequestsSucceed(m_display, [&] {
        m_window = XCreateSimpleWindow(m_display, parent, 0, 0, static_cast<unsigned>(m_width),
                                       static_cast<unsigned>(m_height), 0, BlackPixel(m_display, screen),
                                       BlackPixel(m_display, screen));
        m_gc = XCreateGC(m_display, m_window, 0, nullptr);
    });
    return made || Fail("Cannot make the video's window");
}

void VideoDevice::Close() {
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_quit = true;
            m_wake.notify_all();
        }
        m_thread.join();
    }
    if (m_sound) m_sound->Close();
    m_sound.reset();
    m_audio.reset();
    {
        std::lock_guard<std::mutex> guard(m_x);
        if (m_image) XDestroyImage(m_image);  // frees its pixels too
        m_image = nullptr;
        if (m_display) {
            if (m_gc) XFreeGC(m_display, m_gc);
            if (m_window) XDestroyWindow(m_display, m_window);
            XCloseDisplay(m_display);
        }
        m_gc = nullptr;
        m_window = 0;
        m_display = nullptr;
    }
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_codec);
    m_input.Close();
    m_format = nullptr;
}

bool VideoDevice::Play(bool repeat) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) return Fail("No file is open.");
    m_repeat = repeat;
    m_playing = true;
    m_startTime = Clock::now();
    if (m_sound) m_sound->Play(false);
    m_wake.notify_all();
    return true;
}

bool VideoDevice::Halt() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_playing) m_startMs += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_startTime).count();
    m_playing = false;
    if (m_sound) m_sound->Halt();
    return true;
}

bool VideoDevice::Seek(int64_t milliseconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) return Fail("No file is open.");
    milliseconds = std::clamp<int64_t>(milliseconds, 0, std::max<int64_t>(m_lengthMs, 0));
    m_seekTo = milliseconds;
    m_startMs = milliseconds;
    m_startTime = Clock::now();
    if (m_sound) m_sound->Seek(milliseconds);
    m_wake.notify_all();
    return true;
}

int64_t VideoDevice::PositionMs() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_playing ? ClockMs() : m_startMs;
}

int64_t VideoDevice::ClockMs() {
    if (m_sound && m_sound->Playing()) return m_sound->PositionMs();
    return m_startMs + std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_startTime).count();
}

bool VideoDevice::SetVolume(float gain) {
    if (m_sound) m_sound->SetGain(gain);
    return true;
}

bool VideoDevice::Show(bool shown) {
    {
        std::lock_guard<std::mutex> guard(m_x);
        if (!m_display) return Fail("No file is open.");
        if (shown)
            XMapRaised(m_display, m_window);
        else
            XUnmapWindow(m_display, m_window);
        XSync(m_display, False);
        m_shown = shown;
    }
    return true;
}

bool VideoDevice::Place(int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(m_x);
    if (!m_display) return Fail("No file is open.");
    m_width = std::clamp(width, 1, kMaxSide);
    m_height = std::clamp(height, 1, kMaxSide);
    XMoveResizeWindow(m_display, m_window, x, y, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    XSync(m_display, False);
    return true;
}

int64_t VideoDevice::FrameMs(const AVFrame* frame) const {
    const AVStream* stream = m_format->streams[m_stream];
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) return -1;
    if (stream->start_time != AV_NOPTS_VALUE) pts -= stream->start_time;
    return av_rescale_q(pts, stream->time_base, AVRational{1, 1000});
}

bool VideoDevice::Decode() {
    for (;;) {
        const int got = avcodec_receive_frame(m_codec, m_frame);
        if (got == 0) return true;
        if (got != AVERROR(EAGAIN)) return false;
        if (m_drained) return false;
        if (av_read_frame(m_format, m_packet) < 0) {
            m_drained = true;
            avcodec_send_packet(m_codec, nullptr);
            continue;
        }
        if (m_packet->stream_index == m_stream) avcodec_send_packet(m_codec, m_packet);
        av_packet_unref(m_packet);
    }
}

void VideoDevice::Put() {
    std::lock_guard<std::mutex> guard(m_x);
    if (!m_display) return;
    if (!m_image || m_image->width != m_width || m_image->height != m_height) {
        if (m_image) XDestroyImage(m_image);
        char* pixels = static_cast<char*>(calloc(static_cast<size_t>(m_width) * m_height, 4));
        m_image = XCreateImage(m_display, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0, pixels,
                               static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 32, m_width * 4);
        if (!m_image) {
            free(pixels);
            return;
        }
    }
    m_scaler = sws_getCachedContext(m_scaler, m_frame->width, m_frame->height,
                                    static_cast<AVPixelFormat>(m_frame->format), m_width, m_height, AV_PIX_FMT_BGR0,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler) return;
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(m_image->data)};
    const int strides[1] = {m_image->bytes_per_line};
    sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, m_frame->height, planes, strides);
    if (m_shown) {
        XPutImage(m_display, m_window, m_gc, m_image, 0, 0, 0, 0, static_cast<unsigned>(m_width),
                  static_cast<unsigned>(m_height));
        XFlush(m_display);
    }
}

void VideoDevice::Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_quit) {
        if (m_seekTo >= 0) {
            const int64_t target = m_seekTo;
            m_seekTo = -1;
            const AVStream* stream = m_format->streams[m_stream];
            int64_t ts = av_rescale_q(target, AVRational{1, 1000}, stream->time_base);
            if (stream->start_time != AV_NOPTS_VALUE) ts += stream->start_time;
            av_seek_frame(m_format, m_stream, ts, AVSEEK_FLAG_BACKWARD);
            avcodec_flush_buffers(m_codec);
            m_drained = false;
            m_haveFrame = false;
            // The frames before the target are passed over.
            guard.unlock();
            bool decoded;
            while ((decoded = Decode()) && FrameMs(m_frame) >= 0 && FrameMs(m_frame) + 1 < target) av_frame_unref(m_frame);
            guard.lock();
            m_haveFrame = decoded;
            continue;
        }
        if (!m_playing) {
            m_wake.wait(guard);
            continue;
        }
        if (!m_haveFrame) {
            guard.unlock();
            const bool decoded = Decode();
            guard.lock();
            if (m_seekTo >= 0) continue;
            if (!decoded) {
                if (!m_playing) continue;
                if (m_repeat) {
                    m_seekTo = 0;
                    m_startMs = 0;
                    m_startTime = Clock::now();
                    if (m_sound) {
                        m_sound->Seek(0);
                        m_sound->Play(false);
                    }
                    continue;
                }
                // The end: halted at the end, and said once.
                m_startMs = m_lengthMs;
                m_playing = false;
                if (m_sound) m_sound->Halt();
                guard.unlock();
                if (m_ended) m_ended();
                guard.lock();
                continue;
            }
            m_haveFrame = true;
        }
        // The frame waits for its time (a late one is shown at once).
        const int64_t due = FrameMs(m_frame);
        const int64_t now = ClockMs();
        if (due > now) {
            m_wake.wait_for(guard, std::chrono::milliseconds(std::min<int64_t>(due - now, 20)));
            continue;
        }
        guard.unlock();
        Put();
        av_frame_unref(m_frame);
        guard.lock();
        m_haveFrame = false;
    }
}

}  // namespace

std::unique_ptr<MediaDevice> MakeVideoDevice(std::function<void()> ended, uintptr_t parent) {
    return std::make_unique<VideoDevice>(std::move(ended), parent);
}

bool WindowOuterSize(uintptr_t window, int32_t& width, int32_t& height) {
    InstallXErrorHandler();
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XWindowAttributes attributes;
    bool ok = window && XWindowAlive(display, static_cast<Window>(window)) &&
              XGetWindowAttributes(display, static_cast<Window>(window), &attributes);
    if (ok) {
        width = attributes.width + 2 * attributes.border_width;
        height = attributes.height + 2 * attributes.border_width;
        // A window manager's frame: left, right, top, bottom.
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
        if (extents != None &&
            XGetWindowProperty(display, static_cast<Window>(window), extents, 0, 4, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 4) {
            const long* e = reinterpret_cast<const long*>(data);
            width += static_cast<int32_t>(e[0] + e[1]);
            height += static_cast<int32_t>(e[2] + e[3]);
        }
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return ok;
}
