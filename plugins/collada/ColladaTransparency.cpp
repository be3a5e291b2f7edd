/*
 * Reads the COLLADA XML directly with pugixml to find each material's opacity from the shading
 * technique of its effect, keyed by the material's name. ReadMaterialOpacities first records an
 * optional opacity for every effect by id. It then walks every material library, following each
 * material's instance_effect URL and numbering repeated names within a library. Names that end up
 * on more than one material are dropped from the result. Element names match with or without a
 * namespace prefix, and tree walks use an explicit stack instead of recursion.
 */
#include "ColladaTransparency.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <unordered_set>
#include <vector>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The numbers of an element's text, up to `most`; a text that is not all
// numbers gives what came before the first word that is not one.
std::vector<float> Numbers(const char* text, size_t most) {
    std::vector<float> values;
    const char* c = text;
    while (values.size() < most) {
        while (IsSpace(*c)) ++c;
        if (!*c) break;
        char* end = nullptr;
        const float v = std::strtof(c, &end);
        // Stops at a word that strtof cannot read entirely: "0.5 0.2 x 1" gives {0.5, 0.2}, and
        // "1.0abc" gives nothing.
        if (end == c || (*end && !IsSpace(*end))) break;
        values.push_back(v);
        c = end;
    }
    return values;
}

// The first child element whose name ends in `name` (any prefix "ns:").
pugi::xml_node Child(const pugi::xml_node& node, const char* name) {
    const size_t n = std::strlen(name);
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const char* own = child.name();
        const size_t length = std::strlen(own);
        // The name must be the whole child name or follow a ':'; "ns:transparent" matches
        // "transparent", but "nontransparent" does not.
        if (length >= n && std::strcmp(own + length - n, name) == 0 && (length == n || own[length - n - 1] == ':'))
            return child;
    }
    return {};
}

float Clamped(float v) {
    // Non-finite values count as fully opaque.
    return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
}

// The opacity a shading technique (<phong>, <lambert>, ...) gives, when it
// gives <transparent> or <transparency>.
std::optional<float> TechniqueOpacity(const pugi::xml_node& shading) {
    const pugi::xml_node transparent = Child(shading, "transparent");
    const pugi::xml_node transparency = Child(shading, "transparency");
    // With neither element there is no opacity, so the material keeps assimp's value.
    if (!transparent && !transparency) return std::nullopt;
    float t = 1.0f;
    if (transparency) {
        const std::vector<float> value = Numbers(Child(transparency, "float").text().get(), 1);
        if (!value.empty()) t = value[0];
    }
    // A NaN or out-of-range <transparency> makes the material fully opaque.
    if (!(t >= 0.0f && t <= 1.0f)) return 1.0f;
    float colour[4] = {1, 1, 1, 1};
    const std::vector<float> given = Numbers(Child(transparent, "color").text().get(), 4);
    // A colour is used only when it has at least three numbers; with exactly three, its alpha
    // stays 1.
    if (given.size() >= 3)
        for (size_t k = 0; k < given.size(); ++k) colour[k] = Clamped(given[k]);
    const std::string mode = transparent.attribute("opaque").as_string("A_ONE");
    // Luminance as COLLADA defines it (ITU-R BT.709).
    const float luminance = 0.212671f * colour[0] + 0.715160f * colour[1] + 0.072169f * colour[2];
    // A_ONE is the default mode. An alpha of 0.5 with t 0.8 gives 0.4; in RGB_ZERO mode, white
    // with t 1 gives 0.
    float alpha = colour[3] * t;
    if (mode == "A_ZERO") alpha = 1.0f - colour[3] * t;
    if (mode == "RGB_ZERO") alpha = 1.0f - luminance * t;
    if (mode == "RGB_ONE") alpha = luminance * t;
    // A transparency of 0 that would give no opacity is read as fully opaque.
    if (alpha <= 0.0f && t == 0.0f) return 1.0f;
    return Clamped(alpha);
}

// The opacity of an <effect>: its common profile's technique.
std::optional<float> EffectOpacity(const pugi::xml_node& effect) {
    // Child on a missing element returns an empty node, so a missing profile or technique gives no
    // opacity.
    const pugi::xml_node technique = Child(Child(effect, "profile_COMMON"), "technique");
    // The first technique found, in this order, decides the opacity.
    for (const char* shading : {"phong", "blinn", "lambert", "constant"})
        if (const pugi::xml_node node = Child(technique, shading)) return TechniqueOpacity(node);
    return std::nullopt;
}

// Every element named `name` (with any prefix), in document order, without
// recursion: documents may nest deep.
template <typename Visit>
void ForEachNamed(const pugi::xml_node& root, const char* name, Visit visit) {
    std::vector<pugi::xml_node> pending(1, root);
    const size_t n = std::strlen(name);
    while (!pending.empty()) {
        const pugi::xml_node node = pending.back();
        pending.pop_back();
        const char* own = node.name();
        const size_t length = std::strlen(own);
        if (length >= n && std::strcmp(own + length - n, name) == 0 && (length == n || own[length - n - 1] == ':'))
            visit(node);
        // Children are pushed last to first, so the first child is popped first and the visits
        // keep document order; the root itself is also checked.
        for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling())
            if (child.type() == pugi::node_element) pending.push_back(child);
    }
}

}  // namespace

std::unordered_map<std::string, float> ReadMaterialOpacities(const std::string& bytes) {
    std::unordered_map<std::string, float> opacities;
    pugi::xml_document xml;
    // Bytes after the first NUL are not parsed.
    const size_t length = strnlen(bytes.data(), bytes.size());
    // If parsing fails, the map is empty and every material keeps assimp's reading.
    if (!xml.load_buffer(bytes.data(), length, pugi::parse_default, pugi::encoding_utf8)) return opacities;
    const pugi::xml_node root = xml.document_element();

    std::unordered_map<std::string, std::optional<float>> effects;
    ForEachNamed(root, "effect", [&](const pugi::xml_node& effect) {
        // When two effects share an id, the later one wins.
        effects[effect.attribute("id").as_string()] = EffectOpacity(effect);
    });

    // Names as assimp gives them, counted per material library.
    std::unordered_map<std::string, std::optional<float>> named;
    std::unordered_set<std::string> shared;
    ForEachNamed(root, "library_materials", [&](const pugi::xml_node& library) {
        // The name counts restart for each library.
        std::unordered_map<std::string, int> uses;
        for (pugi::xml_node material = library.first_child(); material; material = material.next_sibling()) {
            if (material.type() != pugi::node_element) continue;
            std::string name = material.attribute("name").as_string();
            // A material without a name takes its id, which is not numbered.
            if (name.empty()) {
                name = material.attribute("id").as_string();
            } else {
                const auto seen = uses.find(name);
                if (seen == uses.end())
                    uses[name] = 0;
                else
                    name += " " + std::to_string(++seen->second);
            }
            std::string url = Child(material, "instance_effect").attribute("url").as_string();
            // A leading '#' is stripped so the URL matches an effect id.
            if (!url.empty() && url[0] == '#') url.erase(0, 1);
            const auto effect = effects.find(url);
            const std::optional<float> opacity = effect == effects.end() ? std::nullopt : effect->second;
            // A name already present, for example from another library or an id equal to a name,
            // is marked as shared.
            if (!named.emplace(name, opacity).second) shared.insert(name);
        }
    });
    for (const auto& [name, opacity] : named)
        if (opacity && !shared.count(name)) opacities[name] = *opacity;
    return opacities;
}
