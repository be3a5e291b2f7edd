#include "ColladaDocument.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "meshes/formats/DaePlugin.h"

namespace {

// The whole of the open file, a regular file of at most kMaxColladaDocumentBytes,
// read from its start whatever its offset. Checked on its descriptor: a
// FIFO would hold the reader for ever and a device never ends.
bool ReadWholeFile(int fd, std::string& bytes) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > kMaxColladaDocumentBytes)
        return false;
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // A file cut short while read is read as it now ends.
    bytes.resize(done);
    return true;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trimmed(const char* text) {
    std::string s = text;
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
    for (const char* c = text; *c;) {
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

bool EndsWith(const char* name, const char* tail) {
    const size_t n = std::strlen(name);
    const size_t t = std::strlen(tail);
    return n >= t && std::strcmp(name + n - t, tail) == 0;
}

// The arrays and the accessors that read them: assimp reads an accessor's
// values without looking at the end of its array, which holds as many
// values as its count says (fewer are an error it reports).
class ArrayReads {
public:
    void AddArray(const pugi::xml_node& node) {
        m_available[node.attribute("id").value()] = node.attribute("count").as_uint();
    }

    void AddAccessor(const pugi::xml_node& node) {
        const char* source = node.attribute("source").value();
        Accessor a = {source[0] == '#' ? source + 1 : source, node.attribute("count").as_uint(),
                      node.attribute("stride").as_uint(1), node.attribute("offset").as_uint(), 0};
        for (const pugi::xml_node& param : node.children("param")) {
            (void)param;
            ++a.params;
        }
        m_accessors.push_back(a);
    }

    // Whether every accessor of a known array stays inside it.
    bool Inside() const {
        for (const Accessor& a : m_accessors) {
            const auto array = m_available.find(a.array);
            if (a.count == 0 || array == m_available.end()) continue;
            // Both fit: the factors are 32-bit.
            const uint64_t last = a.offset + (a.count - 1) * a.stride;
            const uint64_t reach = std::max<uint64_t>({a.stride, a.params, 1});
            if (last >= array->second || reach > array->second - last) return false;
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
};

// The nodes that each node stands for once its instances are followed:
// itself, its child nodes and the nodes it instances (<instance_node
// url="#id">: the node of that id, else of that name, as assimp finds it),
// each instance counted again.
class NodeInstances {
public:
    void AddNode(const pugi::xml_node& node) {
        const char* id = node.attribute("id").value();
        if (*id) m_byId.emplace(id, node);
        const char* name = node.attribute("name").value();
        if (*name) m_byName.emplace(name, node);
    }

    void AddScene(const pugi::xml_node& scene) { m_scenes.push_back(scene); }

    // The nodes of the visual scenes (at most kCountedNodes); false when a
    // node instances itself, directly or through others.
    bool Count(uint64_t& total) {
        total = 0;
        for (const pugi::xml_node& scene : m_scenes)
            for (const pugi::xml_node& top : scene.children("node")) {
                if (!Visit(top)) return false;
                total = Sum(total, m_counts[top.hash_value()]);
            }
        return true;
    }

private:
    static uint64_t Sum(uint64_t a, uint64_t b) { return std::min(a + b, kCountedNodes); }

    pugi::xml_node Target(const pugi::xml_node& instance) const {
        const char* url = instance.attribute("url").value();
        const std::string key = url[0] == '#' ? url + 1 : url;
        const auto byId = m_byId.find(key);
        if (byId != m_byId.end()) return byId->second;
        const auto byName = m_byName.find(key);
        return byName != m_byName.end() ? byName->second : pugi::xml_node();
    }

    // Calls `visit` with each node that `node` holds or instances.
    template <typename Visit>
    void ForEachPart(const pugi::xml_node& node, Visit visit) const {
        for (const pugi::xml_node& child : node.children()) {
            if (std::strcmp(child.name(), "node") == 0) {
                visit(child);
            } else if (std::strcmp(child.name(), "instance_node") == 0) {
                if (const pugi::xml_node target = Target(child)) visit(target);
            }
        }
    }

    // Counts the node and every node below it, each part before the node
    // (no recursion: nodes may nest deep). The nodes being counted are the
    // ancestors of the one on top of `pending`: meeting one again is a cycle.
    bool Visit(const pugi::xml_node& start) {
        std::vector<std::pair<pugi::xml_node, bool>> pending = {{start, false}};
        while (!pending.empty()) {
            const auto [node, opened] = pending.back();
            const size_t key = node.hash_value();
            if (opened) {
                pending.pop_back();
                uint64_t count = 1;
                ForEachPart(node, [&](const pugi::xml_node& part) { count = Sum(count, m_counts[part.hash_value()]); });
                m_counts[key] = count;
                m_open.erase(key);
                continue;
            }
            if (m_counts.count(key)) {
                pending.pop_back();
                continue;
            }
            if (!m_open.insert(key).second) return false;
            pending.back().second = true;
            ForEachPart(node, [&](const pugi::xml_node& part) {
                if (!m_counts.count(part.hash_value())) pending.emplace_back(part, false);
            });
        }
        return true;
    }

    std::unordered_map<std::string, pugi::xml_node> m_byId, m_byName;
    std::vector<pugi::xml_node> m_scenes;
    std::unordered_map<size_t, uint64_t> m_counts;
    std::unordered_set<size_t> m_open;
};

// Every element below the root, each before its children (no recursion:
// documents may nest deep).
template <typename Visit>
void ForEachElement(const pugi::xml_node& root, Visit visit) {
    std::vector<pugi::xml_node> pending(1, root);
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        visit(node);
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) pending.push_back(child);
    }
}

}  // namespace

bool ScanColladaDocument(ColladaDocument& document) {
    document.upAxis = DAE_UP_Y;
    document.readable = false;
    document.expandedNodes = 0;
    // Parsed as assimp parses (pugixml, everything up to the first NUL as
    // UTF-8), so that what is checked here is what assimp will read.
    pugi::xml_document xml;
    const size_t length = strnlen(document.bytes.data(), document.bytes.size());
    const pugi::xml_parse_result parsed =
        xml.load_buffer(document.bytes.data(), length, pugi::parse_full, pugi::encoding_utf8);
    const pugi::xml_node root = xml.document_element();
    if (std::strcmp(root.name(), "COLLADA") != 0) return false;
    const pugi::xml_node upAxis = root.child("asset").child("up_axis");
    if (upAxis) document.upAxis = UpAxisCode(Trimmed(upAxis.text().get()));
    if (!parsed) return true;
    bool indexesReadable = true;
    ArrayReads arrays;
    NodeInstances instances;
    ForEachElement(root, [&](const pugi::xml_node& node) {
        const char* name = node.name();
        if (std::strcmp(name, "p") == 0 || std::strcmp(name, "h") == 0)
            indexesReadable = indexesReadable && IsIndexList(node.text().get());
        else if (EndsWith(name, "_array"))
            arrays.AddArray(node);
        else if (std::strcmp(name, "accessor") == 0)
            arrays.AddAccessor(node);
        else if (std::strcmp(name, "node") == 0)
            instances.AddNode(node);
        else if (std::strcmp(name, "visual_scene") == 0)
            instances.AddScene(node);
    });
    document.readable = indexesReadable && arrays.Inside() && instances.Count(document.expandedNodes);
    return true;
}

bool ReadColladaDocument(int fd, ColladaDocument& document) {
    return ReadWholeFile(fd, document.bytes) && ScanColladaDocument(document);
}

bool ReadColladaDocument(const char* path, ColladaDocument& document) {
    if (!path) return false;
    // Opened without blocking: a FIFO with no writer is not waited for.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadColladaDocument(fd, document);
    close(fd);
    return read;
}
