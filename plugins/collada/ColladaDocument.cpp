#include "ColladaDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "meshes/formats/DaePlugin.h"

namespace {

bool ReadWholeFile(const char* path, std::string& bytes) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    bool ok = std::fseek(f, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(f) : -1;
    // assimp takes the bytes with a 32-bit length.
    ok = size >= 0 && static_cast<unsigned long>(size) < UINT_MAX && std::fseek(f, 0, SEEK_SET) == 0;
    if (ok) {
        bytes.resize(static_cast<size_t>(size));
        ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose(f);
    return ok;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Trims XML white space from both ends.
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    const auto first = std::find_if_not(s.begin(), s.end(), IsXmlSpace);
    const auto last = std::find_if_not(s.rbegin(), s.rend(), IsXmlSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

int32_t UpAxisCode(const std::string& text) {
    if (text == "X_UP") return DAE_UP_X;
    if (text == "Z_UP") return DAE_UP_Z;
    return DAE_UP_Y;
}

// Whole numbers, each with an optional sign, between XML white space.
bool IsIndexList(const char* text) {
    for (const char* c = text ? text : ""; *c;) {
        if (IsXmlSpace(*c)) {
            ++c;
            continue;
        }
        if (*c == '+' || *c == '-') ++c;
        if (*c < '0' || *c > '9') return false;
        while (*c >= '0' && *c <= '9') ++c;
        if (*c && !IsXmlSpace(*c)) return false;
    }
    return true;
}

bool NameIs(xmlTextReaderPtr reader, const char* localName) {
    const xmlChar* name = xmlTextReaderConstLocalName(reader);
    return name && std::strcmp(reinterpret_cast<const char*>(name), localName) == 0;
}

// The text of the element the reader is on.
std::string ElementText(xmlTextReaderPtr reader) {
    xmlChar* text = xmlTextReaderReadString(reader);
    std::string s = text ? reinterpret_cast<const char*>(text) : "";
    xmlFree(text);
    return s;
}

std::string Attribute(xmlTextReaderPtr reader, const char* name) {
    xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
    std::string s = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return s;
}

// A count attribute: digits only, else `fallback`; huge values stay huge.
uint64_t CountAttribute(xmlTextReaderPtr reader, const char* name, uint64_t fallback) {
    const std::string text = Trimmed(Attribute(reader, name).c_str());
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        return fallback;
    return std::stoull(text);
}

uint64_t TokenCount(const std::string& text) {
    uint64_t n = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsXmlSpace(text[i]) && (i == 0 || IsXmlSpace(text[i - 1]))) ++n;
    return n;
}

// The arrays and the accessors that read them: assimp reads each
// accessor's values without looking at the end of its array.
class ArrayReads {
public:
    void AddArray(xmlTextReaderPtr reader) {
        const uint64_t given = CountAttribute(reader, "count", 0);
        m_available[Attribute(reader, "id")] = std::min(given, TokenCount(ElementText(reader)));
    }

    void AddAccessor(xmlTextReaderPtr reader) {
        std::string source = Attribute(reader, "source");
        if (!source.empty() && source[0] == '#') source.erase(0, 1);
        m_accessors.push_back({source, CountAttribute(reader, "count", 0), CountAttribute(reader, "stride", 1),
                               CountAttribute(reader, "offset", 0), 0});
        m_openDepth = xmlTextReaderIsEmptyElement(reader) ? -1 : xmlTextReaderDepth(reader);
    }

    // Any node: <param>s of the open accessor are counted.
    void Visit(xmlTextReaderPtr reader, int type, int depth) {
        if (m_openDepth < 0) return;
        if (type == XML_READER_TYPE_END_ELEMENT && depth == m_openDepth)
            m_openDepth = -1;
        else if (type == XML_READER_TYPE_ELEMENT && depth == m_openDepth + 1 && NameIs(reader, "param"))
            ++m_accessors.back().params;
    }

    // Whether every accessor of a known array stays inside it.
    bool Inside() const {
        constexpr uint64_t kHuge = 1ull << 40;
        for (const Accessor& a : m_accessors) {
            const auto array = m_available.find(a.array);
            if (a.count == 0 || array == m_available.end()) continue;
            if (a.count > kHuge || a.stride > kHuge || a.offset > kHuge || a.params > kHuge) return false;
            if (a.offset + (a.count - 1) * a.stride + std::max(a.stride, a.params) > array->second) return false;
        }
        return true;
    }

private:
    struct Accessor {
        std::string array;
        uint64_t count, stride, offset, params;
    };
    std::unordered_map<std::string, uint64_t> m_available;
    std::vector<Accessor> m_accessors;
    int m_openDepth = -1;
};

bool EndsWith(const xmlChar* name, const char* tail) {
    const size_t n = name ? std::strlen(reinterpret_cast<const char*>(name)) : 0;
    const size_t t = std::strlen(tail);
    return n >= t && std::strcmp(reinterpret_cast<const char*>(name) + n - t, tail) == 0;
}

// Reads to the root element; when it is COLLADA, on through the document
// for the first <asset><up_axis> and for what assimp cannot read: index
// lists of other than whole numbers, accessors reaching past their
// arrays. A fault in the XML ends the scan and nothing more: the
// document's tail is assimp's to judge, and assimp takes some documents
// that libxml2 refuses (wrongly declared encodings, for one).
bool Scan(xmlTextReaderPtr reader, ColladaDocument& document) {
    int status;
    while ((status = xmlTextReaderRead(reader)) == 1 && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
    }
    if (status != 1 || !NameIs(reader, "COLLADA")) return false;
    bool inAsset = false;
    bool upAxisSeen = false;
    ArrayReads arrays;
    while (document.readable && xmlTextReaderRead(reader) == 1) {
        const int type = xmlTextReaderNodeType(reader);
        const int depth = xmlTextReaderDepth(reader);
        arrays.Visit(reader, type, depth);
        if (depth == 1 && NameIs(reader, "asset")) {
            inAsset = type == XML_READER_TYPE_ELEMENT && !xmlTextReaderIsEmptyElement(reader);
            continue;
        }
        if (type != XML_READER_TYPE_ELEMENT) continue;
        if (inAsset && depth == 2 && !upAxisSeen && NameIs(reader, "up_axis")) {
            document.upAxis = UpAxisCode(Trimmed(ElementText(reader).c_str()));
            upAxisSeen = true;
        } else if (NameIs(reader, "p") || NameIs(reader, "h")) {
            document.readable = IsIndexList(ElementText(reader).c_str());
        } else if (EndsWith(xmlTextReaderConstLocalName(reader), "_array")) {
            arrays.AddArray(reader);
        } else if (NameIs(reader, "accessor")) {
            arrays.AddAccessor(reader);
        }
    }
    document.readable = document.readable && arrays.Inside();
    return true;
}

void IgnoreXmlError(void*, xmlErrorPtr) {}

}  // namespace

bool ScanColladaDocument(ColladaDocument& document) {
    static std::once_flag initialised;
    std::call_once(initialised, xmlInitParser);
    // No network, no external entities or DTDs: only the bytes given.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(document.bytes.data(), static_cast<int>(std::min<size_t>(document.bytes.size(), INT_MAX)),
                           nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader) return false;
    xmlTextReaderSetStructuredErrorHandler(reader, IgnoreXmlError, nullptr);
    document.upAxis = DAE_UP_Y;
    document.readable = true;
    const bool collada = Scan(reader, document);
    xmlFreeTextReader(reader);
    return collada;
}

bool ReadColladaDocument(const char* path, ColladaDocument& document) {
    return path && ReadWholeFile(path, document.bytes) && ScanColladaDocument(document);
}
