// Any JSON value in memory: the bodies sent to chat-completions servers and the open-shaped parts of
// what they send back (tool-call arguments, error bodies, the model list). A plain value: copies are
// independent and nothing is shared. Any thread.
//
// Reading keeps no record of how a number was written; every number is a double. Writing is compact,
// with object keys in ascending byte order, "/" unescaped and integral numbers without a fraction
// ("512", never "512.0"). Texts and keys compare under canonical equivalence (a precomposed letter
// equals the letter followed by its combining mark).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

// Why bytes could not be read as JSON, or a value could not be written (a number that is not
// finite). The message names the place and the cause for a developer.
class JSONValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JSONValue {
public:
    // The six cases, in the order that also fixes their place in the hash.
    enum class Kind : std::uint8_t { null, boolean, number, string, array, object };
    using Array = std::vector<JSONValue>;
    // Members keyed by their UTF-8 text; the byte order of the keys is the order they are written in.
    using Object = std::map<std::string, JSONValue, std::less<>>;

    // The deepest nesting of arrays and objects that reading accepts; deeper text is refused.
    static constexpr int maximumReadDepth = 512;

    JSONValue() noexcept = default; // null
    JSONValue(std::nullptr_t) noexcept {}
    template <std::same_as<bool> B>
    JSONValue(B value) noexcept : payload_(value) {}
    JSONValue(double value) noexcept : payload_(value) {}
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    JSONValue(I value) noexcept : payload_(static_cast<double>(value)) {}
    JSONValue(std::string value) noexcept : payload_(std::move(value)) {}
    JSONValue(std::string_view value) : payload_(std::string(value)) {}
    JSONValue(const char* value) : payload_(std::string(value)) {}
    JSONValue(Array value) noexcept : payload_(std::move(value)) {}
    JSONValue(Object value) noexcept : payload_(std::move(value)) {}

    Kind kind() const noexcept { return static_cast<Kind>(payload_.index()); }
    bool isNull() const noexcept { return kind() == Kind::null; }

    // The payload of the matching case, or nothing for every other case.
    std::optional<bool> boolValue() const noexcept;
    std::optional<double> numberValue() const noexcept;
    const std::string* stringValue() const noexcept;
    const Array* arrayValue() const noexcept;
    const Object* objectValue() const noexcept;

    // For an object, its member under the key (compared under canonical equivalence); nothing when
    // the key is absent or the value is not an object. The pointer lives as long as this value is
    // unchanged.
    const JSONValue* member(std::string_view key) const;

    // For a number x that equals its own rounding (halves away from zero) with |x| < 10^15, that
    // integer; nothing otherwise (fractions, NaN, infinities, 10^15 and beyond, other cases).
    std::optional<std::int64_t> integerValue() const noexcept;

    // The value written compactly with sorted keys and unescaped "/". Throws JSONValueError when a
    // number anywhere in it is not finite; no bytes are produced then.
    std::string encodedData() const;
    // encodedData() read as UTF-8 text: any ill-formed sequence in a text of the value becomes
    // U+FFFD. Fails exactly where encodedData() fails.
    std::string jsonText() const;

    // Same case and equal payloads: numbers under IEEE rules (NaN is unequal to itself, -0 equals
    // 0), texts under canonical equivalence, objects whatever the order their members came in.
    friend bool operator==(const JSONValue& a, const JSONValue& b);
    // Consistent with ==: equal values hash alike.
    std::size_t hashValue() const;

private:
    friend class JSONValueReader;
    std::variant<std::monostate, bool, double, std::string, Array, Object> payload_;
};

// Reads exactly one JSON value (surrounding white space allowed) from UTF-8 bytes. Throws
// JSONValueError for anything else: malformed text, ill-formed UTF-8, trailing bytes, nesting deeper
// than JSONValue::maximumReadDepth.
JSONValue decodeJSONValue(std::string_view text);

// Appends the text as a JSON string exactly as encodedData() writes it, for writers that produce
// JSON text without building a value first.
void appendEncodedJSONString(std::string& out, std::string_view text);

// Whether two UTF-8 texts are canonically equivalent.
bool canonicallyEqualText(std::string_view a, std::string_view b);

} // namespace vl

template <>
struct std::hash<vl::JSONValue> {
    std::size_t operator()(const vl::JSONValue& value) const { return value.hashValue(); }
};
