/*
 * Reads typed values out of a parsed lesson JSON document and turns every refusal into a
 * LessonReadError whose path locates the value. A Field holds only pointers to the document's root
 * and to one value, so reading a good file builds no path. When a check fails, path() walks the
 * document from the root to find the value by address and spells the route as keys joined by dots
 * and indices in brackets. parseLessonJson feeds nlohmann's SAX parser through a builder that
 * counts nesting as it goes, so an over-deep text stops during the same pass.
 */
#include "app/lessons/LessonDecoding.h"

#include <cmath>
#include <limits>

namespace vl {

namespace {
// An error at the top of the document has an empty path, so the message is the description alone.
std::string whole(const std::string& path, const std::string& description) {
    return path.empty() ? description : path + ": " + description;
}
} // namespace

// what() carries the joined message, while kind, path and description are also kept apart.
LessonReadError::LessonReadError(Kind kind, std::string path, std::string description)
    : std::runtime_error(whole(path, description)), kind_(kind), path_(std::move(path)),
      description_(std::move(description)) {}

namespace lessons {

namespace {
// Names the JSON type for a type-mismatch message: signed and unsigned integers both read "an
// integer", floating numbers "a number".
const char* typeName(const JsonValue& value) {
    switch (value.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::object: return "an object";
    case JsonValue::value_t::array: return "an array";
    case JsonValue::value_t::string: return "a string";
    case JsonValue::value_t::boolean: return "a boolean";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned: return "an integer";
    case JsonValue::value_t::number_float: return "a number";
    default: return "an unsupported value";
    }
}
} // namespace

namespace {

// Appends the path from `node` to `target` and says whether `target` lies under `node`.
bool findPath(const JsonValue& node, const JsonValue* target, std::string& path) {
    // Matching is by address, not by value, so an equal value elsewhere in the document is never
    // mistaken for the target.
    if (&node == target)
        return true;
    // The path's length on entry, restored after each child that does not hold the target, so a
    // dead branch leaves nothing behind; a value not under the root gives an empty path.
    const std::size_t length = path.size();
    if (node.is_array()) {
        for (std::size_t index = 0; index < node.size(); ++index) {
            path += "[" + std::to_string(index) + "]";
            if (findPath(node[index], target, path))
                return true;
            path.resize(length);
        }
    } else if (node.is_object()) {
        for (auto member = node.begin(); member != node.end(); ++member) {
            // A member of the top object gets no leading dot: in {"a":{"b":[1]}} the 1 gets
            // "a.b[0]".
            if (length > 0)
                path += '.';
            path += member.key();
            if (findPath(member.value(), target, path))
                return true;
            path.resize(length);
        }
    }
    return false;
}

} // namespace

std::string Field::path() const {
    std::string path;
    findPath(*root_, value_, path);
    return path;
}

// At the top a key's path is just the key; below, it joins the object's path with a dot.
std::string Field::keyPath(std::string_view key) const {
    const std::string here = path();
    return here.empty() ? std::string(key) : here + "." + std::string(key);
}

std::string Field::indexPath(std::size_t index) const {
    return path() + "[" + std::to_string(index) + "]";
}

void Field::requireObject() const {
    if (!value_->is_object())
        failType("an object");
}

// A key mapped to null counts as present here, unlike optional().
bool Field::contains(std::string_view key) const {
    requireObject();
    return value_->find(key) != value_->end();
}

std::optional<Field> Field::optional(std::string_view key) const {
    requireObject();
    const auto found = value_->find(key);
    // Null and absent are treated alike, so an optional key may be written as null.
    if (found == value_->end() || found->is_null())
        return std::nullopt;
    return child(*found);
}

Field Field::required(std::string_view key) const {
    requireObject();
    const auto found = value_->find(key);
    // Missing and null are told apart by kind (keyNotFound versus valueNotFound), both reported at
    // the key's path.
    if (found == value_->end())
        throw LessonReadError(LessonReadError::Kind::keyNotFound, keyPath(key),
                              "No value for the key \"" + std::string(key) + "\".");
    if (found->is_null())
        throw LessonReadError(LessonReadError::Kind::valueNotFound, keyPath(key),
                              "Expected a value for the key \"" + std::string(key) + "\" but found null.");
    return child(*found);
}

std::string Field::string() const {
    if (!value_->is_string())
        failType("a string");
    return value_->get<std::string>();
}

double Field::number() const {
    if (!value_->is_number())
        failType("a number");
    return value_->get<double>();
}

std::int64_t Field::integer() const {
    // nlohmann counts unsigned numbers as integers too, so they are excluded here; a non-negative
    // literal such as 5 is parsed as unsigned and takes the next branch.
    if (value_->is_number_integer() && !value_->is_number_unsigned())
        return value_->get<std::int64_t>();
    if (value_->is_number_unsigned()) {
        const auto raw = value_->get<std::uint64_t>();
        // Values up to 9223372036854775807 convert; 9223372036854775808 and above fail as data
        // corruption, not as a type mismatch.
        if (raw <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(raw);
        fail("The number " + std::to_string(raw) + " does not fit a 64-bit integer.");
    }
    // Reached for floating numbers too: 1.0 is parsed as a float and is refused as not an integer.
    failType("an integer");
}

bool Field::boolean() const {
    if (!value_->is_boolean())
        failType("a boolean");
    return value_->get<bool>();
}

float Field::float32() const {
    // Integers pass number() as well; 1e39 passes number() but is beyond a float's range and fails
    // here, while values in range are rounded to the nearest float.
    const double value = number();
    if (std::abs(value) > double(std::numeric_limits<float>::max()))
        fail("The number " + value_->dump() + " does not fit a 32-bit float.");
    return float(value);
}

std::uint32_t Field::uint32() const {
    const std::int64_t value = integer();
    // -1 or 4294967296 fail here; integer() has already refused floats and numbers beyond 64
    // signed bits.
    if (value < 0 || value > std::int64_t(std::numeric_limits<std::uint32_t>::max()))
        fail("The number " + std::to_string(value) + " does not fit an unsigned 32-bit integer.");
    return std::uint32_t(value);
}

Field::Elements Field::elements() const {
    if (!value_->is_array())
        failType("an array");
    // The range keeps the root so each element it yields can still report its own path.
    return Elements(root_, value_);
}

std::vector<std::pair<std::string, Field>> Field::members() const {
    requireObject();
    std::vector<std::pair<std::string, Field>> out;
    // Members come in the object's own order, which nlohmann::json keeps sorted by key.
    out.reserve(value_->size());
    for (auto member = value_->begin(); member != value_->end(); ++member)
        out.emplace_back(member.key(), child(member.value()));
    return out;
}

std::optional<std::string> Field::optString(std::string_view key) const {
    const auto field = optional(key);
    // A present key of the wrong type still throws; only absence and null give nullopt.
    return field ? std::optional(field->string()) : std::nullopt;
}
std::optional<double> Field::optNumber(std::string_view key) const {
    const auto field = optional(key);
    return field ? std::optional(field->number()) : std::nullopt;
}
std::optional<std::int64_t> Field::optInteger(std::string_view key) const {
    const auto field = optional(key);
    return field ? std::optional(field->integer()) : std::nullopt;
}
std::optional<float> Field::optFloat(std::string_view key) const {
    const auto field = optional(key);
    return field ? std::optional(field->float32()) : std::nullopt;
}
std::optional<bool> Field::optBoolean(std::string_view key) const {
    const auto field = optional(key);
    return field ? std::optional(field->boolean()) : std::nullopt;
}

// fail and failKey report dataCorrupted, for a value of the right type that breaks a rule;
// failType reports typeMismatch.
void Field::fail(std::string description) const {
    throw LessonReadError(LessonReadError::Kind::dataCorrupted, path(), std::move(description));
}

void Field::failKey(std::string_view key, std::string description) const {
    throw LessonReadError(LessonReadError::Kind::dataCorrupted, keyPath(key), std::move(description));
}

void Field::failType(std::string_view expected) const {
    throw LessonReadError(LessonReadError::Kind::typeMismatch, path(),
                          "Expected " + std::string(expected) + " but found " + typeName(*value_) + ".");
}

namespace {

// The parser's tree builder, stopped once objects and arrays nest deeper than a limit: the depth is
// checked while the text is parsed, in the same pass.
class DepthLimitedBuilder {
public:
    // The true makes the inner builder throw on a parse error rather than only return false.
    DepthLimitedBuilder(JsonValue& result, int maxDepth) : builder_(result, true), maxDepth_(maxDepth) {}
    bool tooDeep() const { return tooDeep_; }

    bool null() { return builder_.null(); }
    bool boolean(bool value) { return builder_.boolean(value); }
    bool number_integer(JsonValue::number_integer_t value) { return builder_.number_integer(value); }
    bool number_unsigned(JsonValue::number_unsigned_t value) { return builder_.number_unsigned(value); }
    bool number_float(JsonValue::number_float_t value, const std::string& text) {
        return builder_.number_float(value, text);
    }
    bool string(std::string& value) { return builder_.string(value); }
    bool binary(JsonValue::binary_t& value) { return builder_.binary(value); }
    // enter() counts the level before the container is built, and its false stops the parser at
    // once.
    bool start_object(std::size_t size) { return enter() && builder_.start_object(size); }
    bool key(std::string& value) { return builder_.key(value); }
    // Ends need no check: a close only follows an open that passed enter().
    bool end_object() { --depth_; return builder_.end_object(); }
    bool start_array(std::size_t size) { return enter() && builder_.start_array(size); }
    bool end_array() { --depth_; return builder_.end_array(); }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string& token, const Exception& error) {
        return builder_.parse_error(position, token, error); // throws it
    }

private:
    bool enter() {
        // With maxDepth 64, the 65th nested container sets tooDeep_ and ends parsing.
        tooDeep_ = ++depth_ > maxDepth_;
        return !tooDeep_;
    }

    nlohmann::detail::json_sax_dom_parser<JsonValue> builder_;
    int maxDepth_;
    int depth_ = 0;
    bool tooDeep_ = false;
};

} // namespace

JsonValue parseLessonJson(std::string_view bytes, int maxDepth) {
    // These errors carry an empty path, so their message is the description alone.
    const auto corrupted = [](std::string description) {
        return LessonReadError(LessonReadError::Kind::dataCorrupted, {}, std::move(description));
    };
    JsonValue document;
    DepthLimitedBuilder builder(document, maxDepth);
    // out_of_range derives from json's exception, so its handler must come first or it would never
    // be reached.
    try {
        // The parser itself refuses a number beyond a double's range ("1e400") as out of range.
        JsonValue::sax_parse(bytes.begin(), bytes.end(), &builder);
    } catch (const JsonValue::out_of_range&) {
        throw corrupted("A number is beyond the range of a double.");
    } catch (const JsonValue::exception&) {
        throw corrupted("The file is not valid JSON.");
    }
    // A depth stop returns normally from sax_parse with a partial tree, so the flag must be
    // checked here and the tree dropped.
    if (builder.tooDeep())
        throw corrupted("The file nests deeper than " + std::to_string(maxDepth) + " levels.");
    return document;
}

} // namespace lessons
} // namespace vl
