/*
 * Plays a video file in an X11 window. Open opens the media plug-in's pictures and, when a sound
 * track decodes and its stream opens, an AudioStream; it then opens an X connection and child
 * window of its own and starts a thread running Run. The thread decodes one frame at a time with
 * m_lock released, waits under m_lock until the clock reaches the frame's time, then Put scales it
 * into an XImage under m_x and draws it when shown. Play, Halt and Seek leave orders under m_lock
 * and wake the thread. Close, also called by the destructor, joins the thread before freeing the
 * sound, the X objects and the pictures.
 */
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
#include "platform/MediaFile.h"
#include "platform/XErrors.h"

namespace {

using Clock = std::chrono::steady_clock;

// The largest side a video window takes.
constexpr int32_t kMaxSide = 16384;

// Two locks split the state: m_x for the X objects, m_lock for the thread's orders and the clock.
// Run releases m_lock before calling Put, so the thread never holds both at once.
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
        // Sizes are 0 and the answer false before Open has succeeded and after Close.
        width = m_pictures ? m_videoWidth : 0;
        height = m_pictures ? m_videoHeight : 0;
        return m_pictures != nullptr;
    }

private:
    bool OpenWindow();
    void Run();
    // The next decoded picture, held by the plug-in, and its time in
    // m_frameMs; false at the end.
    bool Decode();
    // The held picture into the window at the rectangle's size.
    void Put();
    // Where the picture should be now, in milliseconds.
    int64_t ClockMs();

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

    // Decoding, by the plug-in on the device's thread.
    const QemMediaPlugin* m_plugin = nullptr;
    std::shared_ptr<const MediaFile> m_file;
    QemMediaPictures* m_pictures = nullptr;
    int32_t m_videoWidth = 0, m_videoHeight = 0;
    int64_t m_frameMs = -1;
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
    m_plugin = MediaPlugin();
    if (!m_plugin) return Fail(kNoMediaPlugin);
    char reason[512] = {};
    // The plug-in writes the video's size and length through the pointers, and its reason for
    // failing into the buffer.
    m_pictures = m_plugin->OpenPictures(file->Descriptor(), "avi", path.c_str(), kMaxSide, &m_videoWidth,
                                        &m_videoHeight, &m_lengthMs, reason, sizeof reason);
    if (!m_pictures) return Fail(reason);
    m_file = file;
    // The sound track, when there is one that decodes.
    m_audio = std::make_unique<AvAudioDecoder>();
    std::string ignored;
    // A file whose sound track does not decode still plays: m_sound stays null, and ClockMs then
    // runs on the wall clock.
    if (m_audio->Open(file, "avi", ignored)) {
        m_sound = std::make_unique<AudioStream>(*m_audio, nullptr);
        if (!m_sound->Open()) m_sound.reset();
    }
    // The decoder is dropped when its stream could not open, so m_audio is non-null only together
    // with m_sound.
    if (!m_sound) m_audio.reset();
    // The window starts at the video's own size until Place changes it.
    m_width = m_videoWidth;
    m_height = m_videoHeight;
    if (!OpenWindow()) return false;
    // The thread is started last: Play and Seek take m_thread.joinable() to mean a file is open.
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
    // Without a parent the window is made on the root window, as a top-level window.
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
    // The thread uses the pictures, the sound and the X objects, so it is stopped before any of
    // them is freed. m_quit is set under m_lock so Run cannot miss it between its check and its
    // wait.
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
    if (m_pictures) m_plugin->ClosePictures(m_pictures);
    m_pictures = nullptr;
    m_file.reset();
}

// m_startMs is kept and only m_startTime restarted, so the wall clock resumes from the position
// where Halt or Seek left it.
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
    // Elapsed time is folded into m_startMs, so PositionMs answers the halted position: started at
    // 1000 ms and halted 2500 ms later, m_startMs becomes 3500.
    if (m_playing) m_startMs += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_startTime).count();
    m_playing = false;
    if (m_sound) m_sound->Halt();
    return true;
}

bool VideoDevice::Seek(int64_t milliseconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_thread.joinable()) return Fail("No file is open.");
    // With a length of 60000, Seek(-5) goes to 0 and Seek(90000) to 60000; a negative length
    // clamps everything to 0.
    milliseconds = std::clamp<int64_t>(milliseconds, 0, std::max<int64_t>(m_lengthMs, 0));
    // Run takes a non-negative m_seekTo as an order; -1 means there is none.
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
    // While the sound plays, its position is the clock, so the frames follow the audio.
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
        // m_shown decides whether Put draws; a hidden window's image is still filled.
        m_shown = shown;
    }
    return true;
}

bool VideoDevice::Place(int32_t x, int32_t y, int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(m_x);
    if (!m_display) return Fail("No file is open.");
    // A width of 0 becomes 1 and one of 20000 becomes 16384.
    m_width = std::clamp(width, 1, kMaxSide);
    m_height = std::clamp(height, 1, kMaxSide);
    XMoveResizeWindow(m_display, m_window, x, y, static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
    XSync(m_display, False);
    return true;
}

bool VideoDevice::Decode() { return m_plugin->NextPicture(m_pictures, &m_frameMs); }

void VideoDevice::Put() {
    std::lock_guard<std::mutex> guard(m_x);
    if (!m_display) return;
    // The image is remade only when the window's size changed. A 640 x 480 window takes 1228800
    // zeroed bytes, 2560 per line. When XCreateImage fails, m_image stays null and the next Put
    // tries again.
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
    // The plug-in scales its held picture into the image at the window's size; when that fails
    // nothing is drawn.
    if (!m_plugin->PutPicture(m_pictures, reinterpret_cast<uint8_t*>(m_image->data), m_width, m_height,
                              m_image->bytes_per_line))
        return;
    if (m_shown) {
        XPutImage(m_display, m_window, m_gc, m_image, 0, 0, 0, 0, static_cast<unsigned>(m_width),
                  static_cast<unsigned>(m_height));
        XFlush(m_display);
    }
}

void VideoDevice::Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_quit) {
        // Seeks are handled first, even while halted. Decoding runs with m_lock released so Play,
        // Halt and Seek are not held up. A frame is passed over while its time plus 1 is below the
        // target: for a target of 5000, a frame at 4960 is skipped, while ones at 4999 and 5000
        // are kept. A frame without a time (negative) ends the skipping.
        if (m_seekTo >= 0) {
            const int64_t target = m_seekTo;
            m_seekTo = -1;
            m_haveFrame = false;
            // The frames before the target are passed over.
            guard.unlock();
            m_plugin->SeekPictures(m_pictures, target);
            bool decoded;
            while ((decoded = Decode()) && m_frameMs >= 0 && m_frameMs + 1 < target) {
            }
            guard.lock();
            // The frame the skipping stopped at is the next one shown. At the end of the stream
            // none is held, and the playing branch then meets the end again.
            m_haveFrame = decoded;
            continue;
        }
        if (!m_playing) {
            // This wait has no timeout; Play, Seek and Close wake it.
            m_wake.wait(guard);
            continue;
        }
        if (!m_haveFrame) {
            guard.unlock();
            const bool decoded = Decode();
            guard.lock();
            // A Seek that came during decoding wins: the seek branch clears m_haveFrame, so this
            // frame is dropped.
            if (m_seekTo >= 0) continue;
            if (!decoded) {
                // A Halt that came during decoding is not taken as the end of the video and is not
                // reported.
                if (!m_playing) continue;
                // Repeating becomes a seek to 0, which the top of the loop carries out on the next
                // round.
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
                // m_ended runs without m_lock, so a callback that calls Play, Halt or Seek does
                // not deadlock.
                guard.unlock();
                if (m_ended) m_ended();
                guard.lock();
                continue;
            }
            m_haveFrame = true;
        }
        // The frame waits for its time (a late one is shown at once).
        const int64_t due = m_frameMs;
        const int64_t now = ClockMs();
        if (due > now) {
            // The wait is at most 20 ms, so a sound clock is read again often: with the frame due
            // at 1000 and the clock at 950, it waits 20 ms and checks again.
            m_wake.wait_for(guard, std::chrono::milliseconds(std::min<int64_t>(due - now, 20)));
            continue;
        }
        guard.unlock();
        Put();
        guard.lock();
        // The frame is used up; the next round decodes the one after it.
        m_haveFrame = false;
    }
}

}  // namespace

std::unique_ptr<MediaDevice> MakeVideoDevice(std::function<void()> ended, uintptr_t parent) {
    return std::make_unique<VideoDevice>(std::move(ended), parent);
}

// A connection of its own is opened and closed on each call, and a window id of 0 answers false.
bool WindowOuterSize(uintptr_t window, int32_t& width, int32_t& height) {
    InstallXErrorHandler();
    ::Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XWindowAttributes attributes;
    bool ok = window && XWindowAlive(display, static_cast<Window>(window)) &&
              XGetWindowAttributes(display, static_cast<Window>(window), &attributes);
    if (ok) {
        // For an 800 x 600 window with a border of 1 and frame extents 4, 4, 24, 4, the answer is
        // 810 x 630.
        width = attributes.width + 2 * attributes.border_width;
        height = attributes.height + 2 * attributes.border_width;
        // A window manager's frame: left, right, top, bottom.
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // With True, XInternAtom answers None when no client has made the atom; then no frame is
        // added.
        const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", True);
        if (extents != None &&
            XGetWindowProperty(display, static_cast<Window>(window), extents, 0, 4, False, XA_CARDINAL, &type, &format,
                               &count, &after, &data) == Success &&
            data && format == 32 && count == 4) {
            // Xlib hands back 32-bit properties as an array of long.
            const long* e = reinterpret_cast<const long*>(data);
            width += static_cast<int32_t>(e[0] + e[1]);
            height += static_cast<int32_t>(e[2] + e[3]);
        }
        if (data) XFree(data);
    }
    XCloseDisplay(display);
    return ok;
}
