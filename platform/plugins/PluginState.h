// A hosted plug-in's saved state, as a sound carries it in the `state` of its plug-in record: a
// binary property list whose top level is a dictionary from texts to values. An LV2 plug-in's state
// dictionary holds two texts: "uri", the plug-in's URI, and "lv2", its LV2 state (the properties of
// its state interface and its port values) as the Turtle text that lilv writes.
//
// State data is the binary property-list format: read here, strictly (the data comes in sound files
// that people share), and written with libplist, keys in text order, so that equal states give
// equal bytes. (libplist writes equal data values of one dictionary once or twice depending on
// where they lie in memory; the LV2 state holds texts only.) Other property-list formats (XML) are
// not read.
//
// Any thread; nothing here shares state.
#pragma once

#include "SynthEngine/json/Base64.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vl {

struct PropertyListValue;

// A property-list dictionary: texts to values, in text order.
using PropertyListDictionary = std::map<std::string, PropertyListValue>;

// One value of a property list: a Boolean, an integer, a real, a text (UTF-8), data, an array or a
// dictionary. Dates and keyed-archive identifiers are not read.
struct PropertyListValue {
    std::variant<bool, std::int64_t, double, std::string, Bytes, std::vector<PropertyListValue>,
                 PropertyListDictionary>
        value;
    bool operator==(const PropertyListValue&) const;
};

// The dictionary that state data holds; none for no data, data that is not a binary property list,
// one whose top level is not a dictionary, one that holds a value of a kind not read above (or a
// key that is not a text) or a text that holds a NUL, one nested deeper than 64 levels or of more
// than 100000 values, or data larger than 64 MB.
std::optional<PropertyListDictionary> stateDictionary(const std::optional<Bytes>& data);

// The binary property list of a dictionary; none for no dictionary, or one that a property list
// cannot carry here (a text or key that is not valid UTF-8 or holds a NUL; nesting past 64 levels).
std::optional<Bytes> stateData(const std::optional<PropertyListDictionary>& dictionary);

// An LV2 plug-in's state inside a state dictionary.
struct Lv2State {
    static constexpr const char* uriKey = "uri";
    static constexpr const char* lv2Key = "lv2";

    std::string uri;    // the plug-in's URI
    std::string turtle; // its state as lilv writes it
    bool operator==(const Lv2State&) const = default;

    // The state in a dictionary: none unless both keys hold texts.
    static std::optional<Lv2State> fromDictionary(const PropertyListDictionary& dictionary);
    // The dictionary of the two texts.
    PropertyListDictionary dictionary() const;
};

} // namespace vl
