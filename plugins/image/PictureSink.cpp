#include "PictureSink.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// Bytes past the end of every buffer the scaler reads or writes: its vector
// code may touch a little beyond the last texel of a row.
constexpr size_t kPadding = QEM_IMAGE_OUT_PADDING;

// The scaler's filters hold about as many taps as the ratio of the sides,
// and past a couple of hundred it cascades in ways that need the whole
// picture at once; blocks of the source are averaged first so that it
// never shrinks a side more than this.
constexpr int64_t kMaxScalerRatio = 32;

// The rows gathered before they go to the scaler: about a megabyte.
constexpr size_t kSliceBytes = size_t{1} << 20;
constexpr int32_t kMaxSliceRows = 64;

// Area averaging where a side shrinks (and linear interpolation where it
// grows), rounded accurately, colour channels at full resolution: within a
// step of what a box filter over the same area gives.
constexpr int kScalerFlags = SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;

AVPixelFormat PixelFormat(int32_t channels) {
    switch (channels) {
    case 1: return AV_PIX_FMT_GRAY8;
    case 2: return AV_PIX_FMT_YA8;
    case 3: return AV_PIX_FMT_RGB24;
    default: return AV_PIX_FMT_RGBA;
    }
}

int32_t CeilDiv(int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); }

}  // namespace

PictureSink::~PictureSink() {
    std::free(m_out);
    std::free(m_ownRow);
    std::free(m_columns);
    std::free(m_sums);
    std::free(m_slice);
    sws_freeContext(m_scaler);
}

bool PictureSink::Start(int32_t width, int32_t height, int32_t channels, const QemImageTarget& target,
                        const QemImageRequest* request, uint8_t* into) {
    if (width < 1 || height < 1 || channels < 1 || channels > 4 || target.width < 1 || target.height < 1 ||
        target.width > QEM_IMAGE_MAX_SIDE || target.height > QEM_IMAGE_MAX_SIDE)
        return false;
    m_width = width;
    m_height = height;
    m_channels = channels;
    m_targetWidth = target.width;
    m_targetHeight = target.height;
    m_request = request;
    m_into = into;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    const size_t outBytes = static_cast<size_t>(target.width) * static_cast<size_t>(target.height) *
                            static_cast<size_t>(channels);
    m_result = into;
    if (!m_result) {
        m_out = static_cast<uint8_t*>(std::malloc(outBytes + kPadding));
        if (!m_out) return false;
        m_result = m_out;
    }
    if (width == target.width && height == target.height) {
        m_mode = Mode::Copy;
        m_row = m_result;
        return true;
    }
    m_ownRow = static_cast<uint8_t*>(std::malloc(rowBytes + kPadding));
    if (!m_ownRow) return false;
    if (target.nearest) {
        m_mode = Mode::Nearest;
        m_columns = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * static_cast<size_t>(target.width)));
        if (!m_columns) return false;
        // 16.16 fixed point, as the engine's own nearest-texel resizing.
        const int64_t stepX = (int64_t{width} << 16) / target.width;
        for (int32_t x = 0; x < target.width; ++x) m_columns[x] = static_cast<int32_t>((x * stepX) >> 16);
        m_stepY = (int64_t{height} << 16) / target.height;
        m_row = m_ownRow;
        return true;
    }
    m_mode = Mode::Scale;
    return StartScaler();
}

bool PictureSink::StartScaler() {
    m_kx = m_width > kMaxScalerRatio * m_targetWidth ? CeilDiv(m_width, kMaxScalerRatio * m_targetWidth) : 1;
    m_ky = m_height > kMaxScalerRatio * m_targetHeight ? CeilDiv(m_height, kMaxScalerRatio * m_targetHeight) : 1;
    m_reducedWidth = CeilDiv(m_width, m_kx);
    m_reducedHeight = CeilDiv(m_height, m_ky);
    const size_t reducedRow = static_cast<size_t>(m_reducedWidth) * static_cast<size_t>(m_channels);
    if (m_kx > 1 || m_ky > 1) {
        m_sums = static_cast<uint32_t*>(std::calloc(reducedRow, sizeof(uint32_t)));
        if (!m_sums) return false;
    }
    if (m_reducedWidth == m_targetWidth && m_reducedHeight == m_targetHeight) {
        // Whole blocks made the size: their averages are the picture.
        m_row = m_ownRow;
        return true;
    }
    const AVPixelFormat format = PixelFormat(m_channels);
    m_scaler = sws_getContext(m_reducedWidth, m_reducedHeight, format, m_targetWidth, m_targetHeight, format,
                              kScalerFlags, nullptr, nullptr, nullptr);
    if (!m_scaler) return false;
    m_sliceCapacity = static_cast<int32_t>(std::clamp<size_t>(kSliceBytes / reducedRow, 1, kMaxSliceRows));
    m_slice = static_cast<uint8_t*>(std::malloc(reducedRow * static_cast<size_t>(m_sliceCapacity) + kPadding));
    if (!m_slice) return false;
    m_row = m_kx > 1 || m_ky > 1 ? m_ownRow : m_slice;
    return true;
}

uint8_t* PictureSink::ScalerRow() const {
    const size_t reducedRow = static_cast<size_t>(m_reducedWidth) * static_cast<size_t>(m_channels);
    if (!m_scaler) return m_result + static_cast<size_t>(m_sliceStart + m_sliceRows) * reducedRow;
    return m_slice + static_cast<size_t>(m_sliceRows) * reducedRow;
}

bool PictureSink::FlushSlice() {
    if (m_sliceRows == 0) return true;
    if (m_scaler) {
        const uint8_t* const source[4] = {m_slice, nullptr, nullptr, nullptr};
        const int sourceStride[4] = {m_reducedWidth * m_channels, 0, 0, 0};
        uint8_t* const target[4] = {m_result, nullptr, nullptr, nullptr};
        const int targetStride[4] = {m_targetWidth * m_channels, 0, 0, 0};
        const int rows = sws_scale(m_scaler, source, sourceStride, m_sliceStart, m_sliceRows, target, targetStride);
        if (rows < 0) return false;
        m_rowsOut += rows;
    }
    m_sliceStart += m_sliceRows;
    m_sliceRows = 0;
    // The last slice leaves every row of the target written.
    return m_sliceStart < m_reducedHeight || !m_scaler || m_rowsOut == m_targetHeight;
}

bool PictureSink::Commit() {
    if (m_rowsIn >= m_height) return false;
    const int32_t y = m_rowsIn++;
    const bool last = m_rowsIn == m_height;
    const size_t texel = static_cast<size_t>(m_channels);
    switch (m_mode) {
    case Mode::Copy:
        if (!last) m_row += static_cast<size_t>(m_width) * texel;
        break;
    case Mode::Nearest: {
        const size_t targetRow = static_cast<size_t>(m_targetWidth) * texel;
        for (; m_nextOut < m_targetHeight && ((m_nextOut * m_stepY) >> 16) == y; ++m_nextOut) {
            uint8_t* out = m_result + static_cast<size_t>(m_nextOut) * targetRow;
            for (int32_t x = 0; x < m_targetWidth; ++x)
                std::memcpy(out + static_cast<size_t>(x) * texel, m_row + static_cast<size_t>(m_columns[x]) * texel,
                            texel);
        }
        break;
    }
    case Mode::Scale:
        if (m_sums) {
            // Sums of blocks: at most (2^31 / 255) texels a block, far more
            // than the largest ratio makes.
            for (int32_t x = 0; x < m_width; ++x)
                for (size_t k = 0; k < texel; ++k)
                    m_sums[static_cast<size_t>(x / m_kx) * texel + k] += m_row[static_cast<size_t>(x) * texel + k];
            if (++m_rowsInBlock < m_ky && !last) break;
            uint8_t* reduced = ScalerRow();
            for (int32_t X = 0; X < m_reducedWidth; ++X) {
                const uint32_t n = static_cast<uint32_t>(m_rowsInBlock) *
                                   static_cast<uint32_t>(std::min(m_kx, m_width - X * m_kx));
                for (size_t k = 0; k < texel; ++k) {
                    uint32_t& sum = m_sums[static_cast<size_t>(X) * texel + k];
                    reduced[static_cast<size_t>(X) * texel + k] = static_cast<uint8_t>((sum + n / 2) / n);
                    sum = 0;
                }
            }
            m_rowsInBlock = 0;
        }
        if (++m_sliceRows == m_sliceCapacity || last || !m_scaler) {
            if (!FlushSlice()) return false;
        }
        if (!m_sums) m_row = ScalerRow();
        break;
    }
    if (m_request && m_request->Stop && m_request->Stop(m_request->context)) {
        m_stopped = true;
        return false;
    }
    return true;
}

uint8_t* PictureSink::Take() {
    if (!Complete()) return nullptr;
    m_out = nullptr;
    return m_result;
}

int32_t ScalePicture(const uint8_t* source, int32_t width, int32_t height, int32_t channels,
                     const QemImageTarget* target, uint8_t* out) {
    if (!source || !target || !out) return 0;
    PictureSink sink;
    if (!sink.Start(width, height, channels, *target, nullptr, out)) return 0;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(channels);
    for (int32_t y = 0; y < height; ++y) {
        std::memmove(sink.Row(), source + static_cast<size_t>(y) * rowBytes, rowBytes);
        if (!sink.Commit()) return 0;
    }
    return sink.Take() ? 1 : 0;
}
