// Round trips through the two C entries: random patches of registered kinds go from line form to
// patch text and back, and come back as the same patch, apart from what the format gives up on
// purpose. Those losses are asserted one by one below.
#include "PatchFixtures.h"
#include "patchtext/LineForm.h"
#include "patchtext/PatchTextReader.h"
#include "patchtext/PatchTextWriter.h"
#include "patchtext/SettingValues.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace patchtext_test;
using se::graph::ModuleInfo;
using se::graph::ParamInfo;

// ---- The host's side: a patch as line form, values in their shortest float text (1e-05).

std::string hostValue(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string hostLineForm(const ParsedPatch& patch) {
    std::string lines = "S " + patch.title;
    for (const ParsedNode& each : patch.nodes) {
        lines += "\nN " + each.name + " " + each.type;
        for (const auto& [setting, value] : each.settings)
            lines += "\nP " + each.name + " " + setting + " " + hostValue(value);
    }
    int id = 0;
    for (const ParsedLink& each : patch.links)
        lines += "\nL link" + std::to_string(++id) + " " + each.fromNode + " " + each.fromPort + " " +
                 each.toNode + " " + each.toPort;
    return lines;
}

// The patch that the host gets back for the text that the engine wrote for `patch`.
ParsedPatch roundTrip(const ParsedPatch& patch, std::string* text = nullptr) {
    const std::string written = patchToText(hostLineForm(patch));
    if (text != nullptr) *text = written;
    const std::string lines = patchFromText(written);
    ParsedPatch back;
    se::patchtext::TextProblem problem;
    EXPECT_TRUE(lines.starts_with("S ")) << lines << "\n" << written;
    EXPECT_TRUE(se::patchtext::readLineForm(lines, back, problem)) << problem.message;
    return back;
}

// ---- Random patches built from the registry.

bool isStereo(const ModuleInfo& kind) {
    return kind.findOutput("left") == 0 && kind.findOutput("right") == 1;
}

// A setting a wire may drive: continuous, of a kind played once per patch that is neither hosted nor free.
bool isDrivable(const ModuleInfo& kind, const ParamInfo& setting) {
    return kind.global && !kind.any && !kind.hosted && setting.step == 0 && setting.options.empty();
}

class PatchMaker {
public:
    explicit PatchMaker(uint32_t seed) : random_(seed) {}

    ParsedPatch make() {
        static const char* const titles[] = {"Soft pluck", "Pad \xC2\xB7 two", "a#b \"q\" = x(y)",
                                             "\xC3\x9C"
                                             "ber",
                                             "x"};
        ParsedPatch patch;
        patch.title = titles[below(std::size(titles))];
        names_.clear();
        const auto& kinds = se::graph::moduleInfos();
        for (size_t n = below(10); n > 0; --n) add(patch, freshName(), kinds[below(kinds.size())]);
        for (const char* implicit : {"voices", "master", "out"})
            if (chance(0.3)) add(patch, implicit, *se::graph::findModuleInfo(std::string(implicit) + "@1"));
        if (chance(0.2)) {
            const std::string track = freshName();
            add(patch, track, *se::graph::findModuleInfo("notes.in@1"));
            const std::string voice = freshName();
            add(patch, voice, *se::graph::findModuleInfo("voice@1"));
            patch.links.push_back({track, "notes", voice, "notes"});
        }
        for (size_t n = below(16); n > 0 && !patch.nodes.empty(); --n) addLink(patch);
        std::shuffle(patch.nodes.begin(), patch.nodes.end(), random_);
        return patch;
    }

private:
    std::mt19937 random_;
    std::set<std::string> names_;

    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    std::string freshName() {
        static const std::string first = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
        static const std::string rest = first + "0123456789";
        static const std::set<std::string> reserved = {"voices", "master", "out"};
        std::string name;
        do {
            name = first[below(first.size())];
            for (size_t n = below(8); n > 0; --n) name += rest[below(rest.size())];
        } while (names_.contains(name) || reserved.contains(name));
        return name;
    }

    float value(const ParamInfo& setting) {
        if (!setting.options.empty() && setting.step > 0)
            return setting.min + float(below(setting.options.size())) * setting.step;
        if (setting.step > 0)
            return setting.min +
                   float(below(size_t((setting.max - setting.min) / setting.step) + 1)) * setting.step;
        if (chance(0.15)) return setting.defaultValue;
        if (chance(0.1))
            return setting.defaultValue +
                   (chance(0.5) ? 9e-7f : -9e-7f) * std::max(1.0f, std::fabs(setting.defaultValue));
        return std::uniform_real_distribution<float>(setting.min, setting.max)(random_);
    }

    void add(ParsedPatch& patch, const std::string& name, const ModuleInfo& kind) {
        if (!names_.insert(name).second) return;
        ParsedNode& made = patch.nodes.emplace_back(node(name, kind.type));
        for (const ParamInfo& setting : kind.params)
            if (chance(0.4)) made.settings[setting.name] = value(setting);
    }

    void addLink(ParsedPatch& patch) {
        const ParsedNode& from = patch.nodes[below(patch.nodes.size())];
        const ParsedNode& to = patch.nodes[below(patch.nodes.size())];
        if (from.info->outputs.empty()) return;
        std::vector<std::string> ends;
        for (const auto& port : to.info->inputs) ends.push_back(port.name);
        for (const ParamInfo& setting : to.info->params)
            if (isDrivable(*to.info, setting) && to.info->findInput(setting.name) < 0)
                ends.push_back(setting.name);
        if (ends.empty()) return;

        if (isStereo(*from.info) && to.info->findInput("left") == 0 && chance(0.6)) {
            patch.links.push_back({from.name, "left", to.name, "left"});
            if (chance(0.8)) patch.links.push_back({from.name, "right", to.name, "right"});
            return;
        }
        const ParsedLink made{from.name, from.info->outputs[below(from.info->outputs.size())].name, to.name,
                              ends[below(ends.size())]};
        for (size_t n = chance(0.1) ? 2 + below(3) : 1; n > 0; --n) patch.links.push_back(made);
    }
};

// ---- What the format gives up on purpose.

// The modules the writer leaves out because the reader makes them up from their names, or the voices
// do without them.
bool leftOut(const ParsedNode& each, const ParsedPatch& patch) {
    if (each.name == "out" && each.type == "out@1") return true;
    if (each.name == "voices" && each.type == "voices@1") return true;
    if (each.name == "master" && each.type == "master@1")
        return std::all_of(each.settings.begin(), each.settings.end(), [&](const auto& stored) {
            const ParamInfo& setting = each.info->params[size_t(each.info->findSetting(stored.first))];
            return !se::patchtext::differsFromDefault(setting, stored.second);
        });
    if (each.type != "notes.in@1") return false;
    return std::all_of(patch.links.begin(), patch.links.end(), [&](const ParsedLink& each2) {
        if (each2.fromNode != each.name) return true;
        const auto to = std::find_if(patch.nodes.begin(), patch.nodes.end(),
                                     [&](const ParsedNode& n) { return n.name == each2.toNode; });
        return to != patch.nodes.end() && to->type == "voice@1" && each2.toPort == "notes";
    });
}

// A setting's value as the module plays it: stored, or the default.
float effective(const ParsedNode& each, const ParamInfo& setting) {
    const auto stored = each.settings.find(setting.name);
    return stored == each.settings.end() ? setting.defaultValue : stored->second;
}

// Floats between two values, as a measure of rounding.
int64_t ulps(float a, float b) {
    int64_t steps = 0;
    for (float at = a; at != b && steps < 1000; at = std::nextafter(at, b)) ++steps;
    return steps;
}

struct Losses {
    int droppedModules = 0;
    int addedTwins = 0;
    int settingsAtDefault = 0;
    int roundedValues = 0;
};

// Compares a patch with what came back, allowing only the losses the format declares.
void expectSamePatch(const ParsedPatch& sent, const ParsedPatch& back, const std::string& text,
                     Losses& losses) {
    EXPECT_EQ(back.title, sent.title) << text;

    // Modules: the same, except the ones left out; those come back with default settings when a link
    // names them (the implicit modules), and not at all otherwise.
    std::set<std::string> dropped;
    std::map<std::string, const ParsedNode*> backNodes;
    for (const ParsedNode& each : back.nodes) EXPECT_TRUE(backNodes.emplace(each.name, &each).second) << text;
    for (const ParsedNode& each : sent.nodes) {
        const auto found = backNodes.find(each.name);
        if (leftOut(each, sent)) {
            ++losses.droppedModules;
            if (each.type == "notes.in@1") dropped.insert(each.name);
            if (found == backNodes.end()) continue;
        }
        ASSERT_NE(found, backNodes.end()) << each.name << "\n" << text;
        const ParsedNode& came = *found->second;
        EXPECT_EQ(came.type, each.type) << text;
        for (const ParamInfo& setting : each.info->params) {
            const float before = effective(each, setting);
            const float after = effective(came, setting);
            if (before == after) continue;
            if (!se::patchtext::differsFromDefault(setting, before)) {
                ++losses.settingsAtDefault;
                EXPECT_EQ(after, setting.defaultValue) << each.name << "." << setting.name << "\n" << text;
            } else {
                // kHz and ms are scaled in float arithmetic on writing, which may cost two float steps.
                ++losses.roundedValues;
                EXPECT_LE(ulps(before, after), 2) << each.name << "." << setting.name << "\n" << text;
            }
        }
        backNodes.erase(found);
    }
    for (const auto& [name, each] : backNodes)
        EXPECT_TRUE(name == "out" || name == "voices" || name == "master") << name << "\n" << text;

    // Links: the same multiset, except the links of a dropped note input, and a right -> right twin
    // for each bare left -> left link between stereo kinds that had none.
    std::map<std::string, int> expected;
    std::map<std::pair<std::string, std::string>, std::pair<int, int>> stereo; // left and right links
    for (const ParsedLink& each : sent.links) {
        if (dropped.contains(each.fromNode)) continue;
        ++expected[each.fromNode + "." + each.fromPort + ">" + each.toNode + "." + each.toPort];
        if (each.fromPort == each.toPort && (each.fromPort == "left" || each.fromPort == "right")) {
            auto& [lefts, rights] = stereo[{each.fromNode, each.toNode}];
            ++(each.fromPort == "left" ? lefts : rights);
        }
    }
    for (const auto& [ends, counts] : stereo) {
        if (counts.first <= counts.second) continue;
        expected[ends.first + ".right>" + ends.second + ".right"] += counts.first - counts.second;
        losses.addedTwins += counts.first - counts.second;
    }
    std::map<std::string, int> got;
    for (const std::string& each : linkTexts(back)) ++got[each];
    EXPECT_EQ(got, expected) << text;
}

TEST(PatchTextRoundTrip, RandomPatchesComeBackTheSame) {
    Losses losses;
    for (uint32_t seed = 1; seed <= 600; ++seed) {
        const ParsedPatch sent = PatchMaker(seed).make();
        std::string text;
        const ParsedPatch back = roundTrip(sent, &text);
        expectSamePatch(sent, back, text, losses);
        if (HasFailure()) {
            ADD_FAILURE() << "seed " << seed << ", line form:\n" << hostLineForm(sent);
            return;
        }
    }
    // Each declared loss occurred, so the patches reached every rule that allows one.
    EXPECT_GT(losses.droppedModules, 0);
    EXPECT_GT(losses.addedTwins, 0);
    EXPECT_GT(losses.settingsAtDefault, 0);
    EXPECT_GT(losses.roundedValues, 0);
}

// The losses one at a time, each with a patch that shows it.
TEST(PatchTextRoundTrip, TheFormatGivesUpOnlyWhatItDeclares) {
    // Settings within 1e-6 of their default come back at the default.
    const ParsedPatch near{"Near", {node("amp", "vca@1", {{"level", 1 - 9e-7f}})}, {}};
    EXPECT_TRUE(roundTrip(near).nodes.at(0).settings.empty());

    // Implicit modules without links are gone; with links they come back at their defaults.
    const ParsedPatch unlinked{
        "Bare", {node("out", "out@1"), node("voices", "voices@1"), node("master", "master@1")}, {}};
    EXPECT_TRUE(roundTrip(unlinked).nodes.empty());
    const ParsedPatch linked{"Bare",
                             {node("master", "master@1", {{"volume", 0.8f}}), node("voices", "voices@1")},
                             {wire("voices.left", "master.left"), wire("voices.right", "master.right")}};
    const ParsedPatch back = roundTrip(linked);
    ASSERT_EQ(back.nodes.size(), 2u);
    for (const ParsedNode& each : back.nodes) EXPECT_TRUE(each.settings.empty()) << each.name;

    // A note input that only feeds voices is gone with its links.
    const ParsedPatch track{
        "T", {node("t", "notes.in@1"), node("v", "voice@1")}, {wire("t.notes", "v.notes")}};
    EXPECT_EQ(patchFromText(patchToText(hostLineForm(track))), "S T\nN v voice@1\n");

    // A bare left -> left link between stereo kinds comes back with its right -> right twin.
    const ParsedPatch left{
        "L", {node("voices", "voices@1"), node("fx", "fx.delay@1")}, {wire("voices.left", "fx.left")}};
    EXPECT_EQ(linkTexts(roundTrip(left)),
              (std::vector<std::string>{"voices.left>fx.left", "voices.right>fx.right"}));

    // Settings the kind doesn't list, and every setting of an unregistered kind, stay behind; a choice
    // between two options comes back as the nearer one.
    const ParsedPatch odd{"O", {node("osc", "osc.basic@1", {{"volume", 2}, {"wave", 2.4f}})}, {}};
    EXPECT_EQ(roundTrip(odd).nodes.at(0).settings, (std::map<std::string, float, std::less<>>{{"wave", 2}}));

    // An empty title comes back as Untitled; the title loses its outer blanks, and its typographic
    // arrows and quotes become plain ones.
    const std::pair<const char*, const char*> titles[] = {{"", "Untitled"},
                                                          {" spaced  out ", "spaced  out"},
                                                          {"a \xE2\x86\x92 \xE2\x80\x9C"
                                                           "b\xE2\x80\x9D",
                                                           "a -> \"b\""}};
    for (const auto& [title, after] : titles) EXPECT_EQ(roundTrip({title, {}, {}}).title, after) << title;

    // The order of modules and links is the text's: parts, then chains and groups.
    const ParsedPatch order{
        "",
        {node("fx", "fx.chorus@1"), node("b", "vca@1"), node("a", "vca@1"), node("out", "out@1")},
        {wire("b.out", "out.in"), wire("a.out", "b.in")}};
    const ParsedPatch reordered = roundTrip(order);
    EXPECT_EQ(reordered.nodes.at(0).name, "b");
    EXPECT_EQ(linkTexts(reordered), (std::vector<std::string>{"a.out>b.in", "b.out>out.in"}));

    // Unit-scaled values may come back a float step or two away: 8025.7212 Hz is written 8.025722 kHz.
    const float cutoff = 8025.72119f;
    const ParsedPatch scaled{"", {node("f", "filter.svf@1", {{"cutoff", cutoff}})}, {}};
    std::string text;
    const float after = roundTrip(scaled, &text).nodes.at(0).settings.at("cutoff");
    EXPECT_NE(text.find("cutoff: 8.025722 kHz"), std::string::npos) << text;
    EXPECT_LE(ulps(cutoff, after), 2);
}

// What the format can't carry is refused on reading, never turned into a different patch.
TEST(PatchTextRoundTrip, TextsTheReaderRefuses) {
    const std::pair<ParsedPatch, std::string> cases[] = {
        {{"", {node("a", "x.kind@1")}, {}}, "E 2 There's no module called Unknown\n"},
        {{"", {node("g", "group@1")}, {}}, "E 2 There's no module called ModuleOfYourOwn\n"},
        {{"", {node("1a", "vca@1")}, {}},
         "E 2 \"1a\" can't be a module's name: letters, digits and _ only\n"},
        {{"", {node("a", "vca@1"), node("a", "vca@1")}, {}}, "E 3 There's already a module called a\n"},
        {{"", {node("a", "vca@1", {{"level", 2}})}, {}}, "E 2 level goes from 0 to 1\n"},
        {{"", {node("a", "osc.basic@1", {{"wave", 9}})}, {}},
         "E 2 wave is one of Sine, Saw, Pulse, Triangle, Noise\n"},
        {{"", {node("a", "vca@1")}, {wire("a.out", "gone.in")}}, "E 4 There's no module called gone\n"},
    };
    for (const auto& [patch, refusal] : cases)
        EXPECT_EQ(patchFromText(patchToText(hostLineForm(patch))), refusal) << refusal;
}

} // namespace
