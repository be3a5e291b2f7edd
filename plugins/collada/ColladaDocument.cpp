#include "ColladaDocument.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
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

size_t ChildCount(const pugi::xml_node& node, const char* name) {
    size_t n = 0;
    for (const pugi::xml_node& child : node.children(name)) {
        (void)child;
        ++n;
    }
    return n;
}

// The id that a local reference ("#id") names.
const char* LocalId(const char* reference) {
    return reference[0] == '#' ? reference + 1 : reference;
}

// The arrays, the accessors that read them and the sources that hold the
// accessors: assimp reads an accessor's values without looking at the end
// of its array, which holds as many values as its count says (fewer are an
// error it reports). An id given twice counts as the smaller of its arrays:
// either may be the one read.
class ArrayReads {
public:
    void AddArray(const pugi::xml_node& node) {
        const uint64_t count = node.attribute("count").as_uint();
        const auto [at, added] = m_available.emplace(node.attribute("id").value(), count);
        if (!added) at->second = std::min(at->second, count);
    }

    void AddAccessor(const pugi::xml_node& node) {
        const Accessor a = {LocalId(node.attribute("source").value()), node.attribute("count").as_uint(),
                            node.attribute("stride").as_uint(1), node.attribute("offset").as_uint(),
                            ChildCount(node, "param")};
        // assimp knows an accessor by the id of the <source> that holds it
        // (<source><technique_common><accessor>).
        const pugi::xml_node holder = node.parent().parent();
        if (std::strcmp(holder.name(), "source") == 0)
            m_bySource.emplace(holder.attribute("id").value(), m_accessors.size());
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

    // The largest count among the accessors of the source `id` (0: it has
    // none): assimp refuses a vertex index that is not below its count.
    uint64_t LargestCount(const std::string& id) const {
        uint64_t largest = 0;
        const auto [first, last] = m_bySource.equal_range(id);
        for (auto at = first; at != last; ++at) largest = std::max(largest, m_accessors[at->second].count);
        return largest;
    }

    // How many indexes, from 0, every accessor of the source `id` can read
    // `width` values at (assimp reads an index's values from offset + index
    // * stride, whatever the accessor's count) inside its array; with
    // `belowArrayCount`, the indexes are below the array's count as well.
    // No limit when the source has no accessor of a known array: assimp
    // then refuses the document.
    uint64_t Indexes(const std::string& id, uint64_t width, bool belowArrayCount) const {
        uint64_t indexes = kNoLimit;
        const auto [first, last] = m_bySource.equal_range(id);
        for (auto at = first; at != last; ++at) {
            const Accessor& a = m_accessors[at->second];
            const auto array = m_available.find(a.array);
            if (array == m_available.end()) continue;
            const uint64_t size = array->second;
            uint64_t n = 0;
            if (size >= width && size - width >= a.offset)
                n = a.stride == 0 ? kNoLimit : (size - width - a.offset) / a.stride + 1;
            if (belowArrayCount) n = std::min(n, size);
            indexes = std::min(indexes, n);
        }
        return indexes;
    }

    static constexpr uint64_t kNoLimit = UINT64_MAX;

private:
    struct Accessor {
        std::string array;
        uint64_t count, stride, offset, params;
    };
    std::unordered_map<std::string, uint64_t> m_available;
    std::vector<Accessor> m_accessors;
    std::unordered_multimap<std::string, size_t> m_bySource;
};

// assimp's reading of the numbers of a <vcount> or <v>: the digits at the
// reading point make a number (kept to 32 bits, wrapping), then spaces,
// tabs and line ends are skipped. Anything else stops the reading where it
// is: every number from there on reads as 0 (a "-1" joint of a bind shape
// among them).
class AssimpNumbers {
public:
    explicit AssimpNumbers(const char* text) : m_at(text) {}

    void SkipSpaces() {
        while (IsXmlSpace(*m_at)) ++m_at;
    }

    uint32_t Next() {
        uint32_t value = 0;
        for (; *m_at >= '0' && *m_at <= '9'; ++m_at) value = value * 10 + uint32_t(*m_at - '0');
        SkipSpaces();
        return value;
    }

private:
    const char* m_at;
};

// The words of a text between XML white space. A reading of as many
// numbers never runs out: each number takes at most one word.
uint64_t Words(const char* text) {
    uint64_t words = 0;
    for (const char* c = text; *c; ++c)
        if (!IsXmlSpace(*c) && (c == text || IsXmlSpace(c[-1]))) ++words;
    return words;
}

// A count written as plain digits, below 2^31 (what assimp's integer holds):
// false for any other text.
bool PlainCount(const char* text, uint64_t& count) {
    count = 0;
    const size_t digits = std::strspn(text, "0123456789");
    if (digits == 0 || text[digits] || digits > 10) return false;
    count = std::strtoull(text, nullptr, 10);
    return count <= uint64_t(INT32_MAX);
}

// The skins and the geometries they deform. assimp takes each skinned
// vertex's weights by the vertex's position index from the counts of
// <vcount>, then each weight's joint and value by the pair of indexes in
// <v>, and reads the joint's name and inverse bind matrix, all without
// looking at the ends of what it reads.
class SkinReads {
public:
    void AddGeometry(const pugi::xml_node& node) { m_geometries.emplace(node.attribute("id").value(), node); }
    void AddSkin(const pugi::xml_node& node) { m_skins.push_back(node); }

    bool Inside(const ArrayReads& arrays) const {
        return std::all_of(m_skins.begin(), m_skins.end(),
                           [&](const pugi::xml_node& skin) { return SkinInside(skin, arrays); });
    }

private:
    // The most vertex positions that assimp may index in the geometries of
    // the id: an index in <p> stays below the count of every accessor
    // that the geometry's <vertices> reads (else assimp refuses it).
    uint64_t Positions(const std::string& id, const ArrayReads& arrays) const {
        uint64_t most = 0;
        const auto [first, last] = m_geometries.equal_range(id);
        for (auto g = first; g != last; ++g)
            for (const pugi::xml_node& mesh : g->second.children("mesh"))
                for (const pugi::xml_node& vertices : mesh.children("vertices")) {
                    uint64_t fewest = ArrayReads::kNoLimit;
                    for (const pugi::xml_node& input : vertices.children("input")) {
                        const uint64_t count = arrays.LargestCount(LocalId(input.attribute("source").value()));
                        if (count > 0) fewest = std::min(fewest, count);
                    }
                    if (fewest != ArrayReads::kNoLimit) most = std::max(most, fewest);
                }
        return most;
    }

    bool SkinInside(const pugi::xml_node& skin, const ArrayReads& arrays) const {
        // A second <joints> or <vertex_weights> is read over the first,
        // keeping parts of it.
        if (ChildCount(skin, "joints") > 1 || ChildCount(skin, "vertex_weights") > 1) return false;
        const pugi::xml_node weights = skin.child("vertex_weights");
        uint64_t count = 0;
        if (!PlainCount(weights.attribute("count").value(), count) ||
            count < Positions(LocalId(skin.attribute("source").value()), arrays))
            return false;
        if (count == 0) return true;
        pugi::xml_node vcount, v;
        for (const pugi::xml_node& child : weights.children()) {
            if (std::strcmp(child.name(), "vcount") == 0) {
                if (vcount) return false;
                vcount = child;
            } else if (std::strcmp(child.name(), "v") == 0) {
                if (v || !vcount) return false;
                v = child;
            }
        }
        // Exactly `count` counts are read (without skipping white space
        // first), and then as many pairs as they add up to.
        const char* counts = vcount.text().get();
        if (Words(counts) < count) return false;
        AssimpNumbers countReading(counts);
        uint64_t pairs = 0;
        for (uint64_t i = 0; i < count; ++i) pairs += countReading.Next();
        const char* indexes = v.text().get();
        if (Words(indexes) / 2 < pairs) return false;

        uint64_t joints = ArrayReads::kNoLimit, values = ArrayReads::kNoLimit;
        for (const pugi::xml_node& input : skin.child("joints").children("input")) {
            const std::string source = LocalId(input.attribute("source").value());
            const char* semantic = input.attribute("semantic").value();
            if (std::strcmp(semantic, "JOINT") == 0)
                joints = std::min(joints, arrays.Indexes(source, 1, true));
            else if (std::strcmp(semantic, "INV_BIND_MATRIX") == 0)
                joints = std::min(joints, arrays.Indexes(source, 16, false));
        }
        for (const pugi::xml_node& input : weights.children("input"))
            if (std::strcmp(input.attribute("semantic").value(), "WEIGHT") == 0)
                values = std::min(values, arrays.Indexes(LocalId(input.attribute("source").value()), 1, false));
        AssimpNumbers pairReading(indexes);
        pairReading.SkipSpaces();
        for (uint64_t i = 0; i < pairs; ++i) {
            const uint32_t joint = pairReading.Next();
            const uint32_t value = pairReading.Next();
            if (joint >= joints || value >= values) return false;
        }
        return true;
    }

    std::unordered_multimap<std::string, pugi::xml_node> m_geometries;
    std::vector<pugi::xml_node> m_skins;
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
        const std::string key = LocalId(instance.attribute("url").value());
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
    SkinReads skins;
    NodeInstances instances;
    ForEachElement(root, [&](const pugi::xml_node& node) {
        const char* name = node.name();
        if (std::strcmp(name, "p") == 0 || std::strcmp(name, "h") == 0)
            indexesReadable = indexesReadable && IsIndexList(node.text().get());
        else if (EndsWith(name, "_array"))
            arrays.AddArray(node);
        else if (std::strcmp(name, "accessor") == 0)
            arrays.AddAccessor(node);
        else if (std::strcmp(name, "geometry") == 0)
            skins.AddGeometry(node);
        else if (std::strcmp(name, "skin") == 0 && std::strcmp(node.parent().name(), "controller") == 0)
            skins.AddSkin(node);
        else if (std::strcmp(name, "node") == 0)
            instances.AddNode(node);
        else if (std::strcmp(name, "visual_scene") == 0)
            instances.AddScene(node);
    });
    document.readable = indexesReadable && arrays.Inside() && skins.Inside(arrays) &&
                        instances.Count(document.expandedNodes);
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
