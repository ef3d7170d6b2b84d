/*
 * These tests check FlowCatalog, which turns the engine's JSON module list into modules with typed
 * ports and settings. They also cover its lookup by type, its title fallback, its note-module
 * check, its compact encoding and its shared instance. Decoding is all-or-nothing: a fault
 * anywhere leaves the catalogue empty and writes one warning to the "flow" log category. That
 * warning is the fixed prefix followed by a path to the faulty value. The shared catalogue is
 * compared index by index with ModuleCatalog's, must survive an encode-and-decode round trip, and
 * must be one object for every thread.
 */
#include "app/flow/FlowCatalog.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "SynthEngine/catalog/ModuleCatalog.h"
#include "platform/foundation/LogCapture.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace vl {
namespace {

using PortType = FlowCatalog::PortType;

// Every failure line starts with this text, and each case's reason follows it directly, so the
// tests compare logPrefix + reason with starts_with rather than equality.
constexpr const char* logPrefix = "Flow catalogue unreadable, no module kinds described: ";

// One module as the engine writes it, with a port and a setting; the port's and setting's keys can be
// replaced to break it.
std::string
oneModule(const std::string& port = R"({"name": "in", "type": "signal", "role": "audio", "default": 0})",
          const std::string& section = R"("section": "voice", )") {
    // The section text is spliced in whole, with its trailing comma and space, so a case can
    // change the section's value without touching the rest of the object. The port is spliced
    // alone into the inputs array.
    return R"([{"type": "filter@1", "title": "Filter", )" + section + R"("inputs": [)" + port +
           R"(], "outputs": [], "params": [{"name": "cutoff", "default": 1000, "min": 20, "max": 20000,
           "step": 0, "options": [], "wire": true}]}])";
}

// The happy path reads two modules with mixed port types and roles and expects no warning at all.
TEST(FlowCatalog, ReadsModulesPortsAndSettings) {
    LogCapture log;
    const FlowCatalog catalog = FlowCatalog::decode(R"([
      {"type": "osc@1", "title": "Osc", "section": "voice",
       "inputs": [{"name": "freq", "type": "signal", "role": "control", "default": 440, "label": "Pitch"}],
       "outputs": [{"name": "out", "type": "signal", "role": "audio", "default": 0},
                   {"name": "sync", "type": "value", "default": 0.5},
                   {"name": "n", "type": "notes", "role": null, "default": -1}],
       "params": [{"name": "wave", "default": 1, "min": 0, "max": 4, "step": 1, "options": ["Sine", "Saw"]}]},
      {"type": "euclid@1", "title": "Euclid", "section": "notes", "inputs": [], "params": [],
       "outputs": [{"name": "notes", "type": "midi", "role": "notes", "default": 0},
                   {"name": "pic", "type": "visual", "role": "visual", "default": 0}]}
    ])");
    EXPECT_TRUE(log.lines().empty());
    ASSERT_EQ(catalog.modules().size(), 2u);
    const FlowCatalog::Module& osc = catalog.modules()[0];
    EXPECT_EQ(osc.type, "osc@1");
    EXPECT_EQ(osc.title, "Osc");
    EXPECT_EQ(osc.section, "voice");
    // A port's label never comes from the text.
    EXPECT_EQ(osc.inputs,
              (std::vector<FlowCatalog::Port>{{"freq", PortType::signal, 440, "control", std::nullopt}}));
    // A role given as null and a role left out both decode to nullopt, as "sync" and "n" show.
    EXPECT_EQ(osc.outputs,
              (std::vector<FlowCatalog::Port>{{"out", PortType::signal, 0, "audio", std::nullopt},
                                              {"sync", PortType::value, 0.5, std::nullopt, std::nullopt},
                                              {"n", PortType::notes, -1, std::nullopt, std::nullopt}}));
    // Param compares as name, default, min, max in that order, so the "step" and "options" keys in
    // the text are not part of the decoded setting.
    EXPECT_EQ(osc.params, (std::vector<FlowCatalog::Param>{{"wave", 1, 0, 4}}));
    EXPECT_EQ(catalog.modules()[1].outputs[0].type, PortType::midi);
    EXPECT_EQ(catalog.modules()[1].outputs[1].type, PortType::visual);
    // byType returns a pointer into modules(), so the test compares addresses. A different version
    // after the "@" is a different type and gives nullptr.
    EXPECT_EQ(catalog.byType("euclid@1"), &catalog.modules()[1]);
    EXPECT_EQ(catalog.byType("euclid@2"), nullptr);
}

TEST(FlowCatalog, AnyFaultEmptiesTheWholeCatalogueAndSaysWhy) {
    struct Case {
        const char* name;
        std::string text;
        std::string reason; // the log line after its prefix
    };
    // A reason names the path to the fault: the module's index, then the key and port index. A
    // missing key is reported on the object that lacks it, and a bad value on the key itself. A
    // null title counts as missing. The malformed case ends at "offset " because starts_with
    // leaves the offset's number unchecked.
    const std::vector<Case> cases = {
        {"a port without a default", oneModule(R"({"name": "in", "type": "signal", "role": "audio"})"),
         R"([0].inputs[0]: "default" is missing)"},
        {"a port typed audio", oneModule(R"({"name": "in", "type": "audio", "role": "audio", "default": 0})"),
         R"([0].inputs[0].type: "audio" is not a port type)"},
        {"a port type in capitals", oneModule(R"({"name": "in", "type": "Signal", "default": 0})"),
         R"([0].inputs[0].type: "Signal" is not a port type)"},
        {"a default that is text", oneModule(R"({"name": "in", "type": "signal", "default": "0"})"),
         R"([0].inputs[0].default: not a number)"},
        {"a role that is a number", oneModule(R"({"name": "in", "type": "signal", "role": 3, "default": 0})"),
         R"([0].inputs[0].role: not a string)"},
        {"a section that is a number",
         oneModule(R"({"name": "in", "type": "signal", "default": 0})", R"("section": 1, )"),
         R"([0].section: not a string)"},
        {"no title", R"([{"type": "a@1", "inputs": [], "outputs": [], "params": []}])",
         R"([0]: "title" is missing)"},
        {"a null title", R"([{"type": "a@1", "title": null, "inputs": [], "outputs": [], "params": []}])",
         R"([0]: "title" is missing)"},
        {"no params", R"([{"type": "a@1", "title": "A", "inputs": [], "outputs": []}])",
         R"([0]: "params" is missing)"},
        {"a setting without max", R"([{"type": "a@1", "title": "A", "inputs": [], "outputs": [],
          "params": [{"name": "x", "min": 0, "default": 0}]}])",
         R"([0].params[0]: "max" is missing)"},
        {"inputs that are an object",
         R"([{"type": "a@1", "title": "A", "inputs": {}, "outputs": [], "params": []}])",
         R"([0].inputs: not an array)"},
        {"a module that is a string",
         R"([{"type": "a@1", "title": "A", "inputs": [], "outputs": [], "params": []},
          "b@1"])",
         R"([1]: not an object)"},
        {"an object at the top", R"({"type": "a@1"})", "the catalogue: not an array"},
        {"malformed JSON", R"([{"type": "a@1",])", "not JSON at offset "},
        {"no text", "", "not JSON at offset 0"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case means only that case's warning is counted.
        LogCapture log;
        const FlowCatalog catalog = FlowCatalog::decode(c.text);
        EXPECT_TRUE(catalog.modules().empty()) << c.name;
        // oneModule writes filter@1, so a catalogue that kept the good part of the text would find
        // it here.
        EXPECT_EQ(catalog.byType("filter@1"), nullptr) << c.name;
        // There must be exactly one line in all, and it must be the one line in the "flow"
        // category, so decoding logs nothing else.
        ASSERT_EQ(log.lines().size(), 1u) << c.name;
        const std::vector<QString> lines = log.texts("flow");
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(log.lines()[0].level, QtWarningMsg);
        EXPECT_TRUE(lines[0].toStdString().starts_with(logPrefix + c.reason)) << c.name << ": " << lines[0].toStdString();
    }
}

// Unlike empty text, which is reported as not JSON at offset 0, an empty array is valid. It equals
// a default-constructed catalogue and logs nothing.
TEST(FlowCatalog, AnEmptyArrayIsAnEmptyCatalogueWithoutAWord) {
    LogCapture log;
    EXPECT_EQ(FlowCatalog::decode("[]"), FlowCatalog());
    EXPECT_TRUE(log.lines().empty());
}

// Duplicates are kept rather than rejected, and every lookup uses the first occurrence. The second
// "a@1" is in "notes", yet isNoteModule still answers false for that type.
TEST(FlowCatalog, ARepeatedTypeIsFoundAsItsFirstOccurrence) {
    const FlowCatalog catalog = FlowCatalog::decode(R"([
      {"type": "a@1", "title": "First", "inputs": [], "outputs": [], "params": []},
      {"type": "b@1", "title": "Other", "inputs": [], "outputs": [], "params": []},
      {"type": "a@1", "title": "Second", "section": "notes", "inputs": [], "outputs": [], "params": []}])");
    ASSERT_EQ(catalog.modules().size(), 3u);
    EXPECT_EQ(catalog.modules()[2].title, "Second");
    EXPECT_EQ(catalog.byType("a@1"), &catalog.modules()[0]);
    EXPECT_EQ(catalog.title("a@1"), "First");
    EXPECT_FALSE(catalog.isNoteModule("a@1"));
}

// Only the exact lowercase section "notes" makes a note module. An absent section and a null
// section both decode to nullopt, and an unknown type is never a note module.
TEST(FlowCatalog, NoteModulesAreExactlyThoseOfTheSectionNotes) {
    const FlowCatalog catalog = FlowCatalog::decode(R"([
      {"type": "n@1", "title": "N", "section": "notes", "inputs": [], "outputs": [], "params": []},
      {"type": "capital@1", "title": "C", "section": "Notes", "inputs": [], "outputs": [], "params": []},
      {"type": "none@1", "title": "X", "inputs": [], "outputs": [], "params": []},
      {"type": "null@1", "title": "Y", "section": null, "inputs": [], "outputs": [], "params": []},
      {"type": "odd@1", "title": "Z", "section": "elsewhere", "inputs": [], "outputs": [], "params": []}])");
    EXPECT_TRUE(catalog.isNoteModule("n@1"));
    EXPECT_FALSE(catalog.isNoteModule("capital@1"));
    EXPECT_FALSE(catalog.isNoteModule("none@1"));
    EXPECT_FALSE(catalog.isNoteModule("null@1"));
    EXPECT_FALSE(catalog.isNoteModule("n@2"));
    EXPECT_EQ(catalog.byType("none@1")->section, std::nullopt);
    EXPECT_EQ(catalog.byType("null@1")->section, std::nullopt);
    EXPECT_EQ(catalog.byType("odd@1")->section, "elsewhere");
}

// A known type gives its own title, even an empty one. An unknown type gives its text after any
// leading "@" up to the next "@". For example, "@@x@1" skips "@@" and takes "x", and "a@b@c" gives
// "a". When nothing is left, as with "@" or "@@@", the whole type is returned.
TEST(FlowCatalog, TitlesFallBackToTheTypeBeforeItsVersion) {
    const FlowCatalog catalog = FlowCatalog::decode(R"([
      {"type": "fx.reverb@1", "title": "Reverb", "inputs": [], "outputs": [], "params": []},
      {"type": "blank@1", "title": "", "inputs": [], "outputs": [], "params": []}])");
    const struct {
        const char* type;
        const char* title;
    } cases[] = {
        {"fx.reverb@1", "Reverb"},
        {"blank@1", ""},
        {"fx.reverb@2", "fx.reverb"},
        {"filter.ladder@2", "filter.ladder"},
        {"plain", "plain"},
        {"", ""},
        {"@", "@"},
        {"@@@", "@@@"},
        {"@@x@1", "x"},
        {"a@b@c", "a"},
    };
    for (const auto& c : cases) EXPECT_EQ(catalog.title(c.type), c.title) << c.type;
    // An empty catalogue knows no type, so every title comes from the fallback.
    EXPECT_EQ(FlowCatalog().title("fx.reverb@1"), "fx.reverb");
}

TEST(FlowCatalog, WritesTheKeysInTheirOrderAndReadsItsTextBack) {
    // Module is built as type, title, section, inputs, outputs, params. Port is built as name,
    // type, default, role, label, and Param as name, default, min, max.
    const FlowCatalog catalog({
        {"a@1",
         "A \"quoted\"",
         "voice",
         {{"in", PortType::signal, 0.1, "audio", "Label"},
          {"n", PortType::notes, -2, std::nullopt, std::nullopt}},
         {{"out", PortType::visual, 1e21, std::nullopt, std::nullopt}},
         {{"x", 0.25, -1, 72}}},
        {"b@1", "B", std::nullopt, {}, {}, {}},
    });
    // The encoding is compact with a fixed key order. A port is written as name, type, role,
    // default, with role left out when absent and the label never written. A param is written as
    // name, min, max, default. A missing section is left out, quotes are escaped, and 1e21 is
    // written as 1e+21.
    EXPECT_EQ(
        catalog.encoded(),
        R"([{"type":"a@1","title":"A \"quoted\"","section":"voice",)"
        R"("inputs":[{"name":"in","type":"signal","role":"audio","default":0.1},{"name":"n","type":"notes","default":-2}],)"
        R"("outputs":[{"name":"out","type":"visual","default":1e+21}],)"
        R"("params":[{"name":"x","min":-1,"max":72,"default":0.25}]},)"
        R"({"type":"b@1","title":"B","inputs":[],"outputs":[],"params":[]}])");

    // Read back it is the same catalogue, less the label that the text never carries.
    FlowCatalog::Module a = catalog.modules()[0];
    // The label takes part in equality, so it must be cleared before the comparison, because the
    // encoding drops it.
    a.inputs[0].label.reset();
    EXPECT_EQ(FlowCatalog::decode(catalog.encoded()), FlowCatalog({a, catalog.modules()[1]}));
}

TEST(FlowCatalog, TheEngineCatalogueDecodesWithEveryKind) {
    const FlowCatalog& shared = FlowCatalog::shared();
    // The engine's catalogue is pinned at 59 modules, so adding or removing a module kind means
    // updating this number.
    ASSERT_EQ(shared.modules().size(), 59u);
    // Both catalogues must list the same modules in the same order, because the loop below pairs
    // them by index.
    ASSERT_EQ(shared.modules().size(), ModuleCatalog::shared().modules.size());
    for (std::size_t i = 0; i < shared.modules().size(); ++i) {
        const FlowCatalog::Module& flow = shared.modules()[i];
        const ModuleCatalog::Module& host = ModuleCatalog::shared().modules[i];
        EXPECT_EQ(flow.type, host.type);
        EXPECT_EQ(flow.title, host.title);
        EXPECT_EQ(flow.section, ModuleCatalog::Module::rawValue(host.section));
        ASSERT_EQ(flow.inputs.size(), host.inputs.size()) << flow.type;
        for (std::size_t p = 0; p < flow.inputs.size(); ++p) {
            EXPECT_EQ(flow.inputs[p].name, host.inputs[p].name);
            // rawValue maps a PortType back to the text used in JSON, so it can be compared with
            // the host's type string.
            EXPECT_EQ(FlowCatalog::rawValue(flow.inputs[p].type), host.inputs[p].type);
            EXPECT_EQ(flow.inputs[p].role, host.inputs[p].role);
            // The flow default is narrowed to float before the comparison.
            EXPECT_EQ(float(flow.inputs[p].defaultValue), host.inputs[p].defaultValue);
        }
        EXPECT_EQ(flow.outputs.size(), host.outputs.size()) << flow.type;
        EXPECT_EQ(flow.params.size(), host.params.size()) << flow.type;
    }
    EXPECT_EQ(shared.title("osc.sine@1"), "Sine");
    EXPECT_TRUE(shared.isNoteModule("euclid@1"));
    EXPECT_FALSE(shared.isNoteModule("voice@1"));
    // The shared catalogue must survive an encode-and-decode round trip unchanged.
    EXPECT_EQ(FlowCatalog::decode(shared.encoded()), shared);
}

TEST(FlowCatalog, OnePortTypedAudioEmptiesTheEngineCatalogue) {
    std::string text = SynthEngine::catalogJSON();
    // The engine's text is compact, with no space after the colon. The first match is a port's
    // type, since module types carry an "@" version.
    const std::size_t signal = text.find(R"("type":"signal")");
    ASSERT_NE(signal, std::string::npos);
    // 15 is the length of "type":"signal". The replacement is one character shorter, which leaves
    // the rest of the JSON intact.
    text.replace(signal, 15, R"("type":"audio")");
    LogCapture log;
    // One bad port among all the modules is enough to empty the catalogue.
    EXPECT_TRUE(FlowCatalog::decode(text).modules().empty());
    EXPECT_EQ(log.texts("flow").size(), 1u);
}

TEST(FlowCatalog, TheSharedCatalogueIsDecodedOnceForEveryThread) {
    // Eight threads race on the first call. Each writes only its own slot, and join makes those
    // writes visible before the check.
    std::vector<const FlowCatalog*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &FlowCatalog::shared(); });
    for (std::thread& thread : threads) thread.join();
    // A set of the eight addresses with one element means every thread got the same object, which
    // is also what a later call returns.
    EXPECT_EQ(std::set<const FlowCatalog*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(seen[0], &FlowCatalog::shared());
}

} // namespace
} // namespace vl
