// The JSON form of a patch: reading (required keys, optional keys with defaults, null read as
// absent, unknown keys dropped) and writing (keys in sorted order, optional fields left out when
// absent), as text a value at a time or as a tree.
#include "SynthEngine/json/IsoDate.h"
#include "SynthEngine/json/JsonWriter.h"
#include "SynthEngine/patch/Patch.h"
#include "SynthEngine/patch/PatchError.h"

#include <algorithm>

namespace vl {

namespace {

std::vector<std::string> readStrings(const JsonField& field) {
    return field.list([](const JsonField& element) { return element.string(); });
}

// An id or a port name, read from the tree straight into its short text. Control characters are
// refused: the engine takes names as C texts, which end at the first NUL, so "vca\u0000x" would
// reach the node vca.
ShortText readName(const JsonField& field) {
    const std::string_view name = field.text();
    // The cast makes bytes of 0x80 and above count as large, so UTF-8 letters pass: "é" is 0xC3
    // 0xA9, neither below 0x20. Only bytes 0x00–0x1F and 0x7F are refused.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (std::any_of(name.begin(), name.end(), control)) field.fail(Patch::controlCharacterInName);
    return ShortText(name);
}

// Both keys are required, and both names go through the control-character check.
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

// The macro's id and name are read as plain strings, not through readName, so the
// control-character check does not apply to them.
Patch::Macro readMacro(const JsonField& field) {
    Patch::Macro macro;
    macro.id = field.required("id").string();
    macro.name = field.required("name").string();
    macro.value = field.required("value").float32();
    macro.targets = field.required("targets").list(MacroTarget::fromJson);
    return macro;
}

// A missing author, created or remixOf stays absent and is left out again when written. tags is
// required whenever meta is present.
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
    // Absent stays absent rather than becoming false. writeKnob writes the key only when it is
    // set, so a round trip keeps that distinction.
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
    // Decoded from base64 into bytes. writePlugin encodes it back with base64Text.
    if (const auto state = field.optional("state")) plugin.state = state->base64();
    if (const auto knobs = field.optional("knobs")) plugin.knobs = knobs->list(readKnob);
    return plugin;
}

// Declared ahead because a group holds nodes and a node may hold a group. Nesting depth is bounded
// by maxFileDepth, which decode gives the reader.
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
    // The module type is taken as written. Unknown types are found later, against a catalog, not
    // while reading.
    node.type = field.required("type").text();
    field.required("params").forEachMember(
        [&](const JsonField& value, std::string_view name) { node.params.emplace(name, value.float32()); });
    // rack is required, and so is order inside it.
    node.rack.order = field.required("rack").required("order").int64();
    if (const auto name = field.optional("name")) node.setName(name->string());
    if (const auto group = field.optional("group")) node.setGroup(readGroup(*group));
    if (const auto plugin = field.optional("plugin")) node.setPlugin(readPlugin(*plugin));
    if (const auto code = field.optional("code")) node.setCode(code->string());
    return node;
}

// The writing, once for both forms: the text straight from a JsonWriter, and the tree of
// encodeToEncoder from a JsonTreeWriter. Keys go in ascending byte order at every level, as a tree
// sorts them.

// Builds the tree of the values given to it, with the calls of a JsonWriter.
class JsonTreeWriter {
public:
    // Places an empty container where the next value goes and keeps a pointer to it. The pointers
    // stay valid because values are only ever added to the innermost open container, so no
    // container that holds an open one grows while it is open.
    void beginObject() { open_.push_back(&place(Json::object())); }
    void endObject() { open_.pop_back(); }
    void beginArray() { open_.push_back(&place(Json::array())); }
    void endArray() { open_.pop_back(); }
    // Returns the writer so that out.key("x").string(...) reads the same as with a JsonWriter. The
    // key is used by the next value placed into an object and ignored inside an array.
    JsonTreeWriter& key(std::string_view name) {
        key_ = name;
        return *this;
    }
    void string(std::string_view text) { place(std::string(text)); }
    void number(float value) { place(value); }
    void integer(std::int64_t value) { place(value); }
    void unsignedInteger(std::uint64_t value) { place(value); }
    void boolean(bool value) { place(value); }
    void value(const Json& tree) { place(tree); }

    // Moves the tree out. Call it once, after the outermost endObject.
    Json take() { return std::move(root_); }

private:
    Json root_;
    std::vector<Json*> open_; // the containers being filled; the innermost last
    std::string key_;

    // With nothing open, the value becomes the root. In an object it is stored under the last key
    // given, so a repeated key replaces the earlier value. In an array it is appended.
    Json& place(Json value) {
        if (open_.empty()) return root_ = std::move(value);
        Json& container = *open_.back();
        if (container.is_object()) return container[key_] = std::move(value);
        container.push_back(std::move(value));
        return container.back();
    }
};

template <class Out>
void writeStrings(Out& out, const std::vector<std::string>& texts) {
    out.beginArray();
    for (const std::string& text : texts) out.string(text);
    out.endArray();
}

template <class Out, class T, class Write>
void writeList(Out& out, const std::vector<T>& items, Write write) {
    out.beginArray();
    for (const T& item : items) write(out, item);
    out.endArray();
}

template <class Out>
void writeEndpoint(Out& out, const Patch::Link::Endpoint& endpoint) {
    out.beginObject();
    out.key("node").string(endpoint.node);
    out.key("port").string(endpoint.port);
    out.endObject();
}

// Keys go in the order from, id, to, which is ascending, so the text and the tree agree.
template <class Out>
void writeLink(Out& out, const Patch::Link& link) {
    out.beginObject();
    writeEndpoint(out.key("from"), link.from);
    out.key("id").string(link.id);
    writeEndpoint(out.key("to"), link.to);
    out.endObject();
}

template <class Out>
void writeMacroTarget(Out& out, const MacroTarget& target) {
    out.beginObject();
    // Numbers are written as float whatever type the field holds.
    out.key("from").number(float(target.from));
    out.key("node").string(target.node);
    out.key("param").string(target.param);
    out.key("to").number(float(target.to));
    out.endObject();
}

template <class Out>
void writeMacro(Out& out, const Patch::Macro& macro) {
    out.beginObject();
    out.key("id").string(macro.id);
    out.key("name").string(macro.name);
    writeList(out.key("targets"), macro.targets, writeMacroTarget<Out>);
    out.key("value").number(float(macro.value));
    out.endObject();
}

template <class Out>
void writeMeta(Out& out, const Patch::Meta& meta) {
    out.beginObject();
    if (meta.author) out.key("author").string(*meta.author);
    // Written as ISO date text, the form that readMeta reads back with date().
    if (meta.created) out.key("created").string(isoDateText(*meta.created));
    if (meta.remixOf) out.key("remixOf").string(*meta.remixOf);
    writeStrings(out.key("tags"), meta.tags);
    out.endObject();
}

template <class Out>
void writeKnob(Out& out, const Patch::Plugin::Knob& knob) {
    out.beginObject();
    // Its key sorts before every other key of a knob, so it comes first.
    if (knob.logarithmic) out.key("logarithmic").boolean(*knob.logarithmic);
    out.key("max").number(float(knob.max));
    out.key("min").number(float(knob.min));
    out.key("name").string(knob.name);
    if (knob.options) writeStrings(out.key("options"), *knob.options);
    out.key("param").string(knob.param);
    out.key("unit").unsignedInteger(knob.unit);
    if (knob.unitName) out.key("unitName").string(*knob.unitName);
    out.key("value").number(float(knob.value));
    out.endObject();
}

template <class Out>
void writePlugin(Out& out, const Patch::Plugin& plugin) {
    out.beginObject();
    if (plugin.knobs) writeList(out.key("knobs"), *plugin.knobs, writeKnob<Out>);
    out.key("maker").string(plugin.maker);
    out.key("manufacturer").string(plugin.manufacturer);
    out.key("name").string(plugin.name);
    // Converted to base64 text here, at the point of writing.
    if (plugin.state) out.key("state").string(base64Text(*plugin.state));
    out.key("subtype").string(plugin.subtype);
    out.key("type").string(plugin.type);
    out.endObject();
}

// A face's picture, as PanelImage::toJson makes it, without a copy of its data in a tree.
template <class Out>
void writeImage(Out& out, const PanelImage& image) {
    out.beginObject();
    out.key("data").string(base64Text(image.data));
    // The keys of an image go in the order data, frames, height, id, name, origin, slice, width.
    out.key("frames").integer(image.frames);
    out.key("height").integer(image.height);
    out.key("id").string(image.id);
    out.key("name").string(image.name);
    if (image.origin) {
        out.key("origin").beginObject();
        out.key("control").string(image.origin->control);
        out.key("set").string(image.origin->set);
        out.key("setName").string(image.origin->setName);
        out.endObject();
    }
    if (image.slice) {
        out.key("slice").beginArray();
        for (const std::int64_t inset : *image.slice) out.integer(inset);
        out.endArray();
    }
    out.key("width").integer(image.width);
    out.endObject();
}

template <class Out>
void writeNode(Out& out, const Patch::Node& node);

template <class Out>
void writeGroup(Out& out, const Patch::Group& group) {
    out.beginObject();
    if (group.images) writeList(out.key("images"), *group.images, writeImage<Out>);
    writeList(out.key("links"), group.links, writeLink<Out>);
    writeList(out.key("nodes"), group.nodes, writeNode<Out>);
    // The panel is built as a tree by toJson and passed in whole. A JsonWriter writes that tree,
    // and the tree writer places a copy of it.
    if (group.panel) out.key("panel").value(group.panel->toJson()); // a face is small
    out.endObject();
}

template <class Out>
void writeNode(Out& out, const Patch::Node& node) {
    out.beginObject();
    // The keys of a node go in the order code, group, id, name, params, plugin, rack, type. The
    // optional parts are left out when unset.
    if (node.code()) out.key("code").string(*node.code());
    if (node.group()) writeGroup(out.key("group"), *node.group());
    out.key("id").string(node.id);
    if (node.name()) out.key("name").string(*node.name());
    out.key("params").beginObject();
    for (const auto& [name, value] : node.params) out.key(name).number(float(value));
    out.endObject();
    if (node.plugin()) writePlugin(out.key("plugin"), *node.plugin());
    out.key("rack").beginObject();
    out.key("order").integer(node.rack.order);
    out.endObject();
    out.key("type").string(node.type);
    out.endObject();
}

template <class Out>
void writePatch(Out& out, const Patch& patch) {
    out.beginObject();
    out.key("id").string(patch.id);
    writeList(out.key("links"), patch.links, writeLink<Out>);
    // Left out when empty; reading treats a missing macros key as none. links and meta are always
    // written.
    if (!patch.macros.empty()) writeList(out.key("macros"), patch.macros, writeMacro<Out>);
    writeMeta(out.key("meta"), patch.meta);
    out.key("name").string(patch.name);
    writeList(out.key("nodes"), patch.nodes, writeNode<Out>);
    // Writes the value of schemaVersionToWrite, not the stored schemaVersion field.
    out.key("schemaVersion").integer(patch.schemaVersionToWrite());
    out.endObject();
}

} // namespace

// Lets a PanelImage write itself to a JsonWriter with the same code and key order as inside a
// patch.
void PanelImage::write(JsonWriter& out) const { writeImage(out, *this); }

Patch Patch::initFromDecoder(const JsonField& object) {
    // The version comes first: a newer file is refused whatever else it holds.
    const std::int64_t version = object.required("schemaVersion").int64();
    if (version > newestSchemaVersion) throw PatchError::futureSchemaVersion(version);

    Patch patch;
    patch.schemaVersion = 1;
    patch.id = object.required("id").string();
    patch.name = object.required("name").string();
    patch.nodes = object.required("nodes").list(readNode);
    // links, meta and macros are optional and keep the values of a new Patch when absent; id, name
    // and nodes are required.
    if (const auto links = object.optional("links")) patch.links = links->list(readLink);
    if (const auto meta = object.optional("meta")) patch.meta = readMeta(*meta);
    if (const auto macros = object.optional("macros")) patch.macros = macros->list(readMacro);
    return patch;
}

// Runs the same writePatch as encode, through the tree writer, so the tree and the text carry the
// same keys and values.
Json Patch::encodeToEncoder() const {
    JsonTreeWriter tree;
    writePatch(tree, *this);
    return tree.take();
}

void Patch::encode(JsonWriter& writer) const {
    writePatch(writer, *this);
}

Patch Patch::decode(std::string_view bytes) {
    try {
        // Held compactly: a tree of the library's Json would cost ten times the file and more.
        const CompactJson document = CompactJson::read(bytes, {maxFileBytes, maxFileDepth, maxFileValues});
        return initFromDecoder(JsonField(document));
    } catch (const JsonReadError& error) {
        // Only JsonReadError is converted here. A PatchError thrown by initFromDecoder, such as
        // futureSchemaVersion, passes out unchanged.
        throw PatchError::invalidJSON(error.what());
    }
}

std::string Patch::encoded() const {
    // Measured first, so that the text is made in one string of its own size and nothing else.
    JsonCountingSink count;
    {
        // The scope makes the writer finish and end before count.bytes() is read.
        JsonWriter writer(count);
        encode(writer);
        writer.finish();
    }
    std::string text;
    // The second pass writes the same bytes as the first, so the string is allocated once, at the
    // size it needs.
    text.reserve(count.bytes());
    JsonStringSink sink(text);
    JsonWriter writer(sink);
    encode(writer);
    writer.finish();
    return text;
}

} // namespace vl
