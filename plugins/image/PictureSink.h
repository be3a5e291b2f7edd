// Where a decoder puts a picture's rows, top row first: the sink makes of
// them the picture at the size asked for, holding no more of the source than
// a few rows. Rows of the same size go straight into the result; the
// nearest texels are picked from each row as it comes; otherwise libswscale
// averages areas where a side shrinks and interpolates where it grows,
// taking the rows in slices.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scene/ImagePlugin.h"

struct SwsContext;

class PictureSink {
public:
    PictureSink() = default;
    ~PictureSink();
    PictureSink(const PictureSink&) = delete;
    PictureSink& operator=(const PictureSink&) = delete;

    // Rows of width x height texels of `channels` (1 to 4) bytes are to come,
    // to be made into the target's size, in `into` (target's size of bytes
    // and QEM_IMAGE_OUT_PADDING more) or in a buffer of the sink's own; the
    // request's Stop (when there is one) is asked at every row. False when
    // the result cannot be made (no memory, sizes the scaler refuses).
    bool Start(int32_t width, int32_t height, int32_t channels, const QemImageTarget& target,
               const QemImageRequest* request, uint8_t* into = nullptr);
    // Where the next row goes: width x channels bytes, valid until Commit.
    uint8_t* Row() const { return m_row; }
    // Takes the row written at Row(). False when the decode should end: the
    // request asked to stop (Stopped() then says so) or scaling failed.
    bool Commit();
    bool Stopped() const { return m_stopped; }
    // Whether every row has come.
    bool Complete() const { return m_rowsIn == m_height; }
    // The finished picture (target's width x height x channels bytes, from
    // malloc); the caller owns it. Null before every row has come.
    uint8_t* Take();

private:
    bool StartScaler();
    // Where the next row of the (block-reduced) source for the scaler goes:
    // in the slice, or in the result when the blocks alone make its size.
    uint8_t* ScalerRow() const;
    bool FlushSlice();

    int32_t m_width = 0, m_height = 0, m_channels = 0;
    int32_t m_targetWidth = 0, m_targetHeight = 0;
    const QemImageRequest* m_request = nullptr;
    bool m_stopped = false;
    enum class Mode { Copy, Nearest, Scale } m_mode = Mode::Copy;

    uint8_t* m_out = nullptr;     // the sink's own result, until taken
    uint8_t* m_into = nullptr;    // the caller's
    uint8_t* m_result = nullptr;  // one of the two
    uint8_t* m_row = nullptr;  // where the decoder writes
    uint8_t* m_ownRow = nullptr;
    int32_t m_rowsIn = 0;

    // Nearest: the source column of each target column, the next target row.
    int32_t* m_columns = nullptr;
    int32_t m_nextOut = 0;
    int64_t m_stepY = 0;

    // Scale: sources far larger than the target are first reduced by whole
    // blocks of kx x ky texels (the scaler's filters grow with the ratio),
    // summed in m_sums; the rows for the scaler gather in m_slice.
    int32_t m_kx = 1, m_ky = 1;
    int32_t m_reducedWidth = 0, m_reducedHeight = 0;
    uint32_t* m_sums = nullptr;
    int32_t m_rowsInBlock = 0;
    uint8_t* m_slice = nullptr;
    int32_t m_sliceRows = 0, m_sliceCapacity = 0, m_sliceStart = 0;
    int32_t m_rowsOut = 0;  // of the target, written by the scaler
    SwsContext* m_scaler = nullptr;
};

// The Scale function of the plug-in's interface.
int32_t ScalePicture(const uint8_t* source, int32_t width, int32_t height, int32_t channels,
                     const QemImageTarget* target, uint8_t* out);
