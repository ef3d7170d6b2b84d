// The names of the host's JSON trees without the JSON library itself: for headers that only pass
// trees around or declare readers and writers. Sources that build, walk or write a tree include
// JsonDocument.h. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl {

// A JSON value whose objects keep their keys sorted (byte order), so every writer sorts keys at
// every level.
using Json =
    nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

// A document that cannot be read: the message says where and why, for people and for logs.
class JsonReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How much a document may hold before it is refused unread.
struct JsonLimits {
    std::size_t maxBytes;  // length of the text
    int maxDepth;          // nesting of objects and arrays; the top-level value is depth 1
    std::size_t maxValues; // objects, arrays, strings, numbers, booleans and nulls, counted together
};

} // namespace vl
