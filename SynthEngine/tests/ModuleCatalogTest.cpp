/*
 * Checks how ModuleCatalog turns catalogue text into module kinds, looks them up, writes them back
 * to JSON and reports unreadable text in the log, then how moduleForNode and wireSettings derive
 * entries for nodes. Port members and modules of your own get entries built from their members and
 * links, not read from the text. Most tests share one small catalogue that small() decodes once.
 * LogCapture swaps in its own Qt message handler for as long as it lives, so a test can read what
 * a decode logged.
 */
#include "SynthEngine/catalog/ModuleCatalog.h"

#include "PatchFixtures.h"
#include "SynthEngine/json/JsonDocument.h"
#include "testsupport/CommaDecimalLocale.h"

#include <QLoggingCategory>
#include <QString>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <synthengine.h>

namespace vl {
namespace {

using namespace fixtures;
using Section = ModuleCatalog::Module::Section;

// The warnings logged while an instance lives, as "category: message".
class LogCapture {
public:
    // current_ is set before the handler goes in, so a message logged the moment it is installed
    // already has somewhere to land. Only one instance may live at a time: a second would take
    // over current_, and the first one's destruction would set it to null.
    LogCapture() {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::handle);
    }
    // The old handler goes back first and current_ is cleared only after, because handle
    // dereferences current_ without a check while it is still installed.
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    // Copies are deleted because current_ holds this object's address.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every message type lands here, not only warnings, since handle ignores the QtMsgType.
    std::vector<std::string> lines;

private:
    // A message without a category gives a line such as ": text", because the null category
    // becomes an empty string.
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        current_->lines.push_back(std::string(context.category ? context.category : "") + ": " +
                                  message.toStdString());
    }
    // A static pointer, because a plain function pointer is all the handler can be, and it has no
    // other way to reach the instance.
    static inline LogCapture* current_ = nullptr;
    // The handler in place before this capture, restored by the destructor.
    QtMessageHandler previous_;
};

// A catalogue text with one kind of each section, written as the engine writes it.
const char* const smallCatalog = R"([
  {"type": "osc@1", "title": "Osc", "section": "voice",
   "inputs": [{"name": "freq", "type": "signal", "role": "control", "default": 440}],
   "outputs": [{"name": "out", "type": "signal", "role": "audio", "default": 0}],
   "params": [{"name": "wave", "default": 1, "min": 0, "max": 4, "step": 1, "options": ["Sine", "Saw"]}]},
  {"type": "lfo.global@1", "title": "Global LFO", "section": "global", "inputs": [],
   "outputs": [{"name": "out", "type": "value", "role": "control", "default": 0}],
   "params": [{"name": "rate", "default": 0.2, "min": 0.01, "max": 20, "step": 0, "options": [], "wire": true},
              {"name": "depth", "default": 0.5, "min": 0, "max": 1, "step": 0, "options": [], "wire": false},
              {"name": "phase", "default": 0, "min": 0, "max": 1, "step": 0, "options": [], "wire": null},
              {"name": "sync", "default": 0, "min": 0, "max": 1, "step": 0, "options": []}]},
  {"type": "fx@1", "title": "Effect", "section": "global",
   "inputs": [{"name": "left", "type": "signal", "role": "audio", "default": 0}],
   "outputs": [{"name": "left", "type": "signal", "role": "audio", "default": 0}], "params": []},
  {"type": "euclid@1", "title": "Euclid", "section": "notes", "inputs": [],
   "outputs": [{"name": "notes", "type": "notes", "role": "notes", "default": 0}], "params": []},
  {"type": "mix@1", "title": "Mix", "section": "any", "inputs": [], "outputs": [], "params": []},
  {"type": "au.effect@1", "title": "Effect plugin", "section": "global", "inputs": [], "outputs": [],
   "params": [{"name": "mix", "default": 0, "min": 0, "max": 1, "step": 0, "options": [], "wire": true}]},
  {"type": "osc@1", "title": "Second osc", "section": "any", "inputs": [], "outputs": [], "params": []}
])";

// A function-local static, so the text is decoded once, on the first call, and every test reads
// the same object through this reference.
const ModuleCatalog& small() {
    static const ModuleCatalog catalog = ModuleCatalog::decode(smallCatalog);
    return catalog;
}

// shared() returns one object on every call. The engine's catalogue holds 59 kinds, and each must
// write back exactly to the engine's own JSON entry.
TEST(ModuleCatalog, TheEngineCatalogueDecodesOnceIntoItsKinds) {
    const ModuleCatalog& shared = ModuleCatalog::shared();
    EXPECT_EQ(&ModuleCatalog::shared(), &shared);
    // ASSERT, not EXPECT, so that the lookups and the loop below never run against a catalogue of
    // the wrong size.
    ASSERT_EQ(shared.modules.size(), 59u);

    const ModuleCatalog::Module* voice = shared.module("voice@1");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->title, "Voice");
    EXPECT_EQ(voice->section, Section::voice);
    // A Port lists its name, type, role and default, in that order.
    EXPECT_EQ(voice->inputs, (std::vector<ModuleCatalog::Port>{{"notes", "notes", "notes", 0}}));

    const ModuleCatalog::Module* lfo = shared.module(Patch::globalLFOType);
    ASSERT_NE(lfo, nullptr);
    EXPECT_EQ(lfo->section, Section::global);
    ASSERT_NE(lfo->param("rate"), nullptr);
    EXPECT_EQ(lfo->param("rate")->wire, true);
    // The default is held as a float, so 0.2 from the text equals the float literal 0.2f exactly.
    EXPECT_EQ(lfo->param("rate")->defaultValue, 0.2f);
    ASSERT_NE(lfo->param("shape"), nullptr);
    // The engine's entry for shape has no wire key, so the optional stays empty.
    EXPECT_FALSE(lfo->param("shape")->wire.has_value());
    EXPECT_EQ(lfo->param("shape")->options.front(), "Sine");

    // Every kind writes back to the very object the engine wrote.
    const Json engine = Json::parse(se_catalog_json());
    // The sizes must match before engine[i] is indexed. The check also shows that the catalogue
    // keeps the engine's order.
    ASSERT_EQ(engine.size(), shared.modules.size());
    for (std::size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(shared.modules[i].toJson(), engine[i]) << i;
}

// Lookups match the exact string: a different version, a capital letter, a trailing space or the
// empty string all find nothing. With two entries of type osc@1, the first one ("Osc") wins over
// "Second osc".
TEST(ModuleCatalog, LookupsMatchNamesExactly) {
    struct Case {
        const char* type;
        const char* title; // of the entry found; null for none
    };
    const Case kinds[] = {
        {"osc@1", "Osc"}, // the first of two entries with one type
        {"mix@1", "Mix"}, {"osc@2", nullptr}, {"Osc@1", nullptr}, {"osc@1 ", nullptr}, {"", nullptr},
    };
    for (const Case& c : kinds) {
        const ModuleCatalog::Module* found = small().module(c.type);
        if (c.title == nullptr) {
            EXPECT_EQ(found, nullptr) << c.type;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.type;
        EXPECT_EQ(found->title, c.title);
    }

    // param returns a pointer into params, so it is compared by address with params[1]. id() gives
    // the type string.
    const ModuleCatalog::Module& lfo = *small().module("lfo.global@1");
    EXPECT_EQ(lfo.param("depth"), &lfo.params[1]);
    EXPECT_EQ(lfo.param("Depth"), nullptr);
    EXPECT_EQ(lfo.param("depth "), nullptr);
    EXPECT_EQ(lfo.id(), "lfo.global@1");
}

// wire is three-valued. Both null and a missing key read as nullopt, so a param written back
// without the key reads back equal.
TEST(ModuleCatalog, WireIsTheOnlyOptionalKey) {
    const ModuleCatalog::Module& lfo = *small().module("lfo.global@1");
    EXPECT_EQ(lfo.params[0].wire, true);
    EXPECT_EQ(lfo.params[1].wire, false);
    EXPECT_EQ(lfo.params[2].wire, std::nullopt); // null
    EXPECT_EQ(lfo.params[3].wire, std::nullopt); // missing
    // Written only with a value, and read back the same.
    for (const ModuleCatalog::Param& param : lfo.params) {
        const Json written = param.toJson();
        EXPECT_EQ(written.contains("wire"), param.wire.has_value()) << param.name;
        EXPECT_EQ(ModuleCatalog::Param::fromJson(JsonField(written)), param) << param.name;
    }
}

// The base text voice ends inside an open params array, so each case closes it. In the section
// case, "]}" closes voice with no params, and entry [1] then carries "master". The logged reason
// names the path to the fault, such as [0].params[0].
TEST(ModuleCatalog, AnyFaultEmptiesTheWholeCatalogueAndSaysWhyInTheLog) {
    const std::string voice = R"({"type": "voice@1", "title": "Voice", "section": "voice", "inputs": [],
        "outputs": [], "params": [)";
    struct Case {
        const char* name;
        std::string text;
        const char* reason; // a part of the logged line
    };
    const Case cases[] = {
        {"not JSON", "[{", "syntax error"},
        {"empty text", "", "syntax error"},
        {"an object at the top", R"({"modules": []})", "expected an array"},
        {"a setting without options",
         "[" + voice + R"({"name": "glide", "default": 0, "min": 0, "max": 2, "step": 0}]}])",
         R"([0].params[0]: the key "options" is missing.)"},
        {"a section outside the four", "[" + voice + R"(]}, {"type": "m@1", "title": "M", "section": "master",
         "inputs": [], "outputs": [], "params": []}])",
         R"([1].section: "master" is not a section.)"},
        {"a title that is a number", R"([{"type": "m@1", "title": 7, "section": "any", "inputs": [],
         "outputs": [], "params": []}])",
         "[0].title: expected a string"},
        {"a port without its default", R"([{"type": "m@1", "title": "M", "section": "any",
         "inputs": [{"name": "in", "type": "signal", "role": ""}], "outputs": [], "params": []}])",
         R"([0].inputs[0]: the key "default" is missing.)"},
        {"a number beyond a float", "[" + voice + R"({"name": "g", "default": 1e39, "min": 0, "max": 2,
         "step": 0, "options": []}]}])",
         "number overflow"},
        {"wire that is not a boolean", "[" + voice + R"({"name": "g", "default": 0, "min": 0, "max": 2,
         "step": 0, "options": [], "wire": 1}]}])",
         "[0].params[0].wire: expected true or false"},
    };
    // A new capture for each case, so lines never carry over from one case to the next, and the
    // handler is restored at the end of each pass.
    for (const Case& c : cases) {
        LogCapture log;
        const ModuleCatalog catalog = ModuleCatalog::decode(c.text);
        EXPECT_TRUE(catalog.modules.empty()) << c.name;
        EXPECT_EQ(catalog.module("voice@1"), nullptr) << c.name;
        // ASSERT so that lines[0] exists below.
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_TRUE(
            log.lines[0].starts_with("catalog: Module catalogue unreadable, no module kinds available: "))
            << log.lines[0];
        EXPECT_NE(log.lines[0].find(c.reason), std::string::npos) << c.name << ": " << log.lines[0];
    }

    // A good text is read without a word.
    LogCapture log;
    // Seven entries, the duplicate osc@1 among them: a repeated type is not a fault and logs
    // nothing.
    EXPECT_EQ(ModuleCatalog::decode(smallCatalog).modules.size(), 7u);
    EXPECT_TRUE(log.lines.empty());
}

// Equality reaches into nested fields: changing one input's default is enough to make two modules
// differ.
TEST(ModuleCatalog, EntriesCompareOverEveryField) {
    ModuleCatalog::Module a = *small().module("osc@1");
    ModuleCatalog::Module b = a;
    EXPECT_EQ(a, b);
    b.inputs[0].defaultValue = 441;
    EXPECT_NE(a, b);

    ModuleCatalog::Param param = a.params[0];
    // With a NaN default a param is unequal even to itself, so defaults compare by plain float
    // equality.
    param.defaultValue = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(param, param);

    // A whole module survives a write and a read.
    EXPECT_EQ(ModuleCatalog::Module::fromJson(JsonField(a.toJson())), a);
}

// rawValue and sectionFromRawValue undo each other for all four sections. Reading is
// case-sensitive and does not trim, so "Voice" and "any " are rejected.
TEST(ModuleCatalog, SectionsReadFromTheirRawValuesOnly) {
    for (const Section section : {Section::voice, Section::global, Section::notes, Section::any})
        EXPECT_EQ(ModuleCatalog::Module::sectionFromRawValue(ModuleCatalog::Module::rawValue(section)),
                  section);
    EXPECT_EQ(ModuleCatalog::Module::rawValue(Section::global), "global");
    for (const char* other : {"Voice", "master", "", "any "})
        EXPECT_EQ(ModuleCatalog::Module::sectionFromRawValue(other), std::nullopt) << other;
}

// Qt sets the process locale from the environment; a comma decimal separator must change nothing.
TEST(ModuleCatalog, DecodesTheSameUnderACommaDecimalLocale) {
    // An optional, so the catalogue can be decoded inside the scope where the locale is active and
    // compared after the locale is gone.
    std::optional<ModuleCatalog> read;
    {
        const vltest::CommaDecimalLocale comma;
        // A null name means the machine has no comma-decimal locale. The ASSERT ends the test
        // rather than pass it without one.
        ASSERT_NE(comma.name(), nullptr) << "no comma-decimal locale on this machine; scripts/setup installs de_DE.UTF-8";
        read = ModuleCatalog::decode(se_catalog_json());
    }
    // It must equal what shared() decodes from the same engine text.
    EXPECT_EQ(read, ModuleCatalog::shared());
}

// Node entries.

ModuleCatalog::Port port(std::string name, std::string type = "signal", std::string role = "through") {
    // Builds a port with the defaults of an untyped port member: type "signal", role "through",
    // default 0.
    return {std::move(name), std::move(type), std::move(role), 0};
}

// A plain node gets a copy of its type's entry, or nullopt when the type is unknown. Input and
// output members get fixed entries even from an empty catalogue.
TEST(ModuleCatalogNodes, PlainNodesTakeTheCatalogueEntryOfTheirType) {
    EXPECT_EQ(small().moduleForNode(node("a", "fx@1")), *small().module("fx@1"));
    EXPECT_EQ(small().moduleForNode(node("a", "unknown@1")), std::nullopt);

    // Port members have fixed entries, whatever the catalogue holds.
    const ModuleCatalog none;
    const auto in = none.moduleForNode(input("bass"));
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->type, "port.in@1");
    EXPECT_EQ(in->title, "Input");
    EXPECT_EQ(in->section, Section::voice);
    EXPECT_TRUE(in->inputs.empty());
    EXPECT_EQ(in->outputs, (std::vector<ModuleCatalog::Port>{port("out")}));
    EXPECT_TRUE(in->params.empty());
    const auto out = none.moduleForNode(output("lead"));
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->title, "Output");
    EXPECT_EQ(out->inputs, (std::vector<ModuleCatalog::Port>{port("in")}));
    EXPECT_TRUE(out->outputs.empty());
}

// A module of your own with no inside is a voice module titled "Module" with no ports or settings.
// Once it is given a name, that name becomes its title.
TEST(ModuleCatalogNodes, AModuleWithoutAnInsideIsAnEmptyVoiceModule) {
    Patch::Node bare = node("g", "group@1");
    auto entry = small().moduleForNode(bare);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(*entry, (ModuleCatalog::Module{"group@1", "Module", Section::voice, {}, {}, {}}));
    bare.setName("Bass");
    EXPECT_EQ(small().moduleForNode(bare)->title, "Bass");
}

// A module of your own takes its ports from its input and output members, and never has settings.
TEST(ModuleCatalogNodes, PortsAreTypedAfterWhatTheirMembersReachInside) {
    struct Case {
        const char* name;
        Patch::Node module;
        std::vector<ModuleCatalog::Port> inputs, outputs;
    };
    // In the second case, l1 is skipped because ghost is not a member. l2 reaches osc's freq,
    // whose catalogue role is control, so "in" becomes signal/control, and l3 is never reached. In
    // the rack order case, the second argument is the order: inputs 1 then 2, outputs 3 then 5.
    const Case cases[] = {
        {"an input member with no link", group("g", {input("in")}), {port("in")}, {}},
        {"the first link that reaches an input decides, past a link to a missing member",
         group("g", {input("in"), node("o", "osc@1")},
               {link("l1", "in.out", "ghost.freq"), link("l2", "in.out", "o.freq"),
                link("l3", "in.out", "o.x")}),
         {port("in", "signal", "control")},
         {}},
        {"a link into a setting is not an input",
         group("g", {input("in"), node("o", "osc@1")}, {link("l", "in.out", "o.wave")}),
         {port("in")},
         {}},
        {"a member of an unknown type is passed over",
         group("g", {input("in"), node("u", "unknown@1"), node("f", "fx@1")},
               {link("l1", "in.out", "u.left"), link("l2", "in.out", "f.left")}),
         {port("in", "signal", "audio")},
         {}},
        {"ports follow the rack order of their members",
         group("g", {input("second", 2), input("first", 1), output("b", 5), output("a", 3)}),
         {port("first"), port("second")},
         {port("a"), port("b")}},
        {"an output member takes what the output that feeds it carries",
         group("g", {node("e", "euclid@1"), output("notes")}, {link("l", "e.notes", "notes.in")}),
         {},
         {port("notes", "notes", "notes")}},
        {"an output member fed by an input of a member is untyped",
         group("g", {node("o", "osc@1"), output("out")}, {link("l", "o.freq", "out.in")}),
         {},
         {port("out")}},
    };
    // Every case must yield an entry, because a module of your own always gets one, even with
    // unknown members.
    for (const Case& c : cases) {
        const auto entry = small().moduleForNode(c.module);
        ASSERT_TRUE(entry.has_value()) << c.name;
        EXPECT_EQ(entry->inputs, c.inputs) << c.name;
        EXPECT_EQ(entry->outputs, c.outputs) << c.name;
        EXPECT_TRUE(entry->params.empty()) << c.name;
    }
}

// The cases show the rule. Unknown members are ignored and port members count as voice. A group
// whose counted members are all global is global, and one whose members are all notes is notes. A
// mix of sections, or no members at all, gives voice. A nested module of global members counts as
// global.
TEST(ModuleCatalogNodes, ASectionFromTheMembers) {
    struct Case {
        const char* name;
        std::vector<Patch::Node> members;
        Section section;
    };
    const Case cases[] = {
        {"all once per patch", {node("l", "lfo.global@1"), node("f", "fx@1")}, Section::global},
        {"an unknown member does not count", {node("f", "fx@1"), node("u", "unknown@1")}, Section::global},
        {"port members count as voice", {input("in"), node("f", "fx@1")}, Section::voice},
        {"global and any", {node("f", "fx@1"), node("m", "mix@1")}, Section::voice},
        {"all notes", {node("e", "euclid@1"), node("e2", "euclid@1")}, Section::notes},
        {"no members", {}, Section::voice},
        {"a nested module of global members",
         {group("h", {node("f", "fx@1")}), node("l", "lfo.global@1")},
         Section::global},
    };
    for (const Case& c : cases)
        EXPECT_EQ(small().moduleForNode(group("g", c.members))->section, c.section) << c.name;
}

TEST(ModuleCatalogNodes, NestedModulesPassTheirPortTypesOutward) {
    // The outer input reaches the inner module's input, which reaches an oscillator's freq.
    const Patch::Node inner =
        group("h", {input("pitch"), node("o", "osc@1")}, {link("l", "pitch.out", "o.freq")});
    const Patch::Node outer = group("g", {input("in"), inner}, {link("k", "in.out", "h.pitch")});
    EXPECT_EQ(small().moduleForNode(outer)->inputs,
              (std::vector<ModuleCatalog::Port>{port("in", "signal", "control")}));
}

TEST(ModuleCatalogNodes, DeepNestingCostsOneEntryPerMember) {
    // Sixty modules, each one's input feeding the next one's: worked out again for every search,
    // the entries would take 2^60 steps.
    Patch::Node module = group("m60", {input("in"), node("o", "osc@1")}, {link("l", "in.out", "o.freq")});
    // Each pass wraps the module built so far. At level 59, m59's input links to m60.in, and so on
    // outward, so that m1 sits on top.
    for (int level = 59; level >= 1; --level)
        module = group("m" + std::to_string(level), {input("in"), module},
                       {link("l", "in.out", "m" + std::to_string(level + 1) + ".in")});
    // The control type found sixty levels down must reach the outermost input.
    EXPECT_EQ(small().moduleForNode(module)->inputs,
              (std::vector<ModuleCatalog::Port>{port("in", "signal", "control")}));
}

// options stays nullopt when no list is given, which is not the same as an empty list.
Patch::Plugin::Knob knob(std::string param, std::string name, float min, float max,
                         std::optional<std::vector<std::string>> options = std::nullopt) {
    Patch::Plugin::Knob made;
    made.param = std::move(param);
    made.name = std::move(name);
    made.min = min;
    made.max = max;
    made.options = std::move(options);
    return made;
}

// Of the seven knobs, only p12 comes back. Each of the others differs from it in one way: a list
// of options, equal bounds, an id with a letter after p, a bare p, min above max, or an empty
// options list. A Setting pairs the param id with its shown name.
TEST(ModuleCatalogNodes, LinksDriveWiredSettingsAndWireableKnobs) {
    Patch::Node effect = node("fx", "au.effect@1");
    effect.setPlugin(Patch::Plugin{});
    effect.editPlugin()->knobs = std::vector<Patch::Plugin::Knob>{
        knob("p12", "Mix", 0, 1),
        knob("p13", "Mode", 0, 3, std::vector<std::string>{"A", "B"}),
        knob("p14", "Stuck", 2, 2),
        knob("px", "Letter", 0, 1),
        knob("p", "Bare", 0, 1),
        knob("p15", "Upside down", 1, 0),
        knob("p16", "No choices", 0, 1, std::vector<std::string>{}),
    };
    // The plug-in's knobs, not the catalogue's entry for its type.
    EXPECT_EQ(small().wireSettings(effect), (std::vector<ModuleCatalog::Setting>{{"p12", "Mix"}}));

    // A plug-in node with no plug-in, or with one that has no knobs, has nothing to wire.
    Patch::Node instrument = node("synth", "au.instrument@1");
    EXPECT_TRUE(small().wireSettings(instrument).empty());
    instrument.setPlugin(Patch::Plugin{});
    EXPECT_TRUE(small().wireSettings(instrument).empty());

    // Only settings marked true; a module of your own has none of its own.
    EXPECT_EQ(small().wireSettings(node("l", "lfo.global@1")),
              (std::vector<ModuleCatalog::Setting>{{"rate", "rate"}}));
    // The group's member has a wired setting, but the group itself has no settings, and an unknown
    // type has none either.
    EXPECT_TRUE(small().wireSettings(group("g", {node("l", "lfo.global@1")})).empty());
    EXPECT_TRUE(small().wireSettings(node("u", "unknown@1")).empty());
}

} // namespace
} // namespace vl
