// The code form of the open sound: an edited patch text applied as one undo step that keeps the
// identity of everything it did not touch, the one-line report of a text that cannot be applied, and
// the functions that find the module a line defines.
#include "ModelFixtures.h"
#include "SynthEngine/patchtext/Vlpl.h"
#include "app/model/CodeForm.h"

#include <QString>
#include <algorithm>

namespace {

using vl::Patch;
using vl::PatchOperationError;
using vltest::ModelTest;
using vltest::sound;
namespace Vlpl = vl::Vlpl;

// The text with its first occurrence of `from` replaced (the test fails when there is none).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "no \"" << from << "\" in\n" << text;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

const Patch::Node& nodeOf(const Patch& patch, std::string_view id) {
    static const Patch::Node none;
    const auto found =
        std::find_if(patch.nodes.begin(), patch.nodes.end(), [&](const Patch::Node& n) { return n.id == id; });
    EXPECT_NE(found, patch.nodes.end()) << id;
    return found == patch.nodes.end() ? none : *found;
}

// A sound of the user's own whose modules carry what the text leaves behind: display names and a
// macro on a setting.
Patch dressedSound() {
    Patch patch = sound("mine", "Mine");
    for (Patch::Node& node : patch.nodes) {
        if (node.id == "sine") node.setName("Tone");
        if (node.id == "env") node.setName("Shape");
    }
    Patch::Macro macro;
    macro.id = "m1";
    macro.name = "Attack";
    macro.targets.push_back({"env", "decay", 0.0f, 1.0f});
    patch.macros.push_back(macro);
    return patch;
}

using Code = ModelTest;

TEST_F(Code, TheOpenSoundsOwnTextKeepsEveryModuleAndWire) {
    vl::SynthModel& model = makeModel(dressedSound());
    const Patch before = model.patch();
    model.applyCode(Vlpl::text(before), "Edit code");

    const Patch& after = model.patch();
    EXPECT_EQ(after.id, "mine");
    EXPECT_EQ(after.name, "Mine");
    EXPECT_EQ(after.macros, before.macros);
    ASSERT_EQ(after.nodes.size(), before.nodes.size());
    // The text does not carry the track's notes; the commit wires them in again before the rest.
    ASSERT_EQ(after.nodes[0].type, "notes.in@1");
    for (std::size_t i = 0; i < after.nodes.size(); ++i) {
        const Patch::Node& node = after.nodes[i];
        Patch::Node old = nodeOf(before, node.id);
        EXPECT_EQ(node.rack.order, std::int64_t(i) - 1) << node.id;
        old.rack = node.rack;
        old.params = node.params;
        EXPECT_EQ(node, old) << node.id;
    }
    auto idsAndEnds = [](const Patch& patch) {
        std::vector<std::string> out;
        for (const Patch::Link& l : patch.links)
            out.push_back(l.id + " " + l.from.node + "." + l.from.port + ">" + l.to.node + "." + l.to.port);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(idsAndEnds(after), idsAndEnds(before));
}

TEST_F(Code, AChangedSettingIsOneUndoStepThatKeepsTheModule) {
    vl::SynthModel& model = makeModel(dressedSound());
    const Patch before = model.patch();
    const std::string text = Vlpl::text(before);
    model.applyCode(replaced(text, "decay: 0 ms", "decay: 250 ms"), "Edit code");

    EXPECT_EQ(model.patch().paramValue("env", "decay"), std::optional<float>(0.25f));
    EXPECT_EQ(nodeOf(model.patch(), "env").name(), std::optional<std::string>("Shape"));
    EXPECT_EQ(model.patch().macros, before.macros);
    ASSERT_TRUE(model.undoManager().canUndo());
    EXPECT_EQ(model.undoManager().undoActionName(), QString("Edit code"));
    model.undo();
    EXPECT_EQ(model.patch(), before);
}

TEST_F(Code, ARenamedOrRetypedModuleIsANewOne) {
    vl::SynthModel& model = makeModel(dressedSound());
    const Patch before = model.patch();
    const std::string text = Vlpl::text(before);

    // Renamed: no display name any more, and the wires at it take the reader's ids.
    std::string renamed = text;
    for (std::size_t at; (at = renamed.find("sine")) != std::string::npos;) renamed.replace(at, 4, "tone");
    model.applyCode(renamed, "Edit code");
    EXPECT_EQ(nodeOf(model.patch(), "tone").name(), std::nullopt);
    EXPECT_EQ(nodeOf(model.patch(), "tone").type, "osc.sine@1");
    EXPECT_EQ(std::count_if(model.patch().nodes.begin(), model.patch().nodes.end(),
                            [](const Patch::Node& n) { return n.id == "sine"; }),
              0);

    // Retyped under the same name: new as well.
    model.undo();
    model.applyCode(replaced(text, "= Sine(", "= Phasor("), "Edit code");
    EXPECT_EQ(nodeOf(model.patch(), "sine").name(), std::nullopt);
    EXPECT_NE(nodeOf(model.patch(), "sine").type, "osc.sine@1");
    // The untouched envelope is still the user's.
    EXPECT_EQ(nodeOf(model.patch(), "env").name(), std::optional<std::string>("Shape"));
}

TEST_F(Code, ADroppedModuleTakesItsMacroTargetsWithIt) {
    vl::SynthModel& model = makeModel(dressedSound());
    std::string text = Vlpl::text(model.patch());
    // Every line naming env goes.
    std::string kept;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find("env") == std::string::npos) kept += line + "\n";
        start = end + 1;
    }
    model.applyCode(kept, "Edit code");
    EXPECT_EQ(std::count_if(model.patch().nodes.begin(), model.patch().nodes.end(),
                            [](const Patch::Node& n) { return n.id == "env"; }),
              0);
    ASSERT_EQ(model.patch().macros.size(), 1u);
    EXPECT_TRUE(model.patch().macros[0].targets.empty());
}

TEST_F(Code, ARefusedTextChangesNothing) {
    vl::SynthModel& model = makeModel(dressedSound());
    const Patch before = model.patch();
    const int version = model.undoVersion();
    const std::string text = Vlpl::text(before);

    try {
        model.applyCode(text + "x = Sine() y\n", "Edit code");
        ADD_FAILURE() << "an unreadable text was applied";
    } catch (const Vlpl::Problem& problem) {
        EXPECT_EQ(problem.message, "Nothing goes after the )");
        EXPECT_EQ(vl::CodeProblem::from(problem, text + "x = Sine() y\n").text(),
                  "Line " + std::to_string(problem.line) + " \u00B7 x = Sine() y: Nothing goes after the )");
    }
    // Without an output the check refuses the sound.
    std::string silent;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find("out") == std::string::npos || line.starts_with("#")) silent += line + "\n";
        start = end + 1;
    }
    EXPECT_THROW(model.applyCode(silent, "Edit code"), PatchOperationError);
    EXPECT_EQ(model.patch(), before);
    EXPECT_EQ(model.undoVersion(), version);
}

TEST_F(Code, DuplicateLinkIdsAfterMergingAreNumberedFromTheLinkCountOn) {
    // Renaming vca makes its wires new: they take the reader's ids, and the open sound's kept wires
    // hold two of those ids already (and the first number after the link count).
    const std::string text = Vlpl::text(sound("mine", "Mine"));
    std::string renamed = text;
    for (std::size_t at; (at = renamed.find("vca")) != std::string::npos;) renamed.replace(at, 3, "amp");
    const Patch read = Vlpl::parse(renamed, "mine");
    std::vector<std::string> newIds;
    for (const Patch::Link& link : read.links)
        if (link.from.node == "amp" || link.to.node == "amp") newIds.emplace_back(link.id);
    ASSERT_GE(newIds.size(), 2u);
    const std::string next = "l" + std::to_string(read.links.size() + 1);

    Patch open = sound("mine", "Mine");
    for (Patch::Link& link : open.links) {
        link.id = "w" + std::to_string(&link - open.links.data());
        if (link.from.node == "voice" && link.to.node == "phasor") link.id = newIds[0];
        if (link.from.node == "phasor" && link.to.node == "sine") link.id = newIds[1];
        if (link.from.node == "voice" && link.to.node == "env") link.id = next;
    }
    vl::SynthModel& model = makeModel(open);
    model.applyCode(renamed, "Edit code");

    const auto idOf = [&](const std::string& from, const std::string& to) {
        for (const Patch::Link& link : model.patch().links)
            if (link.from.node == from && link.to.node == to) return link.id.str();
        return std::string();
    };
    EXPECT_EQ(idOf("voice", "phasor"), newIds[0]);
    EXPECT_EQ(idOf("phasor", "sine"), newIds[1]);
    // Each wire whose id was passed already counts on from the link count to a free id: the two new
    // wires at amp and then the kept wire that held the first of those numbers.
    std::vector<std::string> ids;
    for (const Patch::Link& link : model.patch().links) ids.emplace_back(link.id);
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << testing::PrintToString(ids);
    EXPECT_NE(std::find(ids.begin(), ids.end(), next), ids.end()) << testing::PrintToString(ids);
    const std::string afterNext = "l" + std::to_string(read.links.size() + 2);
    const std::string third = "l" + std::to_string(read.links.size() + 3);
    EXPECT_NE(std::find(ids.begin(), ids.end(), afterNext), ids.end()) << testing::PrintToString(ids);
    EXPECT_NE(std::find(ids.begin(), ids.end(), third), ids.end()) << testing::PrintToString(ids);
}

// A module written in the module language pasted or typed into the sound's text: the pane says
// plainly that sounds cannot play it, on that module's first line, and the sound stays as it was.
TEST_F(Code, AModuleInTheModuleLanguageIsSaidToBeUnplayable) {
    vl::SynthModel& model = makeModel(dressedSound());
    const Patch before = model.patch();
    const std::string sound = Vlpl::text(before);
    const std::string phasor = "module Phasor\n  in freq: 440 Hz\n  out y\n  y = phase'\n  phase = wrap(phase' + freq / rate)\nend\n";
    const std::int64_t soundLines = std::int64_t(std::count(sound.begin(), sound.end(), '\n'));
    struct Case {
        const char* what;
        std::string text;
        std::int64_t line;
    };
    for (const Case& c : std::vector<Case>{{"alone", phasor, 1},
                                           {"after the sound", sound + phasor, soundLines + 1},
                                           {"with a comment first", "# mine\n" + phasor, 2}}) {
        try {
            model.applyCode(c.text, "Edit code");
            ADD_FAILURE() << c.what << ": a module of the module language was read as a sound";
        } catch (const Vlpl::Problem& problem) {
            EXPECT_EQ(vl::CodeProblem::from(problem, c.text),
                      (vl::CodeProblem{c.line, "module Phasor", std::string(vl::moduleLanguageMessage)}))
                << c.what;
        }
    }
    EXPECT_EQ(model.patch(), before);
    EXPECT_EQ(std::string(vl::moduleLanguageMessage),
              "Sounds can't play modules written in the module language. To make a module of your own, select "
              "modules in the flow graph and choose Edit \u25B8 Make Module\u2026");
    // A sound's own module called "module" is no module of the module language.
    const std::string named = "module = Sine()\nmodule_2 = Sine() x\n";
    EXPECT_EQ(vl::CodeProblem::from(Vlpl::Problem(2, "Nothing goes after it"), named).message, "Nothing goes after it");
}

TEST(CodeProblem, ReportsTheLineItsTextAndTheMessage) {
    const std::string text = "a = Sine()\n\n  \tb = Sine() x \t\n";
    struct Case {
        std::int64_t line;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {0, "Nothing goes after the )"},
             {-2, "Nothing goes after the )"},
             {3, "Line 3 \u00B7 b = Sine() x: Nothing goes after the )"},
             {2, "Line 2: Nothing goes after the )"},
             {4, "Line 4: Nothing goes after the )"}, // the empty stretch after the last line break
             {5, "Line 5: Nothing goes after the )"}, // past the end
         }) {
        const vl::CodeProblem problem = vl::CodeProblem::from(Vlpl::Problem(c.line, "Nothing goes after the )"), text);
        EXPECT_EQ(problem.text(), c.expected) << c.line;
    }
    EXPECT_EQ(vl::CodeProblem::from(Vlpl::Problem(3, "m"), text),
              (vl::CodeProblem{3, "b = Sine() x", "m"}));
    EXPECT_EQ(vl::CodeProblem::from(PatchOperationError("Node out has no input.", "Nothing reaches the speaker."), text)
                  .text(),
              "Nothing reaches the speaker.");
    EXPECT_EQ(vl::CodeProblem::from(PatchOperationError("Node out has no input."), text).text(),
              "Node out has no input.");
    EXPECT_EQ(vl::CodeProblem::from(std::runtime_error("disk full"), text).text(), "disk full");
}

TEST(CodeLines, DefinedModuleNameTakesANameAssignedACallOfACapitalisedType) {
    struct Case {
        const char* line;
        std::optional<QString> name;
    };
    for (const Case& c : std::vector<Case>{
             {"osc = Oscillator(shape: 2)", QString("osc")},
             {"   osc=Oscillator()", QString("osc")},
             {"_1 = Sine()", QString("_1")},
             {"2x = Sine()", QString("2x")},
             {"\u00E9t\u00E9 \t= \u00C9cho()", QString::fromUtf8("\u00E9t\u00E9")},
             {"\tosc = Sine()", QString("osc")}, // a tab is trimmed from the name, not skipped
             {"osc = sine()", std::nullopt},
             {"my osc = Sine()", std::nullopt},
             {"  # osc = Sine()", std::nullopt},
             {"osc -> out", std::nullopt},
             {"level = 2", std::nullopt},
             {"osc = ", std::nullopt},
             {" = Sine()", std::nullopt},
             {"o-c = Sine()", std::nullopt},
         }) {
        EXPECT_EQ(vl::definedModuleName(QString::fromUtf8(c.line)), c.name) << c.line;
    }
}

TEST(CodeLines, FindTheModuleAtAPositionAndTheLineDefiningAModule) {
    const QString text = "# Sound\nosc = Sine()\nosc -> out\nenv = Envelope()";
    EXPECT_EQ(vl::moduleNameAt(0, text), std::nullopt);
    EXPECT_EQ(vl::moduleNameAt(8, text), QString("osc"));  // the start of the line
    EXPECT_EQ(vl::moduleNameAt(20, text), QString("osc")); // just before its line break
    EXPECT_EQ(vl::moduleNameAt(21, text), std::nullopt);
    EXPECT_EQ(vl::moduleNameAt(text.size(), text), QString("env"));
    EXPECT_EQ(vl::moduleNameAt(10'000, text), QString("env"));

    EXPECT_EQ(vl::lineDefining("osc", text), (vl::TextRange{8, 12}));
    EXPECT_EQ(vl::lineDefining("env", text), (vl::TextRange{32, 16}));
    EXPECT_EQ(vl::lineDefining("out", text), std::nullopt);
    EXPECT_EQ(vl::lineDefining("osc", ""), std::nullopt);
    EXPECT_EQ(vl::lineDefining("osc", "osc = Sine()\nosc = Saw()\n"), (vl::TextRange{0, 12}));
}

} // namespace
