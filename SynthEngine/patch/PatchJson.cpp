// The JSON form of a patch: reading (required keys, optional keys with defaults, null read as
// absent, unknown keys dropped) and writing (keys sorted by the tree itself, optional fields left
// out when absent).
#include "SynthEngine/json/IsoDate.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include <algorithm>

namespace vl {

namespace {

std::vector<std::string> readStrings(const JsonField& field) {
    return field.list([](const JsonField& element) { return element.string(); });
}

// An id or a port name. Control characters are refused: the engine takes names as C texts, which
// end at the first NUL, so "vca\u0000x" would reach the node vca.
std::string readName(const JsonField& field) {
    std::string name = field.string();
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::any_of(name.begin(), name.end(), control)) field.fail(Patch::controlCharacterInName);
    return name;
}

Patch::Link::Endpoint readEndpoint(const JsonField& field) {
    return {readName(field.required("node")), readName(field.required("port"))};
}

Patch::Link readLink(const JsonField& field) {
    Patch::Link link;
    link.id = readName(field.required("id"));
    link.from = readEndpoint(field.required("from"));
    link.to = readEndpoint(field.required("to"));
    return link;
}

Patch::Macro readMacro(const JsonField& field) {
    Patch::Macro macro;
    macro.id = field.required("id").string();
    macro.name = field.required("name").string();
    macro.value = field.required("value").float32();
    macro.targets = field.required("targets").list(MacroTarget::fromJson);
    return macro;
}

Patch::Meta readMeta(const JsonField& field) {
    Patch::Meta meta;
    if (const auto author = field.optional("author")) meta.author = author->string();
    if (const auto created = field.optional("created")) meta.created = created->date();
    if (const auto remixOf = field.optional("remixOf")) meta.remixOf = remixOf->string();
    meta.tags = readStrings(field.required("tags"));
    return meta;
}

Patch::Plugin::Knob readKnob(const JsonField& field) {
    Patch::Plugin::Knob knob;
    knob.param = field.required("param").string();
    knob.name = field.required("name").string();
    knob.min = field.required("min").float32();
    knob.max = field.required("max").float32();
    knob.unit = field.required("unit").uint32();
    if (const auto unitName = field.optional("unitName")) knob.unitName = unitName->string();
    if (const auto options = field.optional("options")) knob.options = readStrings(*options);
    if (const auto logarithmic = field.optional("logarithmic")) knob.logarithmic = logarithmic->boolean();
    knob.value = field.required("value").float32();
    return knob;
}

Patch::Plugin readPlugin(const JsonField& field) {
    Patch::Plugin plugin;
    plugin.type = field.required("type").string();
    plugin.subtype = field.required("subtype").string();
    plugin.manufacturer = field.required("manufacturer").string();
    plugin.name = field.required("name").string();
    plugin.maker = field.required("maker").string();
    if (const auto state = field.optional("state")) plugin.state = state->base64();
    if (const auto knobs = field.optional("knobs")) plugin.knobs = knobs->list(readKnob);
    return plugin;
}

Patch::Node readNode(const JsonField& field);

Patch::Group readGroup(const JsonField& field) {
    Patch::Group group;
    group.nodes = field.required("nodes").list(readNode);
    group.links = field.required("links").list(readLink);
    if (const auto panel = field.optional("panel")) group.panel = PanelView::fromJson(*panel);
    if (const auto images = field.optional("images")) group.images = images->list(PanelImage::fromJson);
    return group;
}

Patch::Node readNode(const JsonField& field) {
    Patch::Node node;
    node.id = readName(field.required("id"));
    node.type = field.required("type").string();
    field.required("params").forEachMember(
        [&](const JsonField& value, std::string_view name) { node.params.emplace(name, value.float32()); });
    node.rack.order = field.required("rack").required("order").int64();
    if (const auto name = field.optional("name")) node.name = name->string();
    if (const auto group = field.optional("group")) node.group = readGroup(*group);
    if (const auto plugin = field.optional("plugin")) node.plugin = readPlugin(*plugin);
    if (const auto code = field.optional("code")) node.code = code->string();
    return node;
}

Json writeStrings(const std::vector<std::string>& texts) {
    Json out = Json::array();
    for (const std::string& text : texts) out.push_back(text);
    return out;
}

template <class T, class Write>
Json writeList(const std::vector<T>& items, Write write) {
    Json out = Json::array();
    for (const T& item : items) out.push_back(write(item));
    return out;
}

Json writeEndpoint(const Patch::Link::Endpoint& endpoint) {
    return Json::object({{"node", endpoint.node}, {"port", endpoint.port}});
}

Json writeLink(const Patch::Link& link) {
    return Json::object(
        {{"id", link.id}, {"from", writeEndpoint(link.from)}, {"to", writeEndpoint(link.to)}});
}

Json writeMacro(const Patch::Macro& macro) {
    return Json::object(
        {{"id", macro.id},
         {"name", macro.name},
         {"value", float(macro.value)},
         {"targets", writeList(macro.targets, [](const MacroTarget& t) { return t.toJson(); })}});
}

Json writeMeta(const Patch::Meta& meta) {
    Json out = Json::object({{"tags", writeStrings(meta.tags)}});
    if (meta.author) out["author"] = *meta.author;
    if (meta.created) out["created"] = isoDateText(*meta.created);
    if (meta.remixOf) out["remixOf"] = *meta.remixOf;
    return out;
}

Json writeKnob(const Patch::Plugin::Knob& knob) {
    Json out = Json::object({{"param", knob.param},
                             {"name", knob.name},
                             {"min", float(knob.min)},
                             {"max", float(knob.max)},
                             {"unit", knob.unit},
                             {"value", float(knob.value)}});
    if (knob.unitName) out["unitName"] = *knob.unitName;
    if (knob.options) out["options"] = writeStrings(*knob.options);
    if (knob.logarithmic) out["logarithmic"] = *knob.logarithmic;
    return out;
}

Json writePlugin(const Patch::Plugin& plugin) {
    Json out = Json::object({{"type", plugin.type},
                             {"subtype", plugin.subtype},
                             {"manufacturer", plugin.manufacturer},
                             {"name", plugin.name},
                             {"maker", plugin.maker}});
    if (plugin.state) out["state"] = base64Text(*plugin.state);
    if (plugin.knobs) out["knobs"] = writeList(*plugin.knobs, writeKnob);
    return out;
}

Json writeNode(const Patch::Node& node);

Json writeGroup(const Patch::Group& group) {
    Json out = Json::object(
        {{"nodes", writeList(group.nodes, writeNode)}, {"links", writeList(group.links, writeLink)}});
    if (group.panel) out["panel"] = group.panel->toJson();
    if (group.images)
        out["images"] = writeList(*group.images, [](const PanelImage& image) { return image.toJson(); });
    return out;
}

Json writeNode(const Patch::Node& node) {
    Json params = Json::object();
    for (const auto& [name, value] : node.params) params[name] = float(value);
    Json out = Json::object({{"id", node.id},
                             {"type", node.type},
                             {"params", std::move(params)},
                             {"rack", Json::object({{"order", node.rack.order}})}});
    if (node.name) out["name"] = *node.name;
    if (node.group) out["group"] = writeGroup(*node.group);
    if (node.plugin) out["plugin"] = writePlugin(*node.plugin);
    if (node.code) out["code"] = *node.code;
    return out;
}

} // namespace

Patch Patch::initFromDecoder(const JsonField& object) {
    // The version comes first: a newer file is refused whatever else it holds.
    const std::int64_t version = object.required("schemaVersion").int64();
    if (version > newestSchemaVersion) throw PatchError::futureSchemaVersion(version);

    Patch patch;
    patch.schemaVersion = 1;
    patch.id = object.required("id").string();
    patch.name = object.required("name").string();
    patch.nodes = object.required("nodes").list(readNode);
    if (const auto links = object.optional("links")) patch.links = links->list(readLink);
    if (const auto meta = object.optional("meta")) patch.meta = readMeta(*meta);
    if (const auto macros = object.optional("macros")) patch.macros = macros->list(readMacro);
    return patch;
}

Json Patch::encodeToEncoder() const {
    Json out = Json::object({{"schemaVersion", schemaVersionToWrite()},
                             {"id", id},
                             {"name", name},
                             {"nodes", writeList(nodes, writeNode)},
                             {"links", writeList(links, writeLink)},
                             {"meta", writeMeta(meta)}});
    if (!macros.empty()) out["macros"] = writeList(macros, writeMacro);
    return out;
}

Patch Patch::decode(std::string_view bytes) {
    try {
        // Held compactly: a tree of the library's Json would cost ten times the file and more.
        const CompactJson document = CompactJson::read(bytes, {maxFileBytes, maxFileDepth, maxFileValues});
        return initFromDecoder(JsonField(document));
    } catch (const JsonReadError& error) {
        throw PatchError::invalidJSON(error.what());
    }
}

std::string Patch::encoded() const {
    return writeJson(encodeToEncoder());
}

} // namespace vl
