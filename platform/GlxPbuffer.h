// A GLX 1.3 p-buffer with a GL context of its own, which shares display
// lists and textures with the context that was current when it was made
// (the window's, as a rule), on that context's display. Used on the thread
// that made it.
#pragma once

#include <memory>

class GlxPbuffer {
public:
    // What the display of the current GL context offers.
    enum class Offer {
        Pbuffers,      // p-buffer configurations (GLX 1.3)
        FloatConfigs,  // configurations with float colour (GLX_ARB_fbconfig_float)
    };
    static bool Offers(Offer what);

    // The configuration asked for: at least these bits in each of red,
    // green, blue and alpha and in depth, single-buffered.
    struct Format {
        int colourBits = 8;
        int depthBits = 0;
        // Float components: float configurations, else NVIDIA's float
        // p-buffers (GLX_NV_float_buffer); none without either.
        bool floatColour = false;
    };

    // A p-buffer of that size whose context shares with the current one; null
    // when no context is current, no configuration matches or the display
    // refuses the p-buffer or its context. Nothing is made current.
    static std::unique_ptr<GlxPbuffer> Create(int width, int height, const Format& format);

    // Makes the saved context current again when the p-buffer's is (on this
    // thread), then destroys the context and the p-buffer.
    ~GlxPbuffer();
    GlxPbuffer(const GlxPbuffer&) = delete;
    GlxPbuffer& operator=(const GlxPbuffer&) = delete;

    // The size the display gave the p-buffer.
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The p-buffer's context on the p-buffer.
    bool MakeCurrent();
    // The context (with its drawables) that was current at creation.
    bool MakeSavedCurrent();
    // Whether the p-buffer's context is current on this thread.
    bool IsCurrent() const;

private:
    struct Handles;
    explicit GlxPbuffer(std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> m_handles;
    int m_width = 0, m_height = 0;
};
