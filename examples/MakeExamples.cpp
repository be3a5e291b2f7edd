// Writes the bundled example scripts: make_examples <folder>.
//
// hello.bin greets from OnInit, counts frames in OnFrame (a line every 300
// frames), names every character typed and every click in OnEvent, and says
// goodbye from OnExit. Shift+F9 or closing the window ends it.
//
// OnInit builds a small scene graph out of procedural meshes: a cloister bay
// (four columns, four arches and a cross vault, all children of one node
// that forces a stone material on them) on a paved courtyard, and in the
// middle a cylinder pedestal carrying a golden sphere that turns; the
// sphere's child, an empty node with a draw callback, draws a cube through
// the script GL functions and so orbits with it. Every frame OnFrame turns
// the nodes and draws the trees under its own camera and light, the
// courtyard through a GLSL program of its own (flagstones computed per
// pixel), a round billboard (a texture made from the script's own bytes)
// flying round the cloister along a closed curve, and a text overlay in the
// outline font. Nothing is read from files.
#include <GL/gl.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/ProgramBuilder.h"

using namespace qemtest;

namespace {

// Each helper writes what one line of a compiled script would.
void Print(ProgramBuilder& b, const char* text) { b.Emit(OP_OUTPUT, VStr(text)); }
// name(args), its answer dropped.
void Call(ProgramBuilder& b, const char* name, const std::vector<Opnd>& args = {}) {
    b.CallNative(name, args, None());
}
// object.method(args), its answer dropped.
void Call(ProgramBuilder& b, const Opnd& object, const char* method, const std::vector<Opnd>& args = {}) {
    b.CallMethod(object, method, args, None());
}
// object.member = value.
void Set(ProgramBuilder& b, const Opnd& object, const char* member, const Opnd& value) {
    b.Emit(OP_MEMBER_WRITE, value, I(b.MethodName(member)), object);
}

// material = CVmMaterial() with the colour in light and shade and a
// specular highlight of the given strength and tightness.
void Material(ProgramBuilder& b, const Opnd& material, const std::vector<float>& colour, float specular,
              float shininess) {
    b.CallNative("CVMMATERIAL", {}, material);
    Set(b, material, "DIFFUSE", VFloats(colour));
    Set(b, material, "AMBIENT", VFloats(colour));
    Set(b, material, "SPECULAR", VFloats({specular, specular, specular}));
    Set(b, material, "SHININESS", VReal(shininess));
}

// parent.AddChild(NewObject(mesh), x, y, z), the new node left in `node`
// for further settings.
void Part(ProgramBuilder& b, const Opnd& parent, const Opnd& mesh, const Opnd& node, float x, float y, float z) {
    b.CallNative("NEWOBJECT", {mesh}, node);
    Call(b, parent, "ADDCHILD", {node, VReal(x), VReal(y), VReal(z)});
}

// The courtyard's program: grey flagstones in a chequer of two tones with
// darker joints, lit per pixel by the scene's first light.
const char* const kPavementVertex = R"(varying vec3 normal, toLight;
varying vec2 ground;
void main() {
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    normal = gl_NormalMatrix * gl_Normal;
    toLight = gl_LightSource[0].position.xyz - eye.xyz;
    ground = gl_Vertex.xz;
    gl_Position = ftransform();
}
)";
const char* const kPavementFragment = R"(varying vec3 normal, toLight;
varying vec2 ground;
void main() {
    vec2 cell = floor(ground);
    float tone = mod(cell.x + cell.y, 2.0) < 0.5 ? 1.0 : 0.85;
    vec2 edge = abs(fract(ground) - 0.5);
    float joint = step(0.47, max(edge.x, edge.y));
    vec3 stone = mix(vec3(0.62, 0.58, 0.5) * tone, vec3(0.3, 0.28, 0.25), joint);
    float lit = 0.3 + 0.7 * max(dot(normalize(normal), normalize(toLight)), 0.0);
    gl_FragColor = vec4(stone * lit, 1.0);
}
)";

// The billboard's picture: an orange disc with a darker rim on transparent
// texels, RGBA, row by row.
std::string Sprite(int size) {
    std::string bytes;
    const float middle = (size - 1) / 2.0f, radius = size / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x - middle, dy = y - middle, d2 = dx * dx + dy * dy;
            const bool inside = d2 <= radius * radius, rim = d2 >= (radius - 2) * (radius - 2);
            const unsigned char texel[4] = {static_cast<unsigned char>(rim ? 200 : 255),
                                            static_cast<unsigned char>(rim ? 90 : 170), 40,
                                            static_cast<unsigned char>(inside ? 255 : 0)};
            bytes.append(reinterpret_cast<const char*>(texel), 4);
        }
    return bytes;
}

// The cube's faces: normal, colour, and four corners counter-clockwise seen
// from outside.
struct Face {
    float normal[3], colour[3], corners[4][3];
};
const Face kCubeFaces[] = {
    {{0, 0, 1}, {0.9f, 0.2f, 0.2f}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
    {{0, 0, -1}, {0.2f, 0.8f, 0.3f}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
    {{1, 0, 0}, {0.2f, 0.4f, 0.9f}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
    {{-1, 0, 0}, {0.9f, 0.8f, 0.2f}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
    {{0, 1, 0}, {0.8f, 0.3f, 0.9f}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
    {{0, -1, 0}, {0.2f, 0.9f, 0.9f}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
};

// The billboard's path round the cloister: (key, x, y, z) points, the last
// one back at the first, so it closes.
const std::vector<float> kPath = {0,   3.2f, 1.6f, 0,     250, 0,     2.4f, -3.2f, 500, -3.2f, 1.6f, 0,
                                  750, 0,    2.4f, 3.2f, 998, 3.2f,  1.6f, 0};

// The cloister bay's half width: the columns stand at its corners.
constexpr float kBay = 1.6f;
constexpr float kColumnHeight = 2.4f;
constexpr float kSlab = 0.12f;
// Where the arches and the vault start.
constexpr float kSpring = kColumnHeight + kSlab;
// Half the cube's edge.
constexpr float kCube = 0.2f;

std::vector<uint8_t> Hello() {
    ProgramBuilder b;
    const int frames = b.AddGlobal(), camera = b.AddGlobal(), light = b.AddGlobal(), text = b.AddGlobal(),
              sprite = b.AddGlobal(), billboard = b.AddGlobal(), path = b.AddGlobal(), pavement = b.AddGlobal(),
              courtyard = b.AddGlobal(), cloister = b.AddGlobal(), pedestal = b.AddGlobal(), globe = b.AddGlobal(),
              cube = b.AddGlobal();
    b.Emit(OP_COPY, VInt(0), None(), G(frames));
    b.Return();

    b.Function("ONINIT", 1);
    {
        // Locals: a shape factory, a mesh, a node, a material.
        const Opnd factory = L(1), mesh = L(2), node = L(3), material = L(4);
        b.Emit(OP_RESERVE, I(4));
        Print(b, "\nHello from the example script. Type keys or click; Shift+F9 quits.\n");
        Call(b, "SETCLEARCOLOR", {VReal(0.08f), VReal(0.1f), VReal(0.18f)});
        b.CallNative("CVMCAMERA", {}, G(camera));
        Call(b, G(camera), "SETPOSITION", {VFloats({4, 3, 7.5f})});
        Call(b, G(camera), "SETTARGET", {VFloats({0, 1.6f, 0})});
        b.CallNative("CVMLIGHT", {}, G(light));
        Call(b, G(light), "SETPOSITION", {VFloats({4, 7, 6})});
        Call(b, G(light), "SETDIFFUSE", {VFloats({1, 0.95f, 0.85f})});
        Call(b, G(light), "ENABLE");

        // The courtyard: a 40 x 40 plane, which the factory lays from
        // x = -40 to 0 and the node moves back to the middle, drawn through
        // the pavement program.
        b.CallNative("CVMPROCEDURALFACTORY", {}, factory);
        Call(b, factory, "SETWIDTH", {VReal(40)});
        Call(b, factory, "SETDEPTH", {VReal(40)});
        b.CallMethod(factory, "CREATEPLANE", {}, mesh);
        b.CallNative("NEWOBJECT", {mesh}, G(courtyard));
        Call(b, G(courtyard), "SETPOSITION", {VFloats({20, 0, 0})});
        b.CallNative("CVMSHADERPROGRAM", {VStr(kPavementVertex), VStr(kPavementFragment), VBool(true)},
                     G(pavement));

        // The cloister: one node, its parts placed as its children.
        b.CallNative("CVMOBJ", {}, G(cloister));
        Call(b, factory, "SETSEGMENTS", {VInt(16)});
        // A column swells by 3/44 of its height halfway up: one a quarter
        // as tall, stretched four times, swells a quarter as much. A square
        // slab tops each column, and the arches stand on the slabs.
        Call(b, factory, "SETRADIUS", {VReal(0.2f)});
        Call(b, factory, "SETHEIGHT", {VReal(kColumnHeight / 4)});
        b.CallMethod(factory, "CREATECOLUMN", {}, mesh);
        for (float x : {-kBay, kBay})
            for (float z : {-kBay, kBay}) {
                Part(b, G(cloister), mesh, node, x, 0, z);
                Call(b, node, "SETSCALE", {VInt(1), VInt(4), VInt(1)});
            }
        Call(b, factory, "SETWIDTH", {VReal(0.55f)});
        Call(b, factory, "SETHEIGHT", {VReal(kSlab)});
        Call(b, factory, "SETDEPTH", {VReal(0.55f)});
        b.CallMethod(factory, "CREATEBOX", {}, mesh);
        for (float x : {-kBay, kBay})
            for (float z : {-kBay, kBay}) Part(b, G(cloister), mesh, node, x, kColumnHeight, z);
        // Arches spanning from column to column, the side ones turned.
        Call(b, factory, "SETRADIUS", {VReal(kBay)});
        Call(b, factory, "SETHEIGHT", {VReal(2)});
        Call(b, factory, "SETDEPTH", {VReal(0.3f)});
        b.CallMethod(factory, "CREATEARCH", {}, mesh);
        for (float z : {-kBay, kBay}) Part(b, G(cloister), mesh, node, 0, kSpring, z);
        for (float x : {-kBay, kBay}) {
            Part(b, G(cloister), mesh, node, x, kSpring, 0);
            Call(b, node, "SETROTATION", {VReal(90), VFloats({0, 1, 0})});
        }
        // The vault over the bay: its radius reaches the corners; made raw,
        // it keeps the height set, lower than the radius.
        Call(b, factory, "SETRADIUS", {VReal(kBay * 1.4142f)});
        Call(b, factory, "SETHEIGHT", {VReal(1.2f)});
        b.CallMethod(factory, "CREATECROSSVAULT", {VBool(true)}, mesh);
        Part(b, G(cloister), mesh, node, 0, kSpring, 0);
        Material(b, material, {0.78f, 0.72f, 0.62f}, 0.1f, 10);
        Call(b, G(cloister), "FORCEMATERIAL", {material});

        // The pedestal, a sphere that turns on it and, under the sphere, an
        // empty node whose draw callback draws the cube. A forced material
        // reaches the children a node has at the time: the pedestal's stays
        // off the sphere.
        Call(b, factory, "SETRADIUS", {VReal(0.4f)});
        Call(b, factory, "SETHEIGHT", {VReal(0.9f)});
        b.CallMethod(factory, "CREATECYLINDER", {}, mesh);
        b.CallNative("NEWOBJECT", {mesh}, G(pedestal));
        Material(b, material, {0.25f, 0.35f, 0.6f}, 0.4f, 30);
        Call(b, G(pedestal), "FORCEMATERIAL", {material});
        Call(b, factory, "SETRADIUS", {VReal(0.5f)});
        b.CallMethod(factory, "CREATESPHERE", {}, mesh);
        Part(b, G(pedestal), mesh, G(globe), 0, 0.9f, 0);
        Material(b, material, {0.85f, 0.62f, 0.2f}, 0.9f, 60);
        Call(b, G(globe), "FORCEMATERIAL", {material});
        b.CallNative("CVMOBJ", {}, G(cube));
        Call(b, G(cube), "LINKTOCALLBACK", {VStr("DrawCube")});
        Call(b, G(globe), "ADDCHILD", {G(cube), VReal(1.1f), VReal(0.5f), VReal(0)});

        // The overlay text and the billboard on its curve.
        b.CallNative("NEWTEXT", {}, G(text));
        Call(b, G(text), "LOAD", {VStr("qem: scene nodes, procedural meshes, materials, GLSL")});
        Call(b, G(text), "SETPOSITION", {VFloats({0.6f, 0.6f, 0})});
        Call(b, G(text), "SETSCALE", {VReal(0.9f)});
        Call(b, G(text), "SETCOLOR", {VReal(1), VReal(1), VReal(0.6f)});
        CVmValue texels;
        const std::string bytes = Sprite(16);
        texels.SetString(bytes.data(), static_cast<int32_t>(bytes.size()));
        b.CallNative("STORETEXTURE", {VRifStr(b.Constant(texels)), VInt(16), VInt(16)}, G(sprite));
        b.CallNative("CVMBILLBOARD", {}, G(billboard));
        Call(b, G(billboard), "SETTEXTURE", {G(sprite)});
        Call(b, G(billboard), "SETSIZE", {VReal(0.8f), VReal(0.8f)});
        b.CallNative("NEWCURVE", {VFloats(kPath)}, G(path));
        b.Return();
    }

    b.Function("ONFRAME", 0);
    {
        b.Emit(OP_RESERVE, I(2));
        Label skip = b.NewLabel();
        b.Emit(OP_INC, G(frames));
        b.Emit(OP_MOD, G(frames), I(300), L(1));
        b.Emit(OP_JUMP_NE, L(1), I(0), At(skip));
        Print(b, "frame ");
        b.Emit(OP_OUTPUT, G(frames));
        Print(b, "\n");
        b.Bind(skip);

        // The sphere turns a degree a frame, carrying the cube round; the
        // cube spins three times as fast on its own. Angles set from the
        // frame count, not added up, stay exact however long it runs.
        b.Emit(OP_MOD, G(frames), I(360), L(1));
        Call(b, G(globe), "SETROTATION", {L(1), VFloats({0, 1, 0})});
        b.Emit(OP_MUL, L(1), I(3), L(1));
        Call(b, G(cube), "SETROTATION", {L(1), VFloats({1, 2, 0.5f})});

        Call(b, "SCENEBEGIN", {G(camera)});
        Call(b, G(pavement), "START");
        Call(b, G(courtyard), "DRAW", {VInt(0), VInt(0), VInt(0)});
        Call(b, G(pavement), "STOP");
        Call(b, G(cloister), "DRAW", {VInt(0), VInt(0), VInt(0)});
        Call(b, G(pedestal), "DRAW", {VInt(0), VInt(0), VInt(0)});

        // The billboard, three samples of its path further each frame.
        b.Emit(OP_MUL, G(frames), I(3), L(1));
        b.Emit(OP_MOD, L(1), I(999), L(1));
        b.CallMethod(G(path), "GETPOSITION", {L(1)}, L(2));
        Call(b, G(billboard), "SETPOSITION", {L(2)});
        Call(b, G(billboard), "DRAW", {VInt(0x10), VInt(0)});  // wrap clamped

        // The overlay: the text in a 32 x 24 screen, over everything.
        Call(b, "GLMATRIXMODE", {VInt(GL_PROJECTION)});
        Call(b, "GLLOADIDENTITY");
        Call(b, "GLORTHO", {VInt(0), VInt(32), VInt(0), VInt(24), VInt(-1), VInt(1)});
        Call(b, "GLMATRIXMODE", {VInt(GL_MODELVIEW)});
        Call(b, "GLLOADIDENTITY");
        Call(b, "GLDISABLE", {VInt(GL_DEPTH_TEST)});
        Call(b, G(text), "DRAW", {VInt(0)});
        Call(b, "GLENABLE", {VInt(GL_DEPTH_TEST)});
        Call(b, "SCENEEND");
        b.Return();
    }

    // The cube node's draw callback (its argument unused), in the node's
    // frame: a cube of six colours through the GL functions.
    b.Function("DRAWCUBE", 1);
    {
        Call(b, "GLENABLE", {VInt(GL_COLOR_MATERIAL)});
        Call(b, "GLBEGIN", {VInt(GL_QUADS)});
        for (const Face& f : kCubeFaces) {
            Call(b, "GLNORMAL", {VFloats({f.normal[0], f.normal[1], f.normal[2]})});
            Call(b, "GLCOLOR", {VFloats({f.colour[0], f.colour[1], f.colour[2]})});
            for (const auto& c : f.corners) Call(b, "GLVERTEX", {VFloats({c[0] * kCube, c[1] * kCube, c[2] * kCube})});
        }
        Call(b, "GLEND");
        // White again, for what is drawn next.
        Call(b, "GLCOLOR", {VFloats({1, 1, 1})});
        Call(b, "GLDISABLE", {VInt(GL_COLOR_MATERIAL)});
        b.Return();
    }

    b.Function("ONEVENT", 3);  // message, argument 1, argument 2
    {
        b.Emit(OP_RESERVE, I(1));
        Label notChar = b.NewLabel(), notClick = b.NewLabel();
        b.Emit(OP_JUMP_NE, L(-1), I(258), At(notChar));
        Print(b, "key '");
        b.Emit(OP_CHAR, L(-2), None(), L(1));
        b.Emit(OP_OUTPUT, L(1));
        Print(b, "' typed\n");
        b.Return();
        b.Bind(notChar);
        b.Emit(OP_JUMP_NE, L(-1), I(513), At(notClick));
        Print(b, "click\n");
        b.Bind(notClick);
        b.Return();
    }

    b.Function("ONEXIT", 0);
    Print(b, "\nGoodbye.\n");
    b.Return();

    for (const char* quiet : {"ONDOWNLOAD", "ONTIMER", "DOWNLOADREADY", "ONERROR"}) {
        b.Function(quiet, 0);
        b.Return();
    }
    return b.WriteFile();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples <folder>\n");
        return 2;
    }
    const std::vector<uint8_t> hello = Hello();
    std::ofstream(std::string(argv[1]) + "/hello.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(hello.data()), static_cast<std::streamsize>(hello.size()));
    return 0;
}
