/*
 * Reads JSON text into JSONValue trees through parser callbacks, writes trees back as compact
 * text, and gives the value its accessors, equality and hash. Reading keeps a stack of the arrays
 * and objects still open and places each finished value into the innermost one or, when none is
 * open, into the result. Writing recurses through the tree and appends numbers and strings through
 * two helpers, and appendEncodedJSONString uses the string helper too. Member lookup, equality and
 * hashing treat texts as equal after NFC normalization, with an ASCII shortcut that skips the Qt
 * conversion, so that hashValue agrees with operator==.
 */
#include "SynthAI/JSONValue.h"

#include "SynthAI/Utf8Repair.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <charconv>
#include <cmath>
#include <functional>

namespace vl {

// Builds a JSONValue straight from the parser's events, without an intermediate document, and
// refuses nesting past the read depth before it is built.
class JSONValueReader : public nlohmann::json_sax<nlohmann::json> {
public:
    // Set by place when the outermost value is complete; decodeJSONValue reads it only after
    // sax_parse succeeds.
    JSONValue result;
    // The first failure message; decodeJSONValue uses a generic message when this stays empty.
    std::string failure;

    bool null() override { return place(JSONValue()); }
    bool boolean(bool value) override { return place(JSONValue(value)); }
    // Integers become doubles, so magnitudes past 2^53 round to the nearest double and may be
    // written back differently.
    bool number_integer(number_integer_t value) override { return place(JSONValue(double(value))); }
    bool number_unsigned(number_unsigned_t value) override { return place(JSONValue(double(value))); }
    bool number_float(number_float_t value, const string_t&) override { return place(JSONValue(value)); }
    bool string(string_t& value) override { return place(JSONValue(std::move(value))); }
    // Returning false from any callback makes sax_parse stop at once and return false.
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(JSONValue(JSONValue::Object())); }
    bool key(string_t& value) override {
        // The key waits here until its value reaches place; each open container has its own slot
        // in keys_, so an outer object's key is kept while an inner value is read.
        keys_.back() = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(JSONValue(JSONValue::Array())); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        return fail(error.what());
    }

private:
    std::vector<JSONValue> open_;  // the arrays and objects being read, innermost last
    std::vector<std::string> keys_; // for each of them, the key of the member being read

    // Keeps only the first message, because parsing stops at the first false and the first cause
    // is the one to report.
    bool fail(std::string message) {
        if (failure.empty()) failure = std::move(message);
        return false;
    }
    bool open(JSONValue container) {
        // Refuses the container that would go past maximumReadDepth: with 512 already open, the
        // 513th start fails before anything is pushed.
        if (open_.size() >= std::size_t(JSONValue::maximumReadDepth))
            return fail("nesting deeper than " + std::to_string(JSONValue::maximumReadDepth) + " levels");
        open_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }
    // Pops the innermost container and its key slot first, so place puts the finished container
    // into its parent, or into result when it was the outermost.
    bool close() {
        JSONValue done = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        return place(std::move(done));
    }
    // A value with no open container is the top-level value. Otherwise it is appended to the
    // innermost array, or stored in the innermost object under the key last read; a duplicate key
    // keeps the later value.
    bool place(JSONValue value) {
        if (open_.empty()) {
            result = std::move(value);
            return true;
        }
        auto& into = open_.back().payload_;
        if (auto* array = std::get_if<JSONValue::Array>(&into))
            array->push_back(std::move(value));
        else
            std::get<JSONValue::Object>(into).insert_or_assign(std::move(keys_.back()), std::move(value));
        return true;
    }
};

// Parses strictly, so bytes after the value make sax_parse fail. Any failure, from the parser or
// from the reader's own checks, becomes a JSONValueError.
JSONValue decodeJSONValue(std::string_view text) {
    JSONValueReader reader;
    const bool read = nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    if (!read) throw JSONValueError(reader.failure.empty() ? std::string("unreadable JSON") : reader.failure);
    return std::move(reader.result);
}

namespace {

// True when no byte has the high bit set; such text is already in normal form C, so callers can
// skip normalizing it.
bool jsonTextIsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Decodes the bytes as UTF-8 with Qt, composes them to normal form C and encodes them again, so
// canonically equivalent texts become identical bytes.
std::string canonicalJsonText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()))
        .normalized(QString::NormalizationForm_C)
        .toStdString();
}

std::size_t hashJsonText(std::string_view text) {
    // The standard makes hash<string_view> and hash<string> agree on equal characters, so ASCII
    // text hashes the same as its own canonical form.
    if (jsonTextIsAscii(text)) return std::hash<std::string_view>()(text);
    return std::hash<std::string>()(canonicalJsonText(text));
}

std::size_t mixJsonHash(std::size_t seed, std::size_t value) {
    // Folds value into seed with a fixed constant and shifts of seed, so the result depends on the
    // order in which values are folded.
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

void appendJsonValueNumber(std::string& out, double value) {
    // Refuses NaN and infinities before appending anything for this number.
    if (!std::isfinite(value))
        throw JSONValueError("invalid value: a number that is not finite cannot be written as JSON");
    char text[32];
    const char* end;
    // Negative zero equals zero and is written as it: "-0" would read back as the integer 0.
    if (value == 0) {
        out.push_back('0');
        return;
    }
    // Integral values below 2^63 in magnitude go through int64 and are written without fraction or
    // exponent: 512.0 gives "512". All other values use the shortest round-trip form, such as
    // "0.5" or "1e+20".
    if (value == std::trunc(value) && std::fabs(value) < 0x1p63)
        end = std::to_chars(text, text + sizeof text, std::int64_t(value)).ptr;
    else
        end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, std::size_t(end - text));
}

// Copies each run of plain bytes with one append and escapes only the quote, the backslash and
// control bytes below 0x20; "/" and bytes from 0x80 up pass through unchanged.
void appendJsonValueString(std::string& out, std::string_view text) {
    static constexpr char hexDigits[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plainFrom = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the plain run that ends before the byte being escaped; plainFrom then moves past
        // that byte.
        out.append(text.substr(plainFrom, i - plainFrom));
        plainFrom = i + 1;
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            out.append("\\u00");
            out.push_back(hexDigits[c >> 4]);
            out.push_back(hexDigits[c & 15]);
        }
    }
    // Flushes the tail after the last escaped byte; when nothing was escaped, this copies the
    // whole text.
    out.append(text.substr(plainFrom));
    out.push_back('"');
}

} // namespace

std::optional<bool> JSONValue::boolValue() const noexcept {
    if (const bool* value = std::get_if<bool>(&payload_)) return *value;
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const noexcept {
    if (const double* value = std::get_if<double>(&payload_)) return *value;
    return std::nullopt;
}

const std::string* JSONValue::stringValue() const noexcept { return std::get_if<std::string>(&payload_); }
const JSONValue::Array* JSONValue::arrayValue() const noexcept { return std::get_if<Array>(&payload_); }
const JSONValue::Object* JSONValue::objectValue() const noexcept { return std::get_if<Object>(&payload_); }

const JSONValue* JSONValue::member(std::string_view key) const {
    const Object* object = objectValue();
    if (object == nullptr) return nullptr;
    // Tries the exact bytes first through the map's transparent find, which needs no string copy.
    if (const auto found = object->find(key); found != object->end()) return &found->second;
    // A key written with other code points for the same letters: rare, so searched for only when
    // the exact bytes are absent and the key has letters beyond ASCII.
    if (jsonTextIsAscii(key)) return nullptr;
    // Scans the names in byte order and returns the first non-ASCII name that normalizes to the
    // same text as the key.
    for (const auto& [name, value] : *object)
        if (!jsonTextIsAscii(name) && canonicallyEqualText(name, key)) return &value;
    return nullptr;
}

std::optional<std::int64_t> JSONValue::integerValue() const noexcept {
    const std::optional<double> number = numberValue();
    if (!number || !std::isfinite(*number)) return std::nullopt;
    // Rejects fractions and magnitudes of 10^15 or more, so the cast stays in range: 3.0 gives 3,
    // while 2.5 and 1e15 give nothing.
    if (*number != std::round(*number) || std::fabs(*number) >= 1e15) return std::nullopt;
    return static_cast<std::int64_t>(*number);
}

namespace {

// Members are visited in the map's ascending byte order of keys, which is why the output is
// sorted. A non-finite number throws midway and leaves out partly written.
void appendJsonValue(std::string& out, const JSONValue& value) {
    switch (value.kind()) {
    case JSONValue::Kind::null: out.append("null"); break;
    case JSONValue::Kind::boolean: out.append(*value.boolValue() ? "true" : "false"); break;
    case JSONValue::Kind::number: appendJsonValueNumber(out, *value.numberValue()); break;
    case JSONValue::Kind::string: appendJsonValueString(out, *value.stringValue()); break;
    case JSONValue::Kind::array: {
        out.push_back('[');
        bool first = true;
        for (const JSONValue& element : *value.arrayValue()) {
            if (!first) out.push_back(',');
            first = false;
            appendJsonValue(out, element);
        }
        out.push_back(']');
        break;
    }
    case JSONValue::Kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : *value.objectValue()) {
            if (!first) out.push_back(',');
            first = false;
            appendJsonValueString(out, key);
            out.push_back(':');
            appendJsonValue(out, member);
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace

std::string JSONValue::encodedData() const {
    // out is local, so when appendJsonValue throws, the partial text is discarded.
    std::string out;
    appendJsonValue(out, *this);
    return out;
}

void appendEncodedJSONString(std::string& out, std::string_view text) { appendJsonValueString(out, text); }

// Every escape the writer produces is ASCII, so the repair can only change bytes copied from texts
// and keys.
std::string JSONValue::jsonText() const { return repairedUtf8(encodedData()); }

bool canonicallyEqualText(std::string_view a, std::string_view b) {
    // Identical bytes match at once, and two different ASCII texts cannot be equivalent, so only
    // texts with other bytes are normalized.
    if (a == b) return true;
    if (jsonTextIsAscii(a) && jsonTextIsAscii(b)) return false;
    return canonicalJsonText(a) == canonicalJsonText(b);
}

// Objects must be the same size, and each key of a must find an equal value through b.member,
// which matches keys canonically. Arrays are compared element by element with this same operator.
bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::boolean: return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::number: return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::string: return canonicallyEqualText(*a.stringValue(), *b.stringValue());
    case JSONValue::Kind::array: return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::object: {
        const JSONValue::Object& members = *a.objectValue();
        if (members.size() != b.objectValue()->size()) return false;
        for (const auto& [key, value] : members) {
            const JSONValue* other = b.member(key);
            if (other == nullptr || !(*other == value)) return false;
        }
        return true;
    }
    }
    return false;
}

std::size_t JSONValue::hashValue() const {
    // Starts from the kind's index, so that kinds with the same payload bits still differ, then
    // mixes in the payload.
    std::size_t seed = std::size_t(kind());
    switch (kind()) {
    case Kind::null: break;
    case Kind::boolean: seed = mixJsonHash(seed, *boolValue() ? 1 : 0); break;
    case Kind::number: {
        const double number = *numberValue();
        // -0 is hashed as 0.0 because the two compare equal.
        seed = mixJsonHash(seed, std::hash<double>()(number == 0 ? 0.0 : number));
        break;
    }
    case Kind::string: seed = mixJsonHash(seed, hashJsonText(*stringValue())); break;
    case Kind::array:
        // The length goes in first, then each element in order.
        seed = mixJsonHash(seed, arrayValue()->size());
        for (const JSONValue& element : *arrayValue()) seed = mixJsonHash(seed, element.hashValue());
        break;
    case Kind::object: {
        // A sum of the members' hashes, so that their order plays no part.
        std::size_t members = 0;
        for (const auto& [key, value] : *objectValue())
            members += mixJsonHash(hashJsonText(key), value.hashValue());
        seed = mixJsonHash(seed, members);
        break;
    }
    }
    return seed;
}

} // namespace vl
