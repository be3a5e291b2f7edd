// The axis-aligned box of a mesh or of a subset: its maximum and minimum
// corners and a radius word. Every subset owns one on the heap once its box
// has been computed; a mesh holds one in place.
#pragma once

#include <cstdint>
#include <iosfwd>

struct VRBoundingBox {
    float max[3] = {};
    float min[3] = {};
    // Half the diagonal for a subset's box; for the mesh's box a word that
    // dumps carry (the mesh keeps its own radius).
    float radius = 0.0f;

    // All seven values 0.
    void Init();
    void CopyFrom(const VRBoundingBox& other);

    // Both corners at the point.
    void StartAt(const float* p);
    // Grows the corners over the point.
    void Grow(const float* p);
    // (max + min) / 2.
    void Centre(float* out) const;
    // The distance from the centre to a corner.
    float HalfDiagonal() const;

    // The seven values (max, min, radius) as little-endian words. False when
    // the stream fails.
    bool Dump(std::ostream& out) const;
    // Reads the seven values; false on a short read, the box unchanged.
    bool Restore(std::istream& in);
};

// Words of a box in a dump.
constexpr int kBoxDumpWords = 7;
