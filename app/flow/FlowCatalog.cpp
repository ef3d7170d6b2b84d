// Decoding the catalogue text, its lookups and its written form.
#include "app/flow/FlowCatalog.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/flow/JsonText.h"
#include "platform/foundation/Log.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>
#include <array>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace vl {

namespace {

using jsontext::appendKey;
using jsontext::appendMember;

// This is the one table that both rawValue and portTypeFromRawValue scan, so each word stays
// paired with its type in a single place. A PortType without a row here gets an empty view from
// rawValue and is never decoded.
constexpr std::array<std::pair<FlowCatalog::PortType, std::string_view>, 5> portTypeWords{{
    {FlowCatalog::PortType::signal, "signal"},
    {FlowCatalog::PortType::midi, "midi"},
    {FlowCatalog::PortType::notes, "notes"},
    {FlowCatalog::PortType::value, "value"},
    {FlowCatalog::PortType::visual, "visual"},
}};

// A fault in the catalogue text; its message starts with where it is ("[3].inputs[0].type: ...").
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One value of the text being read and where it sits.
class Field {
public:
    // The path grows as optional and list step inward: "" for the top, then "[3]", "[3].inputs",
    // "[3].inputs[0]", "[3].inputs[0].type". fail puts it at the front of its message.
    Field(QJsonValue value, std::string path) : value_(std::move(value)), path_(std::move(path)) {}

    // The value under a key: required fails when it is missing or null; optional gives none then.
    Field required(const char* key) const {
        // required builds on optional, so a key whose value is JSON null counts as missing.
        std::optional<Field> field = optional(key);
        if (!field) fail(std::string("\"") + key + "\" is missing");
        return *field;
    }
    std::optional<Field> optional(const char* key) const {
        // This is checked on every key read, so asking for a key of an array or a number fails at
        // that value's own path.
        if (!value_.isObject()) fail("not an object");
        const QJsonValue member = value_.toObject().value(QLatin1String(key));
        // Absent and null both give none. A present value of some other JSON type is returned as
        // it is and fails only when it is read as the wrong kind.
        if (member.isUndefined() || member.isNull()) return std::nullopt;
        return Field(member, path_ + "." + key);
    }

    // read is called once per element, in order, with that element's indexed path, and the
    // vector's element type is whatever read returns. The first element that throws ends the whole
    // list.
    template <class Read>
    auto list(Read read) const {
        if (!value_.isArray()) fail("not an array");
        const QJsonArray array = value_.toArray();
        std::vector<decltype(read(std::declval<const Field&>()))> out;
        out.reserve(std::size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i)
            out.push_back(read(Field(array.at(i), path_ + "[" + std::to_string(i) + "]")));
        return out;
    }

    std::string string() const {
        if (!value_.isString()) fail("not a string");
        return value_.toString().toStdString();
    }
    // Only JSON numbers pass, so a number written as a string, such as "1.0", fails here.
    double number() const {
        if (!value_.isDouble()) fail("not a number");
        return value_.toDouble();
    }

    // With an empty path the message names the whole text instead: a top-level object gives "the
    // catalogue: not an array".
    [[noreturn]] void fail(const std::string& message) const {
        throw DecodeError((path_.empty() ? std::string("the catalogue") : path_) + ": " + message);
    }

private:
    QJsonValue value_;
    std::string path_;
};

// Keys are read in the order name, type, role, default, and the first fault stops the read. label
// is never set from the text. An unknown word fails at the type's path, for example
// "[0].inputs[1].type: \"audio\" is not a port type".
FlowCatalog::Port readPort(const Field& field) {
    FlowCatalog::Port port;
    port.name = field.required("name").string();
    const Field typeField = field.required("type");
    const std::string word = typeField.string();
    const auto type = FlowCatalog::portTypeFromRawValue(word);
    if (!type) typeField.fail("\"" + word + "\" is not a port type");
    port.type = *type;
    if (const auto role = field.optional("role")) port.role = role->string();
    port.defaultValue = field.required("default").number();
    return port;
}

// min, max and default are each required to be numbers but are taken as written, with no
// comparison between them.
FlowCatalog::Param readParam(const Field& field) {
    FlowCatalog::Param param;
    param.name = field.required("name").string();
    param.min = field.required("min").number();
    param.max = field.required("max").number();
    param.defaultValue = field.required("default").number();
    return param;
}

// inputs, outputs and params must each be present as arrays, even when they are empty ([]), while
// section may be missing or null.
FlowCatalog::Module readModule(const Field& field) {
    FlowCatalog::Module module;
    module.type = field.required("type").string();
    module.title = field.required("title").string();
    if (const auto section = field.optional("section")) module.section = section->string();
    module.inputs = field.required("inputs").list(readPort);
    module.outputs = field.required("outputs").list(readPort);
    module.params = field.required("params").list(readParam);
    return module;
}

// The keys written here are the ones readPort reads, so the output can be decoded again. An empty
// list writes "[]", and label is never written.
void appendPorts(std::string& out, const std::vector<FlowCatalog::Port>& ports) {
    out += '[';
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const FlowCatalog::Port& port = ports[i];
        if (i > 0) out += ',';
        out += '{';
        appendMember(out, "name", port.name, true);
        appendMember(out, "type", FlowCatalog::rawValue(port.type));
        if (port.role) appendMember(out, "role", *port.role);
        appendKey(out, "default");
        jsontext::appendNumber(out, port.defaultValue);
        out += '}';
    }
    out += ']';
}

} // namespace

std::string_view FlowCatalog::rawValue(PortType type) {
    for (const auto& [value, word] : portTypeWords)
        if (value == type) return word;
    return {};
}

std::optional<FlowCatalog::PortType> FlowCatalog::portTypeFromRawValue(std::string_view word) {
    for (const auto& [value, name] : portTypeWords)
        if (name == word) return value;
    return std::nullopt;
}

// emplace leaves an existing key alone, so a repeated type keeps the index of its first module.
// The map stores indices rather than pointers so that it stays valid when the catalogue is copied
// or moved.
FlowCatalog::FlowCatalog(std::vector<Module> modules) : modules_(std::move(modules)) {
    for (std::size_t i = 0; i < modules_.size(); ++i) byType_.emplace(modules_[i].type, i);
}

const FlowCatalog::Module* FlowCatalog::byType(std::string_view type) const {
    const auto found = byType_.find(type);
    // The pointer goes into modules_ and lasts only while this catalogue is neither destroyed nor
    // assigned over.
    return found == byType_.end() ? nullptr : &modules_[found->second];
}

// Trace for "@fx@2": the piece [0,0) is empty, so start moves to 1; the next "@" is at 3, giving
// "fx".
std::string FlowCatalog::title(std::string_view type) const {
    if (const Module* module = byType(type)) return module->title;
    // The first piece between "@"s that is not empty.
    std::size_t start = 0;
    while (start < type.size()) {
        // std::min turns the npos returned after the last "@" into the end of the text, so the
        // final piece runs to the end.
        const std::size_t end = std::min(type.find('@', start), type.size());
        if (end > start) return std::string(type.substr(start, end - start));
        start = end + 1;
    }
    // This is reached only when every piece is empty, such as "", "@" or "@@", and the text is
    // then returned as it is.
    return std::string(type);
}

// An unknown type and a module without a section both give false.
bool FlowCatalog::isNoteModule(std::string_view type) const {
    const Module* module = byType(type);
    return module != nullptr && module->section == "notes";
}

FlowCatalog FlowCatalog::decode(std::string_view text) {
    try {
        QJsonParseError error;
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray(text.data(), qsizetype(text.size())), &error);
        if (error.error != QJsonParseError::NoError)
            throw DecodeError("not JSON at offset " + std::to_string(error.offset) + ": " +
                              error.errorString().toStdString());
        // A text that parses as an object is still passed on, so that list rejects it with "the
        // catalogue: not an array".
        const QJsonValue top =
            document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        return FlowCatalog(Field(top, "").list(readModule));
    } catch (const DecodeError& error) {
        // One faulty entry makes the whole text suspect: no module is described rather than a part.
        qCWarning(flowLog, "Flow catalogue unreadable, no module kinds described: %s", error.what());
        // Only DecodeError is caught, so decode gives an empty, default-made catalogue for bad
        // text. Other exceptions, such as allocation failures, pass through.
        return {};
    }
}

const FlowCatalog& FlowCatalog::shared() {
    static std::once_flag once;
    static FlowCatalog catalog;
    // Callers that arrive at the same time wait in call_once until the assignment is done. If
    // decode throws, the flag stays unset and the next call decodes again.
    std::call_once(once, [] { catalog = decode(SynthEngine::catalogJSON()); });
    return catalog;
}

// Modules and their params are written with the same keys that readModule and readParam require,
// so decode can read this text back.
std::string FlowCatalog::encoded() const {
    std::string out = "[";
    for (std::size_t i = 0; i < modules_.size(); ++i) {
        const Module& module = modules_[i];
        if (i > 0) out += ',';
        out += '{';
        appendMember(out, "type", module.type, true);
        appendMember(out, "title", module.title);
        if (module.section) appendMember(out, "section", *module.section);
        appendKey(out, "inputs");
        appendPorts(out, module.inputs);
        appendKey(out, "outputs");
        appendPorts(out, module.outputs);
        appendKey(out, "params");
        out += '[';
        for (std::size_t p = 0; p < module.params.size(); ++p) {
            const Param& param = module.params[p];
            if (p > 0) out += ',';
            out += '{';
            appendMember(out, "name", param.name, true);
            appendKey(out, "min");
            jsontext::appendNumber(out, param.min);
            appendKey(out, "max");
            jsontext::appendNumber(out, param.max);
            appendKey(out, "default");
            jsontext::appendNumber(out, param.defaultValue);
            out += '}';
        }
        // Closes the params array and the module object together.
        out += "]}";
    }
    out += ']';
    return out;
}

} // namespace vl
