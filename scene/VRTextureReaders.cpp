// The texture manager's picture readers: the image plug-in for JPEG, PNG
// and TIFF, and its own PPM reader.
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/BlockingWait.h"
#include "platform/Plugins.h"
#include "platform/ScriptFile.h"
#include "scene/EngineServices.h"
#include "scene/ImageLimits.h"
#include "scene/ImagePlugin.h"
#include "scene/VRTextureManager.h"

// The plug-in holds pictures to the same limits as the engine.
static_assert(QEM_IMAGE_MAX_SIDE == kMaxImageSide && QEM_IMAGE_MAX_BYTES == kMaxImageBytes &&
              QEM_IMAGE_MAX_FILE_BYTES == kMaxImageFileBytes);

namespace {

// The decoder's kind of picture for a file, by its extension; -1 for none.
int32_t ImageLibraryKind(const std::string& ext) {
    if (ext == "PNG") return QEM_IMAGE_PNG;
    if (ext == "JPG" || ext == "JPEG") return QEM_IMAGE_JPEG;
    if (ext == "TIF" || ext == "TIFF") return QEM_IMAGE_TIFF;
    return -1;
}

// Loads end when the program is asked to end (or the script to stop).
int32_t StopLoading(void*) { return BlockingWaitStopped() ? 1 : 0; }

const QemImagePlugin* ImageLibrary(const char* without) {
    return static_cast<const QemImagePlugin*>(
        PluginInterface(QEM_IMAGE_PLUGIN_FILE_NAME, QEM_IMAGE_PLUGIN_ABI_VERSION, without));
}
constexpr const char* kNotRead = "PNG, JPEG and TIFF textures are not read.";

// What a picture and its decode hold besides the file, the decoder's own
// state and the texture: its rows, the scaler's filters and lines.
constexpr int64_t kRowBytes = int64_t{16} << 20;

}  // namespace

int32_t ChoosePictureSize(void* plan, int32_t width, int32_t height, int32_t channels, int64_t heldBytes,
                          QemImageTarget* target) {
    auto& p = *static_cast<PicturePlan*>(plan);
    p.width = width;
    p.height = height;
    if (heldBytes < 0 || heldBytes > kMaxImageBytes || !ImageFits(width, height, 1)) return 0;
    switch (p.kind) {
    case PicturePlan::kWhole: {
        // At its own size (the target's): the file as the engine and the
        // decoder hold it, what the decoder holds besides, and what the
        // texture holds of it, with what it joins.
        const int64_t bytes =
            2 * p.fileBytes + heldBytes + p.besides + WholeTextureBytes(width, height, channels, p.flags);
        if (!ImageFits(width, height, channels) || p.besides < 0 || bytes > kMaxImageBytes) return 0;
        p.notSquare = TextureKindOf(p.flags) == kTextureCubeMap && width != height;
        return !p.notSquare;
    }
    case PicturePlan::kMap:
        // A map of the same size from any picture; the decode may take the
        // time and work of the whole picture, as when the picture was made
        // whole for it.
        *target = QemImageTarget{p.side, p.side, 1, 1};
        return p.side >= 1 && p.side <= kMaxImageSide;
    case PicturePlan::kTexture: break;
    }
    p.size = ComputeTextureSize(width, height, p.tolerance, p.maxSize);
    const TextureCost cost{channels, p.mipLevels, p.fileBytes + heldBytes + kRowBytes};
    if (!HoldTextureWithin(p.size, width, height, cost, kMaxImageBytes)) return 0;
    target->width = p.size.width;
    target->height = p.size.height;
    // Four-channel pictures take the nearest texel, as ResizeImageNearest does.
    target->nearest = channels == 4;
    return 1;
}

namespace {

// The picture file at `path` decoded by the image plug-in at the size the
// plan chooses: its texels, or null after a warning that names the file by
// `name` and says why.
uint8_t* DecodeImageFile(const char* path, const char* name, PicturePlan& plan, int32_t* width, int32_t* height,
                         int32_t* channels) {
    int32_t result = QEM_IMAGE_UNREADABLE;
    const int32_t kind = ImageLibraryKind(TextureFileExtension(path));
    std::vector<uint8_t> bytes;
    const QemImagePlugin* plugin = nullptr;
    if (kind >= 0 && ScriptFile::ReadAll(path, kMaxImageFileBytes, bytes, nullptr) && bytes.size() <= UINT32_MAX &&
        (plugin = ImageLibrary(kNotRead)) != nullptr) {
        plan.fileBytes = static_cast<int64_t>(bytes.size());
        const QemImageRequest request{ChoosePictureSize, StopLoading, &plan};
        if (uint8_t* texels = plugin->Decode(kind, bytes.data(), bytes.size(), &request, width, height, channels,
                                             &result))
            return texels;
    }
    std::string detail = name;
    switch (result) {
    case QEM_IMAGE_REFUSED:
        detail =
            ImageRefusedDetail(name, plan.width, plan.height, plan.notSquare ? kCubeFaceNotSquare : kImageTooLarge);
        break;
    case QEM_IMAGE_NO_ROWS: detail += " (its data end before its first row)"; break;
    case QEM_IMAGE_STOPPED: detail += " (its loading was stopped)"; break;
    case QEM_IMAGE_TOO_COSTLY: detail += " (its decoding would cost far more than its texture)"; break;
    case QEM_IMAGE_TOO_SLOW: detail += " (its decoding took too long)"; break;
    case QEM_IMAGE_NO_MEMORY: detail += " (its decoding ran out of memory)"; break;
    case QEM_IMAGE_DECODER_ENDED: detail += " (its decoder ended)"; break;
    default: break;
    }
    ReportWarning("VRTextureManager : Unsupported format:", detail.c_str());
    return nullptr;
}

}  // namespace

uint8_t* VRTextureManager::LoadImageLibrary(const char* path, int32_t* width, int32_t* height, int32_t* channels) {
    // The picture as it is, held as a texture of it would be.
    return LoadImageLibraryWhole(path, path, kTexKeepSize, 0, width, height, channels);
}

bool IsImageLibraryFile(const std::string& ext) { return ImageLibraryKind(ext) >= 0; }

uint8_t* LoadImageLibraryTexture(const char* path, const char* name, float tolerance, int32_t maxSize,
                                 bool mipLevels, TextureSize& size, int32_t* width, int32_t* height,
                                 int32_t* channels) {
    PicturePlan plan;
    plan.tolerance = tolerance;
    plan.maxSize = maxSize;
    plan.mipLevels = mipLevels;
    uint8_t* pixels = DecodeImageFile(path, name, plan, width, height, channels);
    if (pixels) {
        size = plan.size;
        *width = plan.width;
        *height = plan.height;
    }
    return pixels;
}

uint8_t* LoadImageLibraryWhole(const char* path, const char* name, int32_t flags, int64_t besides, int32_t* width,
                               int32_t* height, int32_t* channels) {
    // The size comes from the decoder, before it decodes a texel; nothing
    // of the file is read here.
    PicturePlan plan;
    plan.kind = PicturePlan::kWhole;
    plan.flags = flags;
    plan.besides = besides;
    return DecodeImageFile(path, name, plan, width, height, channels);
}

uint8_t* LoadImageLibraryMap(const char* path, const char* name, int32_t side, int32_t* channels) {
    PicturePlan plan;
    plan.kind = PicturePlan::kMap;
    plan.side = side;
    int32_t width = 0, height = 0;
    return DecodeImageFile(path, name, plan, &width, &height, channels);
}

uint8_t* ResizeImageArea(uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t width,
                         int32_t height, int32_t bytesPerTexel, bool keepSource) {
    const QemImagePlugin* plugin = ImageLibrary("textures are scaled to the nearest texel.");
    if (!plugin || !source || sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1 || bytesPerTexel < 1 ||
        bytesPerTexel > 4)
        return ResizeImageNearest(source, sourceWidth, sourceHeight, width, height, bytesPerTexel, keepSource);
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerTexel);
    auto* out = static_cast<uint8_t*>(std::malloc(bytes + QEM_IMAGE_OUT_PADDING));
    const QemImageTarget target{width, height, 0, 0};
    if (out && !plugin->Scale(source, sourceWidth, sourceHeight, bytesPerTexel, &target, out)) {
        std::free(out);
        out = nullptr;
    }
    if (!keepSource) std::free(source);
    return out;
}

namespace {

// The next blank-separated word, at most 63 characters of it (the rest of a
// longer word is skipped). False at the end of the file.
bool ReadWord(FILE* file, std::string& word) {
    word.clear();
    int c;
    do {
        c = std::fgetc(file);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    for (; c != EOF && !std::isspace(c); c = std::fgetc(file))
        if (word.size() < 63) word += static_cast<char>(c);
    return true;
}

// The decimal number a word begins with, 0 when there is none.
long long LeadingNumber(const std::string& word) {
    errno = 0;
    const long long v = std::strtoll(word.c_str(), nullptr, 10);
    return errno == ERANGE ? -1 : v;
}

}  // namespace

uint8_t* ReadPpm(FILE* file, int32_t* width, int32_t* height, int32_t* channels) {
    *channels = 3;
    std::string word;
    if (!ReadWord(file, word)) return nullptr;
    const bool decimal = word == "P3";
    // Comment words convert to 0 and are passed over; the first number is the width.
    long long w = 0;
    while (w == 0) {
        if (!ReadWord(file, word)) return nullptr;
        w = LeadingNumber(word);
    }
    int h = 0, maxValue = 0;
    if (std::fscanf(file, "%i %i", &h, &maxValue) != 2) return nullptr;
    std::fgetc(file);
    if (w <= 0 || w > INT32_MAX || h <= 0) return nullptr;

    // Every sample takes at least one byte of the file.
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return nullptr;
    const long end = std::ftell(file);
    if (end < here || std::fseek(file, here, SEEK_SET) != 0) return nullptr;
    if (w > (end - here) / 3 / h) return nullptr;
    const long long bytes = w * h * 3;

    auto* pixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
    if (!pixels) return nullptr;
    if (decimal) {
        for (long long i = 0; i < bytes; i += 3) {
            int r = 0, g = 0, b = 0;
            if (std::fscanf(file, "%i %i %i", &r, &g, &b) != 3) {
                std::free(pixels);
                return nullptr;
            }
            pixels[i] = static_cast<uint8_t>(r);
            pixels[i + 1] = static_cast<uint8_t>(g);
            pixels[i + 2] = static_cast<uint8_t>(b);
        }
    } else if (std::fread(pixels, 1, static_cast<size_t>(bytes), file) != static_cast<size_t>(bytes)) {
        std::free(pixels);
        return nullptr;
    }
    *width = static_cast<int32_t>(w);
    *height = h;
    return pixels;
}

uint8_t* VRTextureManager::LoadPpm(const char* path, int32_t* width, int32_t* height, int32_t* channels) {
    // Every sample takes a byte of the file at least: the file's cap bounds
    // the picture.
    FILE* file = ScriptFile::Open(path, kMaxImageFileBytes).TakeStdio();
    if (!file) return nullptr;
    uint8_t* pixels = ReadPpm(file, width, height, channels);
    std::fclose(file);
    return pixels;
}
