// Both kinds of metafile become SVG (EMF through libemf2svg, placeable WMF
// through libwmf's SVG device), which librsvg draws on cairo.
#include "MetafileRender.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "scene/MetafilePlugin.h"

namespace {

constexpr size_t kPlaceableHeaderBytes = 22;
constexpr double kPointsPerInch = 72.0;
constexpr double kDefaultUnitsPerInch = 1440.0;  // twips, when the header names none

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutLe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The most saved states the converters are given: each one copies the
// device context, and a file of nothing but saves would take the player
// time that grows with the square of their number. Saves past it are
// played as records that do nothing.
constexpr int32_t kMaxSavedStates = 256;
// Text at most this many times the picture's longer side high (or wide):
// taller text shows at most a piece of one glyph, and the text layout
// fails on sizes of millions of pixels.
constexpr int64_t kMaxTextPerSide = 256;

// The stand-ins the record checks put for the characters that are markup
// in SVG, which MakeSvgSafe writes back as text: libwmf writes a placeable
// metafile's text byte for byte, so bytes that are no text XML allows stand
// in there; libemf2svg turns such bytes into blanks, so an enhanced
// metafile's UTF-16 text gets characters of the private use area (written
// in UTF-8). Either kind of stand-in in the file itself becomes a blank.
constexpr uint8_t kByteLessThan = 1, kByteAmpersand = 2, kByteGreaterThan = 3;
constexpr uint16_t kWideLessThan = 0xE000, kWideAmpersand = 0xE001, kWideGreaterThan = 0xE002;

uint16_t TextUnit(uint16_t c, uint16_t lessThan, uint16_t ampersand, uint16_t greaterThan) {
    if (c == lessThan || c == ampersand || c == greaterThan) return ' ';
    if (c == '<') return lessThan;
    if (c == '&') return ampersand;
    if (c == '>') return greaterThan;
    return c;
}

// Text of `count` characters at `at`: UTF-16 of an enhanced metafile; bytes
// of a placeable one.
void MarkWideText(std::vector<uint8_t>& b, size_t at, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        PutLe16(b, at + 2 * i, TextUnit(Le16(&b[at + 2 * i]), kWideLessThan, kWideAmpersand, kWideGreaterThan));
}
void MarkByteText(std::vector<uint8_t>& b, size_t at, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i)
        b[at + i] = static_cast<uint8_t>(TextUnit(b[at + i], kByteLessThan, kByteAmpersand, kByteGreaterThan));
}
// Byte text of an enhanced metafile, which the converter takes through a
// code page: inside character data only "]]>" is markup, and its '>'
// becomes a blank.
void BreakCharacterDataEnds(std::vector<uint8_t>& b, size_t at, uint64_t count) {
    for (uint64_t i = 2; i < count; ++i)
        if (b[at + i] == '>' && b[at + i - 1] == ']' && b[at + i - 2] == ']') b[at + i] = ' ';
}

// A font's face name, written into an attribute: up to its terminator,
// quotes, markup characters and controls become blanks (no face name has
// them).
void CleanFaceName(std::vector<uint8_t>& b, size_t at, size_t units, bool wide) {
    for (size_t i = 0; i < units; ++i) {
        const uint16_t c = wide ? Le16(&b[at + 2 * i]) : b[at + i];
        if (c == 0) return;
        if (c < 0x20 || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&') {
            if (wide) PutLe16(b, at + 2 * i, ' ');
            else b[at + i] = ' ';
        }
    }
}

int64_t ClampTextSize(int64_t size, int64_t largest) { return std::clamp(size, -largest, largest); }

// The depth of saved states as the records save and restore them.
class SavedStates {
public:
    // Whether a save may be played.
    bool Save() {
        if (m_depth >= kMaxSavedStates) return false;
        ++m_depth;
        return true;
    }
    // `level` below 0: that many states back; above: back to that state.
    void Restore(int32_t level) {
        if (level < 0) m_depth = std::max(0, m_depth + level);
        else m_depth = std::min(m_depth, std::max(0, level - 1));
    }

private:
    int32_t m_depth = 0;
};

// The enhanced metafile's records that carry text, fonts and saved states,
// made safe as above. The record (of `bytes` bytes at `at`) lies inside `b`.
void CheckEmfRecord(std::vector<uint8_t>& b, size_t at, uint32_t type, uint32_t bytes, int64_t largestText,
                    SavedStates& states) {
    constexpr uint32_t kSaveDc = 33, kRestoreDc = 34, kRealizePalette = 52, kExtCreateFontW = 82,
                       kExtTextOutA = 83, kExtTextOutW = 84, kSmallTextOut = 108;
    constexpr uint32_t kGlyphIndex = 0x10, kNoRectangle = 0x100, kSmallChars = 0x200;
    const uint8_t* r = &b[at];
    if (type == kSaveDc) {
        // A save that is not played takes a record of the same size that
        // draws nothing.
        if (!states.Save()) PutLe32(b, at, kRealizePalette);
    } else if (type == kRestoreDc && bytes >= 12) {
        states.Restore(static_cast<int32_t>(Le32(r + 8)));
    } else if (type == kExtCreateFontW && bytes >= 104) {
        PutLe32(b, at + 12, static_cast<uint32_t>(ClampTextSize(static_cast<int32_t>(Le32(r + 12)), largestText)));
        PutLe32(b, at + 16, static_cast<uint32_t>(ClampTextSize(static_cast<int32_t>(Le32(r + 16)), largestText)));
        CleanFaceName(b, at + 40, 32, true);
    } else if ((type == kExtTextOutA || type == kExtTextOutW) && bytes >= 76) {
        // Glyph indices are no characters: the converter finds the
        // characters in the font.
        const uint64_t count = Le32(r + 44), offset = Le32(r + 48);
        const bool wide = type == kExtTextOutW;
        if (!(Le32(r + 52) & kGlyphIndex) && offset <= bytes && count <= (bytes - offset) / (wide ? 2 : 1)) {
            if (wide) MarkWideText(b, at + offset, count);
            else BreakCharacterDataEnds(b, at + offset, count);
        }
    } else if (type == kSmallTextOut && bytes >= 36) {
        const uint64_t count = Le32(r + 16), options = Le32(r + 20);
        const uint64_t offset = options & kNoRectangle ? 36 : 52;
        const bool wide = !(options & kSmallChars);
        if (!(options & kGlyphIndex) && offset <= bytes && count <= (bytes - offset) / (wide ? 2 : 1)) {
            if (wide) MarkWideText(b, at + offset, count);
            else BreakCharacterDataEnds(b, at + offset, count);
        }
    }
}

// The same for a placeable metafile's record of `words` words at `at`.
void CheckWmfRecord(std::vector<uint8_t>& b, size_t at, uint16_t function, uint32_t words, int64_t largestText,
                    SavedStates& states) {
    constexpr uint16_t kSaveDc = 0x001E, kRestoreDc = 0x0127, kRealizePalette = 0x0035, kCreateFont = 0x02FB,
                       kTextOut = 0x0521, kExtTextOut = 0x0A32;
    constexpr uint16_t kOpaque = 0x2, kClipped = 0x4;
    const uint64_t bytes = uint64_t{words} * 2;
    const uint8_t* r = &b[at];
    if (function == kSaveDc) {
        if (!states.Save()) PutLe16(b, at + 4, kRealizePalette);
    } else if (function == kRestoreDc && bytes >= 8) {
        states.Restore(static_cast<int16_t>(Le16(r + 6)));
    } else if (function == kCreateFont && bytes >= 24) {
        for (size_t field : {size_t{6}, size_t{8}})
            PutLe16(b, at + field,
                    static_cast<uint16_t>(ClampTextSize(static_cast<int16_t>(Le16(r + field)), largestText)));
        CleanFaceName(b, at + 24, static_cast<size_t>(std::min<uint64_t>(32, bytes - 24)), false);
    } else if (function == kTextOut && bytes >= 8) {
        const uint64_t count = Le16(r + 6);
        if (count <= bytes - 8) MarkByteText(b, at + 8, count);
    } else if (function == kExtTextOut && bytes >= 14) {
        const uint64_t count = Le16(r + 10);
        const uint64_t offset = Le16(r + 12) & (kOpaque | kClipped) ? 22 : 14;
        if (offset <= bytes && count <= bytes - offset) MarkByteText(b, at + offset, count);
    }
}

// The header record's description (UTF-16 characters at an offset) and
// pixel format (bytes at an offset, in headers of 100 bytes and more) lie
// inside the record: the converter reads them where the header says. An
// empty description with an offset is read up to a terminator wherever that
// lies, and a pixel format is read whole however few bytes the header
// gives it: such offsets are cleared in the copy, which loses nothing.
bool EmfHeaderFits(std::vector<uint8_t>& b) {
    constexpr uint64_t kHeaderFields = 88, kPixelFormatFields = 100, kPixelFormatBytes = 40;
    const uint64_t record = Le32(&b[4]);
    const uint64_t nDescription = Le32(&b[60]), offDescription = Le32(&b[64]);
    if (nDescription == 0) PutLe32(b, 64, 0);
    else if (offDescription < kHeaderFields || offDescription > record || nDescription * 2 > record - offDescription)
        return false;
    if (record >= kPixelFormatFields) {
        const uint64_t cbPixelFormat = Le32(&b[88]), offPixelFormat = Le32(&b[92]);
        if (cbPixelFormat < kPixelFormatBytes) {
            PutLe32(b, 88, 0);
            PutLe32(b, 92, 0);
        } else if (offPixelFormat < kHeaderFields || offPixelFormat > record ||
                   cbPixelFormat > record - offPixelFormat)
            return false;
    }
    return true;
}

// The converters take the sizes in the records as they come, so every record
// is checked to lie inside the file first; the copy ends after the last good
// record (the end record, or the end of the file) and its header says so.
bool EmfRecordsFit(std::vector<uint8_t>& b, int64_t largestText) {
    constexpr uint32_t kHeaderType = 1, kEndType = 14, kSmallestHeader = 88;
    size_t at = 0;
    SavedStates states;
    while (b.size() - at >= 8) {
        const uint32_t type = Le32(&b[at]), bytes = Le32(&b[at + 4]);
        if (bytes < 8 || bytes % 4 != 0 || bytes > b.size() - at) return false;
        if (at == 0 && (type != kHeaderType || bytes < kSmallestHeader)) return false;
        if (at > 0) CheckEmfRecord(b, at, type, bytes, largestText, states);
        at += bytes;
        if (type == kEndType) break;
    }
    if (at == 0 || !EmfHeaderFits(b)) return false;
    b.resize(at);
    PutLe32(b, 48, static_cast<uint32_t>(at));  // the file's length in bytes
    return true;
}

bool WmfRecordsFit(std::vector<uint8_t>& b, int64_t largestText) {
    constexpr size_t kHeader = kPlaceableHeaderBytes, kHeaderBytes = 18;
    constexpr uint16_t kHeaderWords = 9, kEndFunction = 0;
    if (b.size() < kHeader + kHeaderBytes) return false;
    const uint16_t type = Le16(&b[kHeader]);
    if ((type != 1 && type != 2) || Le16(&b[kHeader + 2]) != kHeaderWords) return false;
    size_t at = kHeader + kHeaderBytes;
    uint32_t longest = 3;
    SavedStates states;
    while (b.size() - at >= 6) {
        const uint32_t words = Le32(&b[at]);
        const uint16_t function = Le16(&b[at + 4]);
        if (words < 3 || words > (b.size() - at) / 2) return false;
        CheckWmfRecord(b, at, function, words, largestText, states);
        longest = std::max(longest, words);
        at += size_t{words} * 2;
        if (function == kEndFunction) break;
    }
    b.resize(at);
    PutLe32(b, kHeader + 6, static_cast<uint32_t>((at - kHeader) / 2));  // length in words
    PutLe32(b, kHeader + 12, longest);                                   // longest record in words
    return true;
}

// The enhanced metafile as SVG, its own size that of its bounds.
bool EmfToSvg(std::vector<uint8_t>& bytes, int64_t largestText, std::string& out) {
    if (!EmfRecordsFit(bytes, largestText)) return false;
    char* svg = nullptr;
    size_t length = 0;
    generatorOptions options{};
    char noNamespace[] = "";
    options.nameSpace = noNamespace;
    options.svgDelimiter = true;
    // The EMF+ records inside comments are not played: the plain records
    // after them draw the same picture.
    options.emfplus = false;
    const int ok = emf2svg(reinterpret_cast<char*>(bytes.data()), bytes.size(), &svg, &length, &options);
    if (ok && svg) out.assign(svg, length);
    std::free(svg);
    return ok && !out.empty();
}

// The placeable metafile as SVG of width x height: its bounding box fills the picture.
bool WmfToSvg(std::vector<uint8_t>& bytes, int32_t boxWidth, int32_t boxHeight, int32_t width, int32_t height,
              std::string& out) {
    if (!WmfRecordsFit(bytes, kMaxTextPerSide * std::max<int64_t>({boxWidth, boxHeight, 1}))) return false;
    wmfAPI_Options options;
    std::memset(&options, 0, sizeof options);
    options.function = wmf_svg_function;
    wmfAPI* api = nullptr;
    const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
        if (api) wmf_api_destroy(api);
        return false;
    }
    bool ok = wmf_mem_open(api, bytes.data(), static_cast<long>(bytes.size())) == wmf_E_None;
    wmfD_Rect drawn;
    ok = ok && wmf_scan(api, 0, &drawn) == wmf_E_None;
    if (ok) {
        // The player's units are points from the window origin, which a
        // placeable file puts at the top left of its box.
        const uint16_t inch = Le16(&bytes[14]);
        const double scale = kPointsPerInch / (inch ? inch : kDefaultUnitsPerInch);
        wmf_svg_t* device = WMF_SVG_GetData(api);
        device->out = wmf_stream_create(api, nullptr);
        device->bbox.TL.x = 0;
        device->bbox.TL.y = 0;
        device->bbox.BR.x = static_cast<float>(boxWidth * scale);
        device->bbox.BR.y = static_cast<float>(boxHeight * scale);
        device->width = static_cast<unsigned>(width);
        device->height = static_cast<unsigned>(height);
        wmfD_Rect played;
        ok = device->out && wmf_play(api, 0, &played) == wmf_E_None;
        if (device->out) {
            char* text = nullptr;
            unsigned long length = 0;
            wmf_stream_destroy(api, device->out, &text, &length);
            device->out = nullptr;
            // The text belongs to the library, which frees it with the rest.
            if (ok && text) out.assign(text, length);
        }
    }
    wmf_api_destroy(api);
    return ok && !out.empty();
}

// Draws the SVG stretched over width x height texels, over black, into
// blue-green-red rows, bottom row first.
bool Rasterize(const std::string& svg, int32_t width, int32_t height, uint8_t* out) {
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return false;
    }
    gdouble svgWidth = 0, svgHeight = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &svgWidth, &svgHeight) || svgWidth <= 0 ||
        svgHeight <= 0) {
        svgWidth = width;
        svgHeight = height;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    bool drawn = false;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, width / svgWidth, height / svgHeight);
        const RsvgRectangle viewport{0, 0, svgWidth, svgHeight};
        drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        if (drawn) {
            const uint8_t* texels = cairo_image_surface_get_data(surface);
            const int stride = cairo_image_surface_get_stride(surface);
            for (int32_t y = 0; y < height; ++y) {
                const auto* from = reinterpret_cast<const uint32_t*>(texels + static_cast<size_t>(y) * stride);
                uint8_t* to = out + static_cast<size_t>(height - 1 - y) * width * 3;
                for (int32_t x = 0; x < width; ++x, to += 3) {
                    to[0] = static_cast<uint8_t>(from[x]);
                    to[1] = static_cast<uint8_t>(from[x] >> 8);
                    to[2] = static_cast<uint8_t>(from[x] >> 16);
                }
            }
        }
    }
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return drawn;
}

// The elements that fetch or decode other documents, or run anything: none
// is the converters'.
bool Unwanted(std::string_view name) {
    for (std::string_view unwanted : {"script", "style", "foreignObject", "feImage", "iframe", "audio", "video"})
        if (name == unwanted) return true;
    return false;
}

std::string_view LocalName(const char* name) {
    const std::string_view full(name);
    const size_t colon = full.rfind(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// A bitmap as the converters write it: a PNG or JPEG (by its first bytes)
// inside a data: URI.
bool OwnBitmap(std::string_view href) {
    const struct {
        std::string_view prefix, magic;  // the magic as base64
    } kinds[] = {{"data:image/png;base64,", "iVBORw0KGgo"},
                 {"data:image/jpg;base64,", "/9j/"},
                 {"data:image/jpeg;base64,", "/9j/"}};
    for (const auto& kind : kinds) {
        if (href.substr(0, kind.prefix.size()) != kind.prefix) continue;
        std::string payload;
        for (char c : href.substr(kind.prefix.size())) {
            if (payload.size() == kind.magic.size()) break;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') payload += c;
        }
        return payload == kind.magic;
    }
    return false;
}

// Whether a value names anything but an element of this document (a
// reference "#id", or url(#id)).
bool ReachesOut(std::string_view value, bool isReference) {
    if (isReference) return value.empty() || value.front() != '#';
    for (size_t at = value.find("url("); at != std::string_view::npos; at = value.find("url(", at + 4)) {
        size_t target = at + 4;
        while (target < value.size() && (value[target] == ' ' || value[target] == '"' || value[target] == '\''))
            ++target;
        if (target >= value.size() || value[target] != '#') return true;
    }
    return false;
}

void Sanitize(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (child.type() == pugi::node_element) {
            const std::string_view name = LocalName(child.name());
            bool keep = !Unwanted(name);
            if (keep && name == "image") {
                pugi::xml_attribute href = child.attribute("xlink:href");
                if (!href) href = child.attribute("href");
                keep = href && OwnBitmap(href.value());
            }
            if (keep) {
                for (pugi::xml_attribute a = child.first_attribute(); a;) {
                    const pugi::xml_attribute after = a.next_attribute();
                    if (name != "image" && ReachesOut(a.value(), LocalName(a.name()) == "href"))
                        child.remove_attribute(a);
                    a = after;
                }
                Sanitize(child);
            } else {
                node.remove_child(child);
            }
        }
        child = next;
    }
}

bool Render(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight, int32_t width,
            int32_t height, uint8_t* out) {
    if (!data || !out || width <= 0 || height <= 0) return false;
    // The converters are handed a copy, which the checks correct.
    std::vector<uint8_t> bytes(data, data + size);
    std::string svg;  // both kinds meet in SVG
    const bool enhanced = kind == QEM_METAFILE_ENHANCED;
    const bool converted =
        enhanced ? EmfToSvg(bytes, kMaxTextPerSide * std::max<int64_t>({boxWidth, boxHeight, 1}), svg)
                 : WmfToSvg(bytes, boxWidth, boxHeight, width, height, svg);
    return converted && MakeSvgSafe(svg, enhanced) && Rasterize(svg, width, height, out);
}

}  // namespace

bool DrawMetafile(const uint8_t* data, size_t size, int32_t kind, int32_t boxWidth, int32_t boxHeight, int32_t width,
                  int32_t height, uint8_t* out) {
    return Render(data, size, kind, boxWidth, boxHeight, width, height, out);
}

bool MakeSvgSafe(std::string& svg, bool inCharacterData) {
    // libemf2svg writes text as character data (CDATA sections), libwmf as
    // plain text.
    std::string written;
    written.reserve(svg.size());
    if (inCharacterData) {
        // U+E000 to U+E002 in UTF-8: EE 80 80 to EE 80 82.
        static const char* const kText[] = {"]]>&lt;<![CDATA[", "]]>&amp;<![CDATA[", "]]>&gt;<![CDATA["};
        for (size_t i = 0; i < svg.size(); ++i) {
            const auto* u = reinterpret_cast<const uint8_t*>(svg.data() + i);
            if (svg.size() - i >= 3 && u[0] == 0xEE && u[1] == 0x80 && u[2] >= 0x80 && u[2] <= 0x82) {
                written += kText[u[2] - 0x80];
                i += 2;
            } else {
                written += svg[i];
            }
        }
    } else {
        static const char* const kText[] = {"&lt;", "&amp;", "&gt;"};
        for (char c : svg) {
            if (c == kByteLessThan || c == kByteAmpersand || c == kByteGreaterThan) written += kText[c - kByteLessThan];
            else written += c;
        }
    }
    pugi::xml_document document;
    // Every character of text kept; no declaration or document type.
    if (!document.load_buffer(written.data(), written.size(), pugi::parse_default | pugi::parse_ws_pcdata))
        return false;
    const pugi::xml_node root = document.document_element();
    if (!root || LocalName(root.name()) != "svg") return false;
    Sanitize(document);
    std::ostringstream safe;
    document.save(safe, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    svg = safe.str();
    return true;
}

// libemf2svg ends fontconfig (FcFini) after it looks up the characters of
// glyph-index text, under the fonts that librsvg's text layout still holds:
// the next text of either ends the process on an assertion. The program
// that draws metafiles keeps fontconfig for its whole life instead; it is
// only ever ended with the process.
extern "C" __attribute__((visibility("default"))) void FcFini(void) {}
