// A node's settings behave as the map they replace: the same contents in the same order and the
// same answers, for any sequence of edits.
#include "SynthEngine/patch/ParamMap.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace vl {
namespace {

using Reference = std::map<std::string, FiniteFloat, std::less<>>;

// The pairs in order, for comparing a map of either kind.
template <class Map>
std::vector<std::pair<std::string, float>> pairs(const Map& map) {
    std::vector<std::pair<std::string, float>> out;
    for (const auto& [name, value] : map) out.emplace_back(name, float(value));
    return out;
}

// The key an iterator stands at, or "(end)".
template <class Map, class Iterator>
std::string keyAt(const Map& map, Iterator at) {
    return at == map.end() ? std::string("(end)") : std::string(at->first);
}

TEST(ParamMap, AnswersAsAStdMapForRandomEdits) {
    struct Case {
        std::uint32_t seed;
        int names;      // how many different names the edits draw from: few make many repeats
        int operations; // edits in the sequence
    };
    const Case cases[] = {{1, 1, 200}, {2, 3, 400}, {3, 12, 2000}, {4, 60, 4000}, {5, 500, 4000}};
    for (const Case& c : cases) {
        std::mt19937 random(c.seed);
        const auto name = [&] {
            // Names of different lengths, so that order is not that of numbers, and some long
            // enough to live on the heap.
            const int n = int(random() % std::uint32_t(c.names));
            return n % 7 == 0 ? "a long setting name past the inline room " + std::to_string(n)
                              : "p" + std::to_string(n);
        };
        ParamMap map;
        Reference reference;
        for (int step = 0; step < c.operations; ++step) {
            const std::string key = name();
            const float value = float(random() % 1000) / 8.0f;
            const int operation = int(random() % 11);
            SCOPED_TRACE("seed " + std::to_string(c.seed) + ", step " + std::to_string(step) + ", operation " +
                         std::to_string(operation) + ", key " + key);
            switch (operation) {
            case 0: {
                const auto [at, added] = map.insert_or_assign(key, value);
                const auto [expectedAt, expectedAdded] = reference.insert_or_assign(key, value);
                EXPECT_EQ(added, expectedAdded);
                EXPECT_EQ(at->first, expectedAt->first);
                break;
            }
            case 1: {
                const auto [at, added] = map.emplace(std::string_view(key), value);
                const auto [expectedAt, expectedAdded] = reference.emplace(key, value);
                EXPECT_EQ(added, expectedAdded);
                EXPECT_EQ(float(at->second), float(expectedAt->second));
                break;
            }
            case 2: {
                const auto [at, added] = map.try_emplace(key, value);
                const auto [expectedAt, expectedAdded] = reference.try_emplace(key, value);
                EXPECT_EQ(added, expectedAdded);
                EXPECT_EQ(float(at->second), float(expectedAt->second));
                break;
            }
            case 3:
                map[key] = value;
                reference[key] = value;
                break;
            case 4:
                EXPECT_EQ(float(map[key]), float(reference[key])); // adds a zero when absent
                break;
            case 5:
                EXPECT_EQ(map.erase(key), reference.erase(key));
                break;
            case 6: {
                const auto at = map.find(key);
                const auto expectedAt = reference.find(key);
                ASSERT_EQ(at == map.end(), expectedAt == reference.end());
                if (at != map.end()) {
                    EXPECT_EQ(keyAt(map, map.erase(at)), keyAt(reference, reference.erase(expectedAt)));
                }
                break;
            }
            case 7:
                EXPECT_EQ(keyAt(map, map.lower_bound(key)), keyAt(reference, reference.lower_bound(key)));
                EXPECT_EQ(keyAt(map, map.upper_bound(key)), keyAt(reference, reference.upper_bound(key)));
                break;
            case 8: {
                EXPECT_EQ(map.count(key), reference.count(key));
                EXPECT_EQ(map.contains(key), reference.contains(key));
                const ParamMap& constant = map;
                if (reference.contains(key))
                    EXPECT_EQ(float(constant.at(key)), float(reference.at(key)));
                else
                    EXPECT_THROW((void)constant.at(key), std::out_of_range);
                break;
            }
            case 9: {
                const auto [at, added] = map.insert({key, value});
                const auto [expectedAt, expectedAdded] = reference.insert({key, value});
                EXPECT_EQ(added, expectedAdded);
                EXPECT_EQ(std::distance(map.begin(), at), std::distance(reference.begin(), expectedAt));
                break;
            }
            case 10:
                if (random() % 50 == 0) {
                    map.clear();
                    reference.clear();
                }
                break;
            }
            ASSERT_EQ(pairs(map), pairs(reference));
            ASSERT_EQ(map.size(), reference.size());
            ASSERT_EQ(map.empty(), reference.empty());
        }
        // A map made again from its pairs equals it; one more setting makes it differ.
        ParamMap copy;
        for (const auto& [key, value] : reference) copy.insert_or_assign(key, value);
        EXPECT_EQ(copy, map);
        copy["one more setting"] = 1.0f;
        EXPECT_NE(copy, map);
    }
}

// The ways a whole map is made: from a list (the first of equal names kept, as a std::map made of it
// keeps it), from a std::map, and from pairs in any order, the last of equal names winning.
TEST(ParamMap, MadeWholeKeepsTheValueAStdMapWould) {
    const ParamMap listed = {{"level", 0.5f}, {"cutoff", 2.0f}, {"level", 0.9f}};
    const std::map<std::string, FiniteFloat> mapped = {{"level", 0.5f}, {"cutoff", 2.0f}, {"level", 0.9f}};
    EXPECT_EQ(pairs(listed), pairs(mapped));
    EXPECT_EQ(ParamMap(mapped), listed);

    struct Case {
        std::vector<ParamMap::value_type> items;
        std::vector<std::pair<std::string, float>> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"b", 1.0f}, {"a", 2.0f}, {"b", 3.0f}}, {{"a", 2.0f}, {"b", 3.0f}}},
        {{{"z", 1.0f}, {"z", 2.0f}, {"z", 3.0f}}, {{"z", 3.0f}}},
        {{{"c", 1.0f}, {"b", 2.0f}, {"a", 3.0f}, {"b", 4.0f}, {"c", 5.0f}, {"a", 6.0f}},
         {{"a", 6.0f}, {"b", 4.0f}, {"c", 5.0f}}},
    };
    for (const Case& c : cases) {
        Reference reference;
        for (const auto& [name, value] : c.items) reference.insert_or_assign(name.str(), value);
        const ParamMap made = ParamMap::fromList(c.items);
        EXPECT_EQ(pairs(made), c.expected);
        EXPECT_EQ(pairs(made), pairs(reference));
    }
}

} // namespace
} // namespace vl
