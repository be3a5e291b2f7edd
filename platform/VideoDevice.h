// The video device: a video file decoded by the media plug-in
// (MediaPlugin.h) on a thread of its own, its frames scaled to the video
// rectangle and put into an X11 child window of a parent window, on an X
// connection of its own; the sound track plays through an AudioStream, and
// the frames follow its clock (the video's own timestamps when it has none).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/MediaDevice.h"

std::unique_ptr<MediaDevice> MakeVideoDevice(std::function<void()> ended, uintptr_t parent);

// The outer size of a top-level window: its X geometry with the window
// manager's frame extents (none without a manager). False when the window
// cannot be read.
bool WindowOuterSize(uintptr_t window, int32_t& width, int32_t& height);
