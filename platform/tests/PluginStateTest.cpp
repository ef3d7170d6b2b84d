#include "platform/plugins/PluginState.h"

#include <gtest/gtest.h>

#include <string>

namespace vl {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

PropertyListValue nested(int depth) {
    PropertyListValue value{std::string("bottom")};
    for (int i = 0; i < depth; ++i) value = PropertyListValue{std::vector<PropertyListValue>{value}};
    return value;
}

TEST(PluginState, EveryKindOfValueGoesThroughTheBinaryFormat) {
    const PropertyListDictionary dictionary{
        {"flag", {true}},
        {"count", {std::int64_t(-42)}},
        {"big", {std::int64_t(1) << 40}},
        {"gain", {0.25}},
        {"name", {std::string("Grand “Piano” é")}},
        {"blob", {Bytes{0, 1, 2, 255}}},
        {"list", {std::vector<PropertyListValue>{{std::string("a")}, {std::int64_t(2)}}}},
        {"inner", {PropertyListDictionary{{"deep", {false}}}}},
        {"", {std::string()}},
    };
    const std::optional<Bytes> data = stateData(dictionary);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->begin() + 8), "bplist00");
    EXPECT_EQ(stateDictionary(data), dictionary);
    // Equal states are equal bytes, however the dictionary was put together.
    PropertyListDictionary again;
    for (auto it = dictionary.rbegin(); it != dictionary.rend(); ++it) again.emplace(it->first, it->second);
    EXPECT_EQ(stateData(again), data);
}

TEST(PluginState, DataThatHoldsNoDictionaryGivesNone) {
    const std::string xmlDictionary =
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>uri</key><string>urn:x</string></dict></plist>)";
    const PropertyListDictionary good{{"uri", {std::string("urn:x")}}, {"n", {std::int64_t(7)}}};
    const Bytes written = *stateData(good);
    const auto changed = [&](std::size_t at, std::uint8_t byte) {
        Bytes bytes = written;
        bytes.at(at) = byte;
        return bytes;
    };
    const std::size_t trailer = written.size() - 32;
    const std::optional<Bytes> cases[] = {
        std::nullopt,
        Bytes{},
        bytesOf("not a plist at all"),
        bytesOf("bplist00"),
        bytesOf(xmlDictionary),                              // the XML format is not read
        Bytes(written.begin(), written.end() - 1),           // cut short
        changed(trailer + 6, 0),                             // no offset size
        changed(trailer + 7, 9),                             // references of 9 bytes
        changed(trailer + 15, 200),                          // more objects than the table holds
        changed(trailer + 23, 99),                           // the top object past the last
        changed(8, 0xA0),                                    // the top object an empty array
        changed(8, 0x33),                                    // a date
    };
    for (const std::optional<Bytes>& data : cases) EXPECT_EQ(stateDictionary(data), std::nullopt);
    EXPECT_EQ(stateDictionary(written), good);
}

TEST(PluginState, SharedReferencesCannotMultiplyTheValuesRead) {
    // Twenty levels of arrays whose two items are the same array below: 2^20 values if each
    // reference were followed anew. Written by hand: objects 0..20, each level pointing twice at
    // the next, the last an empty string; the top a dictionary whose one value is level 1.
    Bytes data = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    offsets.push_back(data.size()); // 0: the dictionary {"k": object 2}
    data.insert(data.end(), {0xD1, 1, 2});
    offsets.push_back(data.size()); // 1: the key "k"
    data.insert(data.end(), {0x51, 'k'});
    for (std::uint8_t level = 2; level < 22; ++level) {
        offsets.push_back(data.size()); // arrays of two references to the next object
        data.insert(data.end(), {0xA2, std::uint8_t(level + 1), std::uint8_t(level + 1)});
    }
    offsets.push_back(data.size()); // 22: the empty string
    data.push_back(0x50);
    const std::uint64_t table = data.size();
    for (const std::uint64_t offset : offsets) data.push_back(std::uint8_t(offset));
    const std::uint8_t trailer[32] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(offsets.size()),
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, std::uint8_t(table)};
    data.insert(data.end(), std::begin(trailer), std::end(trailer));
    EXPECT_EQ(stateDictionary(data), std::nullopt);
    // Twelve levels (4096 values) read.
    data[offsets[14]] = 0x50; // level 14 becomes an empty string
    EXPECT_TRUE(stateDictionary(data));
}

TEST(PluginState, ADictionaryAPropertyListCannotCarryGivesNoData) {
    const PropertyListDictionary cases[] = {
        {{"name", {std::string("\xC3\x28")}}},        // not UTF-8
        {{"name", {std::string("a\0b", 3)}}},          // a NUL inside
        {{std::string("\xFF"), {true}}},               // a key that is not UTF-8
        {{"deep", nested(70)}},                        // nested past 64 levels
    };
    for (const PropertyListDictionary& dictionary : cases) EXPECT_EQ(stateData(dictionary), std::nullopt);
    EXPECT_EQ(stateData(std::nullopt), std::nullopt);
    EXPECT_TRUE(stateData(PropertyListDictionary{{"deep", nested(60)}}));
}

TEST(PluginState, AnLv2StateIsTwoTexts) {
    const Lv2State state{"http://drobilla.net/plugins/mda/Piano", "@prefix lv2: <x> ."};
    EXPECT_EQ(Lv2State::fromDictionary(state.dictionary()), state);
    EXPECT_EQ(stateDictionary(stateData(state.dictionary())), state.dictionary());
    EXPECT_EQ(Lv2State::fromDictionary({{"uri", {std::string("urn:x")}}}), std::nullopt);
    EXPECT_EQ(Lv2State::fromDictionary({{"uri", {std::string("urn:x")}}, {"lv2", {std::int64_t(1)}}}), std::nullopt);
    EXPECT_EQ(Lv2State::fromDictionary({{"uri", {true}}, {"lv2", {std::string("x")}}}), std::nullopt);
}

} // namespace
} // namespace vl
