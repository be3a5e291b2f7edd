// RTG files of a cube for the tests of the older meshes.
#pragma once

#include <sstream>
#include <string>

namespace qemtest {

// A cube from `low` to `high` on every axis: six quads, each
// counter-clockwise seen from outside (vertex i at low or high by bits 0, 1
// and 2 of i), with one material that glows in the emission colour ("r g
// b") and reflects nothing. With `frontApart` the +z face is an object
// (subset 0) of its own before the other five; otherwise one object holds
// all six.
inline std::string RtgCube(const char* emission, float low = -1, float high = 1, bool frontApart = false) {
    std::ostringstream out;
    out << "MATERIAL_LIST 1\nMATERIAL\nAMBIENT 0 0 0\nDIFFUSE 0 0 0\nSPECULAR 0 0 0\nEMMISION " << emission
        << "\nSHININESS 0\nTRANSPARENCY 1\n";
    std::ostringstream vertices;
    vertices << "VERTEX list\n";
    for (int i = 0; i < 8; ++i)
        vertices << ((i & 1) ? high : low) << " " << ((i & 2) ? high : low) << " " << ((i & 4) ? high : low) << "\n";
    const char* front = "v 4 5 7 6\n";
    const char* rest = "v 1 0 2 3\nv 5 1 3 7\nv 0 4 6 2\nv 6 7 3 2\nv 0 1 5 4\n";
    if (frontApart) {
        out << "OBJECT_START front v8 p1\nUSES_MATERIAL 0\n" << vertices.str() << "POLYGON list\n" << front;
        out << "OBJECT_START rest v8 p5\nUSES_MATERIAL 0\n" << vertices.str() << "POLYGON list\n" << rest;
    } else {
        out << "OBJECT_START cube v8 p6\nUSES_MATERIAL 0\n" << vertices.str() << "POLYGON list\n" << front << rest;
    }
    return out.str();
}

}  // namespace qemtest
