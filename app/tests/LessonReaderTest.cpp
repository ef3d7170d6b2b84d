// The lesson reader: a table of lesson files, each a small change to one good lesson, and the value
// or the refusal (its path from the top of the file and its exact message) each gives; the lesson's
// small operations.
#include "app/lessons/Lesson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using vl::Lesson;
using vl::LessonReadError;

// The one valid lesson that every table case edits. Its bar holds a single note (48), a rest, a
// two-note chord and a rest. Its second step has one action at the mark "now", with "bar" set, so
// paths into steps, actions, marks and the riff all point at real values.
json goodLesson() {
    return json::parse(R"({
        "id": "filters", "title": "Filters", "series": "Basics", "number": 3,
        "summary": "What a filter does.", "patchName": "My Filter",
        "riff": {"tempo": 120, "bars": [[48, null, [48, 55], null]]},
        "steps": [
            {"text": "Hello."},
            {"text": "Now listen.", "actions": [{"point": "vcf", "at": "now", "bar": true}], "marks": {"now": 1.5}}
        ]
    })");
}

// The lesson with the value at a JSON pointer set (or removed, for a discarded value).
std::string edited(const std::string& pointer, const json& value) {
    // Each call parses a fresh copy, so an edit made for one case never leaks into the next.
    json lesson = goodLesson();
    // A removal erases the last token of the pointer as a key of its parent, so it only works
    // where the parent is an object. Every removal in the tables names an object key, such as
    // "/riff/tempo" or "/steps/1/text".
    if (value.is_discarded())
        lesson.at(json::json_pointer(pointer).parent_pointer()).erase(json::json_pointer(pointer).back());
    else
        lesson[json::json_pointer(pointer)] = value;
    // The text handed to Lesson::read is compact, with no spaces after colons.
    return lesson.dump();
}

// A discarded value never comes out of parsing JSON text, so it can mark a removal without
// clashing with any value a case might set, null included.
const json removed = json(json::value_t::discarded);

// One row of the refusal table: the edit to make, and the error Lesson::read must throw for it.
struct Refusal {
    std::string name;
    std::string pointer; // where the change goes
    json value;          // what it becomes (discarded: removed)
    // The kind separates the failures. A missing key is keyNotFound, null where a value is needed
    // is valueNotFound, and a wrong JSON type is typeMismatch. A value of the right type but out
    // of range, duplicated or unknown is dataCorrupted.
    LessonReadError::Kind kind;
    // Dotted keys with bracketed indices, counted from the top of the file. For example, the edit
    // "/riff/bars/0/2" to [48, -1] fails at the chord's second note, "riff.bars[0][2][1]".
    std::string path;
    std::string message; // empty: not compared (the platform's own wording)
};

using Kind = LessonReadError::Kind;

TEST(LessonReader, RefusesEachBrokenRuleAtItsPath) {
    // Some pairs separate rules that look alike. A number of 1.5 is a typeMismatch, but 2^64-1 is
    // an integer beyond 64 bits and so dataCorrupted. Holds "1" and "01" both name step 1, so they
    // are refused as given twice. A tempo of 19.5 or 401 is a range error, while "fast" is a type
    // error.
    const std::vector<Refusal> cases = {
        {"no id", "/id", removed, Kind::keyNotFound, "id", ""},
        {"null title", "/title", nullptr, Kind::valueNotFound, "title", ""},
        {"numeric summary", "/summary", 3, Kind::typeMismatch, "summary", ""},
        {"no patch name", "/patchName", removed, Kind::keyNotFound, "patchName", ""},
        {"series not text", "/series", true, Kind::typeMismatch, "series", ""},
        {"number not an integer", "/number", 1.5, Kind::typeMismatch, "number", ""},
        {"number beyond 64 bits", "/number", json(18446744073709551615ull), Kind::dataCorrupted, "number", ""},
        {"no riff", "/riff", removed, Kind::keyNotFound, "riff", ""},
        {"null riff", "/riff", nullptr, Kind::valueNotFound, "riff", ""},
        {"riff without tempo", "/riff/tempo", removed, Kind::keyNotFound, "riff.tempo", ""},
        {"riff tempo a string", "/riff/tempo", "fast", Kind::typeMismatch, "riff.tempo", ""},
        {"riff tempo too slow", "/riff/tempo", 19.5, Kind::dataCorrupted, "riff.tempo",
         "A riff's tempo is 20–400 BPM."},
        {"riff tempo too fast", "/riff/tempo", 401, Kind::dataCorrupted, "riff.tempo",
         "A riff's tempo is 20–400 BPM."},
        {"riff without bars", "/riff/bars", removed, Kind::keyNotFound, "riff.bars", ""},
        {"riff note 128", "/riff/bars/0/0", 128, Kind::dataCorrupted, "riff.bars[0][0]",
         "A riff's notes are MIDI notes, 0–127."},
        {"riff chord note -1", "/riff/bars/0/2", json::array({48, -1}), Kind::dataCorrupted, "riff.bars[0][2][1]",
         "A riff's notes are MIDI notes, 0–127."},
        {"riff step a string", "/riff/bars/0/1", "C4", Kind::typeMismatch, "riff.bars[0][1]", ""},
        {"riff step a fraction", "/riff/bars/0/1", 60.5, Kind::typeMismatch, "riff.bars[0][1]", ""},
        {"riff chord of texts", "/riff/bars/0/1", json::array({"C"}), Kind::typeMismatch, "riff.bars[0][1][0]", ""},
        {"riff accents not integers", "/riff/accents", json::array({0.5}), Kind::typeMismatch, "riff.accents[0]", ""},
        {"riff length a string", "/riff/length", "long", Kind::typeMismatch, "riff.length", ""},
        {"riff hold a string", "/riff/holds", json{{"3", "long"}}, Kind::typeMismatch, "riff.holds.3", ""},
        {"riff hold given twice", "/riff/holds", json{{"1", 0.5}, {"01", 1}}, Kind::dataCorrupted, "riff.holds",
         "holds: step 1 is given twice."},
        {"named riff broken", "/riffs", json{{"b", {{"tempo", 90}, {"bars", {{200}}}}}}, Kind::dataCorrupted,
         "riffs.b.bars[0][0]", "A riff's notes are MIDI notes, 0–127."},
        {"riffs an array", "/riffs", json::array(), Kind::typeMismatch, "riffs", ""},
        {"performance grid too small", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"grid", 0.02}},
         Kind::dataCorrupted, "performance.grid", "grid: 0.05–4 s a bar."},
        {"performance grid too large", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"grid", 5}},
         Kind::dataCorrupted, "performance.grid", "grid: 0.05–4 s a bar."},
        {"performance tempo with a grid", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"grid", 1}, {"tempo", 120}},
         Kind::dataCorrupted, "performance.tempo", "tempo: 20–400 BPM, and not with a grid."},
        {"performance tempo 10", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"tempo", 10}},
         Kind::dataCorrupted, "performance.tempo", "tempo: 20–400 BPM, and not with a grid."},
        {"performance empty", "/performance", json{{"notes", json::array()}, {"parts", json::object()}},
         Kind::dataCorrupted, "performance.notes", "A performance needs notes or parts."},
        {"performance note of texts", "/performance", json{{"notes", {{0, "C4", 1, 1}}}}, Kind::typeMismatch,
         "performance.notes[0][1]", ""},
        {"named performance broken", "/performances", json{{"solo", json::object()}}, Kind::dataCorrupted,
         "performances.solo.notes", "A performance needs notes or parts."},
        {"unknown start sound", "/startSound", "no-such-sound", Kind::dataCorrupted, "startSound",
         "startSound: no library sound no-such-sound."},
        {"start sound not text", "/startSound", json{{"slug", "x"}}, Kind::typeMismatch, "startSound", ""},
        {"start not a patch", "/start", json{{"schemaVersion", 1}}, Kind::dataCorrupted, "start", ""},
        {"start a string", "/start", "sound", Kind::typeMismatch, "start", ""},
        {"no steps", "/steps", removed, Kind::keyNotFound, "steps", ""},
        {"steps an object", "/steps", json::object(), Kind::typeMismatch, "steps", ""},
        {"step without text", "/steps/1/text", removed, Kind::keyNotFound, "steps[1].text", ""},
        {"step only not text", "/steps/0/only", 1, Kind::typeMismatch, "steps[0].only", ""},
        {"step duck not boolean", "/steps/0/duck", "yes", Kind::typeMismatch, "steps[0].duck", ""},
        {"step keep not boolean", "/steps/0/keep", 1, Kind::typeMismatch, "steps[0].keep", ""},
        {"step mark not a number", "/steps/1/marks/now", "soon", Kind::typeMismatch, "steps[1].marks.now", ""},
        {"step actions an object", "/steps/1/actions", json::object(), Kind::typeMismatch, "steps[1].actions", ""},
        {"cue not an object", "/steps/1/actions/0", 3, Kind::typeMismatch, "steps[1].actions[0]", ""},
        {"cue at not text", "/steps/1/actions/0/at", 2, Kind::typeMismatch, "steps[1].actions[0].at", ""},
        {"cue bar not boolean", "/steps/1/actions/0/bar", "yes", Kind::typeMismatch, "steps[1].actions[0].bar", ""},
        {"cue quick not boolean", "/steps/1/actions/0/quick", 1, Kind::typeMismatch, "steps[1].actions[0].quick", ""},
        {"cue instant not boolean", "/steps/1/actions/0/instant", 0, Kind::typeMismatch,
         "steps[1].actions[0].instant", ""},
    };
    for (const Refusal& refusal : cases) {
        // Tags every failure below with the case's name, since all cases share one test.
        SCOPED_TRACE(refusal.name);
        try {
            // Reaching the next line means read accepted a broken lesson.
            Lesson::read(edited(refusal.pointer, refusal.value));
            ADD_FAILURE() << "read";
        } catch (const LessonReadError& error) {
            EXPECT_EQ(error.kind(), refusal.kind) << error.what();
            EXPECT_EQ(error.path(), refusal.path) << error.what();
            if (!refusal.message.empty()) {
                // Compared only where the row gives a message. Type and missing-key wording comes
                // from elsewhere and is left unchecked.
                EXPECT_EQ(error.description(), refusal.message);
            }
            // For every refusal, what() must be exactly the path, a colon and space, then the
            // description.
            EXPECT_EQ(std::string(error.what()), error.path() + ": " + error.description());
        }
    }
}

TEST(LessonReader, ReadsTheGoodLessonWithItsDefaults) {
    // Read from the same compact dump the edits use, so the table cases differ from this one only
    // by their edit.
    const Lesson lesson = Lesson::read(goodLesson().dump());
    EXPECT_EQ(lesson.id, "filters");
    EXPECT_EQ(lesson.series, "Basics");
    EXPECT_EQ(lesson.number, 3);
    // The optional parts of the lesson stay empty when the file leaves them out.
    EXPECT_FALSE(lesson.start);
    EXPECT_FALSE(lesson.startSound);
    EXPECT_FALSE(lesson.riffs); // absent stays absent, not an empty map
    EXPECT_FALSE(lesson.performance);
    EXPECT_FALSE(lesson.performances);
    EXPECT_EQ(lesson.riff.tempo, 120);
    ASSERT_EQ(lesson.riff.bars.size(), 1u);
    // Each JSON step maps to a Riff::Step. A number becomes a one-note step, null becomes an empty
    // step, and an array becomes a chord, so [48, null, [48, 55], null] gives {48}, {}, {48, 55},
    // {}.
    const std::vector<Lesson::Riff::Step> bar = {{{48}}, {}, {{48, 55}}, {}};
    EXPECT_EQ(lesson.riff.bars[0], bar);
    // The file gives no length, so 0.2 is the default. Compared exactly, so the reader must store
    // that same double.
    EXPECT_EQ(lesson.riff.length, 0.2);
    EXPECT_TRUE(lesson.riff.accents.empty());
    EXPECT_TRUE(lesson.riff.holds.empty());
    ASSERT_EQ(lesson.steps.size(), 2u);
    const Lesson::Step& first = lesson.steps[0];
    EXPECT_EQ(first.text, "Hello.");
    EXPECT_TRUE(first.actions.empty());
    EXPECT_TRUE(first.marks.empty());
    // A step with only text has every flag and optional off.
    EXPECT_FALSE(first.duck || first.keep || first.only || first.chapter || first.yourTurn || first.videoText);
    const Lesson::Step& second = lesson.steps[1];
    ASSERT_EQ(second.actions.size(), 1u);
    EXPECT_EQ(second.actions[0].at, "now");
    // The file's key is "bar", and it is read into onBar.
    EXPECT_TRUE(second.actions[0].onBar);
    EXPECT_FALSE(second.actions[0].quick);
    EXPECT_FALSE(second.actions[0].instant);
    EXPECT_EQ(second.marks.at("now"), 1.5);
}

// The mirror of the refusal table: edits at or just inside each rule's edge, which read must
// accept.
TEST(LessonReader, AcceptsTheEdgesOfEachRule) {
    struct Accepted {
        std::string name;
        std::string pointer;
        json value;
    };
    // The bounds are inclusive: tempo 20 and 400, notes 0 and 127, grid 0.05 and 4 s. Null in an
    // optional place counts as absent, and unknown keys are ignored. A performance note may give
    // only its first two numbers, and a part may be empty as long as it is there.
    const std::vector<Accepted> cases = {
        {"null optional keys", "/series", nullptr},
        {"null actions and marks", "/steps/0", json{{"text", "x"}, {"actions", nullptr}, {"marks", nullptr}}},
        {"unknown keys", "/colour", "blue"},
        {"riff tempo 20", "/riff/tempo", 20},
        {"riff tempo 400", "/riff/tempo", 400},
        {"riff notes 0 and 127", "/riff/bars/0/1", json::array({0, 127})},
        {"riff with no bars", "/riff/bars", json::array()},
        {"performance grid 0.05", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"grid", 0.05}}},
        {"performance grid 4", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"grid", 4}}},
        {"performance tempo 400", "/performance", json{{"notes", {{0, 60, 1, 1}}}, {"tempo", 400}}},
        {"performance of an empty part", "/performance", json{{"parts", {{"lead", json::array()}}}}},
        {"performance of short notes", "/performance", json{{"notes", {{0, 60}}}}},
        {"null performance", "/performance", nullptr},
        {"empty riffs", "/riffs", json::object()},
        {"known start sound", "/startSound", "round-saw-bass"},
    };
    for (const Accepted& accepted : cases) {
        SCOPED_TRACE(accepted.name);
        try {
            Lesson::read(edited(accepted.pointer, accepted.value));
        } catch (const LessonReadError& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

TEST(LessonReader, ReadsHoldsByStepNumberAndDropsOtherKeys) {
    // Reads a riff on its own, outside a lesson.
    const Lesson::Riff riff = vl::readLessonRiff(
        R"({"tempo": 90, "bars": [], "holds": {"3": 0.5, "+4": 1, "-2": 2, "x": 9, "1.5": 9, "": 9, "+": 9,
            "99999999999999999999": 9}, "accents": [0, 8], "length": 0.3})");
    // Hold keys are parsed as signed integers, so "+4" becomes 4 and "-2" stays -2. "x", "1.5",
    // "", "+" and the 20-digit key, which is beyond 64 bits, are dropped silently rather than
    // refused.
    const std::map<std::int64_t, double> holds = {{3, 0.5}, {4, 1}, {-2, 2}};
    EXPECT_EQ(riff.holds, holds);
    EXPECT_EQ(riff.accents, (std::vector<std::int64_t>{0, 8}));
    EXPECT_EQ(riff.length, 0.3);
}

// File-level refusals: text that is not JSON, nested too deep, too large, or holding a number a
// double cannot hold.
TEST(LessonReader, RefusesFilesTooLargeTooDeepOrBeyondADouble) {
    struct Case {
        std::string name;
        std::string text;
        std::string message;
    };
    std::string deep = goodLesson().dump();
    // Inserted just before the closing brace as a new key "x". The top object plus 63 nested
    // arrays makes 64 levels, which is still allowed.
    deep.insert(deep.size() - 1, R"(, "x": )" + std::string(63, '[') + std::string(63, ']'));
    std::string tooDeep = goodLesson().dump();
    // One more array makes 65 levels, one past the limit.
    tooDeep.insert(tooDeep.size() - 1, R"(, "x": )" + std::string(64, '[') + std::string(64, ']'));
    std::string huge = goodLesson().dump();
    // The string alone is maxFileBytes long, so the whole text is larger than the limit by at
    // least the rest of the lesson.
    huge.insert(huge.size() - 1, R"(, "x": ")" + std::string(Lesson::maxFileBytes, 'a') + "\"");
    const std::vector<Case> cases = {
        {"not JSON", "{\"id\": ", "The file is not valid JSON."},
        {"trailing text", goodLesson().dump() + " x", "The file is not valid JSON."},
        {"too deep", tooDeep, "The file nests deeper than 64 levels."},
        {"too large", huge, "The file is larger than 4 MiB."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Lesson::read(c.text);
            ADD_FAILURE() << "read";
        } catch (const LessonReadError& error) {
            // Refusals about the file as a whole are all dataCorrupted with an empty path, since
            // they belong to no key.
            EXPECT_EQ(error.kind(), LessonReadError::Kind::dataCorrupted);
            EXPECT_EQ(error.path(), "");
            EXPECT_EQ(error.description(), c.message);
        }
    }
    EXPECT_NO_THROW(Lesson::read(deep)); // 64 levels: the top object and 63 arrays
    std::string infinite = goodLesson().dump();
    // This text only occurs in the compact dump. A space after the colon would leave it unfound,
    // and the ASSERT stops the test there.
    const auto tempo = infinite.find("\"tempo\":120");
    ASSERT_NE(tempo, std::string::npos);
    // The 11 characters of "tempo":120 are swapped for a literal that overflows a double, so the
    // refusal comes from number parsing and not from the tempo range rule.
    infinite.replace(tempo, 11, "\"tempo\":1e400");
    try {
        Lesson::read(infinite);
        ADD_FAILURE() << "read";
    } catch (const LessonReadError& error) {
        EXPECT_EQ(error.description(), "A number is beyond the range of a double.");
    }
    try {
        // Valid JSON whose top is not an object is a type mismatch at the top, so the path is
        // empty.
        Lesson::read("[]");
        ADD_FAILURE() << "read";
    } catch (const LessonReadError& error) {
        EXPECT_EQ(error.kind(), LessonReadError::Kind::typeMismatch);
        EXPECT_EQ(error.path(), "");
    }
}

// Builds steps whose text is their own index. Joining the texts of the kept steps then shows which
// survived, for example "02".
Lesson lessonWithSteps(std::vector<std::optional<std::string>> only) {
    Lesson lesson;
    for (std::size_t index = 0; index < only.size(); ++index) {
        Lesson::Step step;
        step.text = std::to_string(index);
        step.only = only[index];
        lesson.steps.push_back(step);
    }
    return lesson;
}

TEST(LessonOperations, KeepsTheStepsOfThisPlatform) {
    // The "only" values cover no restriction, this platform, "video", another platform, and a
    // capitalised variant.
    const Lesson lesson = lessonWithSteps({std::nullopt, "linux", "video", "mac", "Linux"});
    const auto texts = [](const std::vector<Lesson::Step>& steps) {
        std::string out;
        for (const auto& step : steps)
            out += step.text;
        return out;
    };
    // null and "linux" are kept. "Linux" is never kept, by any call here, so the match is
    // case-sensitive.
    EXPECT_EQ(texts(lesson.filterSteps(Lesson::platformName, false)), "01");
    // With the second argument true, "video" steps are kept as well.
    EXPECT_EQ(texts(lesson.filterSteps(Lesson::platformName, true)), "012");
    // For "mac", the unrestricted step 0 and the "mac" step 3 are kept.
    EXPECT_EQ(texts(lesson.filterSteps("mac", false)), "03");
}

TEST(LessonOperations, NamesRiffsAndTitles) {
    Lesson lesson;
    lesson.title = "Filters";
    lesson.riff.tempo = 100;
    // riffNamed falls back to the lesson's own riff when there is no riffs map, when it is empty,
    // or when it has no such name.
    EXPECT_EQ(lesson.riffNamed("b").tempo, 100); // no riffs
    lesson.riffs.emplace();
    EXPECT_EQ(lesson.riffNamed("b").tempo, 100); // empty
    Lesson::Riff other;
    other.tempo = 70;
    lesson.riffs->emplace("b", other);
    EXPECT_EQ(lesson.riffNamed("b").tempo, 70);
    EXPECT_EQ(lesson.riffNamed("c").tempo, 100);

    struct Case {
        std::optional<std::string> series;
        std::optional<std::int64_t> number;
        std::optional<std::string> label;
        std::string menu;
    };
    // The label is the series followed by the number when there is one. Without a series there is
    // no label even if a number is set, and a negative number is shown as it is. The menu title
    // puts the label before the title with a middle dot between them, or is the title alone.
    const std::vector<Case> cases = {
        {"Basics", 3, "Basics 3", "Basics 3 \u00B7 Filters"},
        {"Basics", std::nullopt, "Basics", "Basics \u00B7 Filters"},
        {std::nullopt, 3, std::nullopt, "Filters"},
        {"Basics", -1, "Basics -1", "Basics -1 \u00B7 Filters"},
    };
    for (const Case& c : cases) {
        lesson.series = c.series;
        lesson.number = c.number;
        EXPECT_EQ(lesson.seriesLabel(), c.label);
        EXPECT_EQ(lesson.menuTitle(), c.menu);
    }
}

TEST(LessonOperations, StartsFromTheStartPatchTheDesignOrTheDefault) {
    Lesson lesson = Lesson::read(edited("/startSound", "round-saw-bass"));
    // With only startSound set, the patch comes from that sound, and its id "lesson.filters"
    // follows the lesson's id "filters".
    EXPECT_EQ(lesson.startPatch().id, "lesson.filters");
    lesson.startSound.reset();
    // With neither set, the default start patch is used.
    EXPECT_EQ(lesson.startPatch().id, "lesson.start");
    vl::Patch start = vl::Patch::defaultPatch();
    start.id = "mine";
    lesson.start = start;
    lesson.startSound = "round-saw-bass";
    // A start patch wins even while a startSound is also set.
    EXPECT_EQ(lesson.startPatch().id, "mine");
    // A start patch in the file is read by the sound reader.
    json file = goodLesson();
    // The patch's own encoding is placed into the file, so the comparison checks that the lesson
    // reader hands it to the sound reader unchanged.
    file["start"] = json::parse(vl::Patch::defaultPatch().encoded());
    EXPECT_EQ(Lesson::read(file.dump()).start, vl::Patch::defaultPatch());
}

} // namespace
