// QemFont.so: installed faces by name and their glyphs as polygons
// (scene/FontPlugin.h).
#include <FTGL/ftgl.h>
#include <GL/gl.h>
#include <fontconfig/fontconfig.h>

#include <mutex>
#include <string>

#include "platform/PluginAbi.h"
#include "scene/FontPlugin.h"

namespace {

// The file of the installed outline face for the family ("" for none).
std::string FaceFile(const std::string& face) {
    // Fontconfig's configuration is one for the process; its first load is
    // not safe to race.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    if (!FcInit()) return std::string();
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return std::string();
    if (!face.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    // Outline faces only: bitmap fonts have no shapes to tessellate.
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path)
        file = reinterpret_cast<const char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return file;
}

int32_t CompileGlyphs(const char* face, uint32_t faceSize, const uint32_t* codes, int32_t count, uint32_t base) {
    const std::string file = FaceFile(face ? face : "");
    if (file.empty() || faceSize == 0) return 0;
    FTPolygonFont font(file.c_str());
    if (font.Error() || !font.FaceSize(faceSize)) return 0;
    // The glyphs' shapes go into the caller's lists themselves, not into
    // lists of the font's own.
    font.UseDisplayList(false);
    const float em = 1.0f / static_cast<float>(faceSize);
    for (int32_t c = 0; c < count; ++c) {
        const wchar_t glyph[2] = {static_cast<wchar_t>(codes[c]), 0};
        glNewList(base + static_cast<GLuint>(c), GL_COMPILE);
        glScalef(em, em, 1.0f);
        const FTPoint advance = font.Render(glyph, 1);
        glScalef(static_cast<float>(faceSize), static_cast<float>(faceSize), 1.0f);
        glTranslatef(advance.Xf() * em, advance.Yf() * em, 0.0f);
        glEndList();
    }
    return 1;
}

const QemFontPlugin kInterface = {CompileGlyphs};

}  // namespace

int32_t qemPluginAbiVersion(void) { return QEM_FONT_PLUGIN_ABI_VERSION; }

const void* qemPluginInterface(void) { return &kInterface; }
