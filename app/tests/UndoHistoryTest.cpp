// The undo history's versions of a sound: a version made against another gives back exactly the sound
// it was made from and holds only what changed (one module, not the pictures, code and plug-in state
// beside it); the model's history grows with what each commit changed, and Undo and Redo after many
// commits put back exactly the sounds committed.
#include "ModelFixtures.h"
#include "app/model/PatchVersion.h"
#include "testsupport/AllocationTrap.h"
#include "testsupport/SyntheticSound.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vl::Patch;
using vl::PatchVersion;
using vltest::ModelTest;
using namespace vl::fixtures;

// A sound with every piece a version keeps: plain modules with settings in a chain of links, a named
// module, a code module, a hosted plug-in with card knobs and a state, a module of your own with
// members, inner links, a face and two pictures, macros and metadata. The code, the plug-in state
// and the larger picture hold `bulk` bytes each.
Patch undoRichSound(std::size_t bulk, int modules = 40) {
    // Starts from an empty sound and appends in a fixed order: the amplifiers, then "named",
    // "code", "plugin" and "mine". With the default 40 modules the node list has 44 entries and
    // the link list 40 (39 chain links plus "lm"). The edits reach by position up to nodes[35] and
    // links[20], so these sizes must cover them.
    Patch sound = patch({});
    sound.id = "rich";
    sound.name = "Rich";
    for (int i = 0; i < modules; ++i) {
        Patch::Node amplifier = node("amp" + std::to_string(i), "vca@1", i);
        amplifier.params["level"] = 0.5f;
        amplifier.params["bias"] = 0.125f;
        sound.nodes.push_back(std::move(amplifier));
        // Joins each amplifier's output to the next one's input, so amp0 has no incoming chain
        // link and the last amplifier no outgoing one.
        if (i > 0)
            sound.links.push_back(link("l" + std::to_string(i), "amp" + std::to_string(i - 1) + ".out",
                                       "amp" + std::to_string(i) + ".in"));
    }
    Patch::Node named = node("named", "osc.sine@1", modules);
    named.setName("Lead");
    sound.nodes.push_back(std::move(named));

    Patch::Node code = node("code", std::string(Patch::codeType), modules + 1);
    // One of the large pieces a version made against another should share rather than copy.
    code.setCode(std::string(bulk, 'c'));
    code.params["amount"] = 0.25f;
    sound.nodes.push_back(std::move(code));

    Patch::Plugin plugin;
    plugin.type = "aumu";
    plugin.subtype = "pian";
    plugin.manufacturer = "Vell";
    plugin.name = "Piano";
    plugin.maker = "Vellora";
    plugin.state = vl::Bytes(bulk, 7);
    Patch::Plugin::Knob tone;
    tone.param = "p1";
    tone.name = "Tone";
    tone.min = 0.0f;
    tone.max = 1.0f;
    tone.value = 0.5f;
    // The knob list is optional; here it holds one knob, which the knob edit later overwrites in
    // place.
    plugin.knobs = std::vector<Patch::Plugin::Knob>{tone};
    Patch::Node hosted = node("plugin", "au.instrument@1", modules + 2);
    hosted.setPlugin(std::move(plugin));
    sound.nodes.push_back(std::move(hosted));

    Patch::Node osc = node("osc", "osc.sine@1", 1);
    osc.params["detune"] = 0.0f;
    Patch::Node mine =
        group("mine", {input("in"), osc, output("out", 2)},
              {link("i1", "in.out", "osc.freq"), link("i2", "osc.out", "out.in")}, modules + 3);
    vl::PanelView knob;
    knob.id = "k";
    knob.kind = vl::PanelView::Kind::knob;
    knob.value = 0.5f;
    knob.image = "dial";
    vl::PanelImage dial;
    dial.id = "dial";
    dial.data = vl::Bytes(bulk, 3);
    dial.width = 64;
    dial.height = 64;
    vl::PanelImage small;
    small.id = "small";
    small.data = vl::Bytes(16, 5);
    // The face and both pictures are set through the group after it is built and before the module
    // moves into the sound.
    mine.editGroup()->panel = knob;
    mine.editGroup()->images = std::vector<vl::PanelImage>{dial, small};
    sound.nodes.push_back(std::move(mine));
    // Feeds the group from amp0, so the group sits in the top-level links as well as holding its
    // own inner links.
    sound.links.push_back(link("lm", "amp0.out", "mine.in"));

    Patch::Macro macro;
    macro.id = "m0";
    macro.name = "Macro 1";
    macro.value = 0.5f;
    // The macro aims at amp0's level over 0 to 1, the setting the first edit also writes.
    macro.targets = {{"amp0", "level", 0.0f, 1.0f}};
    sound.macros = {macro};
    sound.meta.author = "Me";
    sound.meta.tags = {"bass"};
    return sound;
}

// Looks modules up by id rather than by position, so "named", "code", "plugin" and "mine" are
// still found after edits that insert, remove or swap top-level modules; a missing id throws
// instead of handing back a stale reference.
Patch::Node& undoTopNode(Patch& sound, std::string_view id) {
    for (Patch::Node& node : sound.nodes)
        if (node.id == id) return node;
    throw std::logic_error("no such module in the test sound");
}

Patch::Group& undoGroupOf(Patch& sound) {
    return *undoTopNode(sound, "mine").editGroup();
}

// The hosted module's plug-in record, made anew when an earlier edit took it away.
Patch::Plugin& undoPluginOf(Patch& sound) {
    // The "no plug-in" edit empties this box; assigning a default record lets later plug-in edits
    // run whatever edits came before.
    vl::Boxed<Patch::Plugin>& plugin = undoTopNode(sound, "plugin").editPlugin();
    if (!plugin) plugin = Patch::Plugin{};
    return *plugin;
}

// Its first card knob and its state, made anew when taken away.
Patch::Plugin::Knob& undoKnobOf(Patch& sound) {
    Patch::Plugin& plugin = undoPluginOf(sound);
    // Covers both "no plug-in knobs" (reset) and "empty plug-in knobs" (an empty vector): either
    // way one default knob is made, so front() has an element.
    if (!plugin.knobs || plugin.knobs->empty()) plugin.knobs = std::vector<Patch::Plugin::Knob>(1);
    return plugin.knobs->front();
}

vl::Bytes& undoStateOf(Patch& sound) {
    Patch::Plugin& plugin = undoPluginOf(sound);
    // A state missing or under 16 bytes becomes 16 bytes of 1, so the state edit's at(5) is in
    // range; at() would throw on the empty state that "an empty plug-in state" leaves.
    if (!plugin.state || plugin.state->size() < 16) plugin.state = vl::Bytes(16, 1);
    return *plugin.state;
}

// The face and its first picture, made anew when taken away.
vl::PanelView& undoFaceOf(Patch& sound) {
    std::optional<vl::PanelView>& panel = undoGroupOf(sound).panel;
    // A face removed by "no face" comes back default-built before the knob value is written.
    if (!panel) panel.emplace();
    return *panel;
}

vl::PanelImage& undoPictureOf(Patch& sound) {
    auto& images = undoGroupOf(sound).images;
    // Restores one default picture after "no pictures", "an empty picture list" or removing the
    // last one.
    if (!images || images->empty()) images = std::vector<vl::PanelImage>(1);
    vl::PanelImage& picture = images->front();
    // Grows the picture to 16 bytes so the picture edit's at(9) is in range on a default picture,
    // which holds no bytes.
    if (picture.data.size() < 16) picture.data.resize(16);
    return picture;
}

// One change of the rich sound; `turn` makes every call change the value it writes.
struct UndoEdit {
    // Also the label the traces print and the key the chain test finds edits by.
    const char* name;
    // Changes the sound in place.
    std::function<void(Patch& sound, int turn)> apply;
};

float undoValue(int turn) {
    // Turn 1 gives 1/97 + 0.001 ≈ 0.0113, turn 96 ≈ 0.9907, and turn 97 wraps to 0.001, so
    // consecutive turns give different values and none is exactly 0.
    return float(turn % 97) / 97.0f + 0.001f;
}

const std::vector<UndoEdit>& undoEdits() {
    // Built once on first call and shared. The 39 entries are referred to by index elsewhere (0 is
    // the first module's level, 1 the bias in the second run, 20 the member's detune), so
    // reordering the list changes what those steps edit.
    static const std::vector<UndoEdit> edits = {
        {"a setting of the first module", [](Patch& s, int t) { s.nodes[0].params["level"] = undoValue(t); }},
        {"a setting of a module in the second run",
         [](Patch& s, int t) { s.nodes[35].params["bias"] = undoValue(t); }},
        {"a setting added",
         [](Patch& s, int t) { s.nodes[3].params["extra" + std::to_string(t % 3)] = 1.0f; }},
        {"a rack place", [](Patch& s, int t) { s.nodes[5].rack.order = 1000 + t; }},
        {"a module's id", [](Patch& s, int t) { s.nodes[7].id = "renamed" + std::to_string(t); }},
        {"a module's type", [](Patch& s, int t) { s.nodes[8].type = t % 2 ? "osc.saw@1" : "vca@1"; }},
        {"the display name",
         [](Patch& s, int t) { undoTopNode(s, "named").setName("Lead " + std::to_string(t)); }},
        {"an empty display name", [](Patch& s, int) { undoTopNode(s, "named").setName(std::string()); }},
        {"no display name", [](Patch& s, int) { undoTopNode(s, "named").setName(std::nullopt); }},
        {"the code module's setting",
         [](Patch& s, int t) { undoTopNode(s, "code").params["amount"] = undoValue(t); }},
        {"the code",
         [](Patch& s, int t) {
             // Appending the turn keeps each call's text different; once "no code" has emptied the
             // box, the text starts again as "back" and the turn.
             vl::Boxed<std::string>& code = undoTopNode(s, "code").editCode();
             if (code)
                 code->append(std::to_string(t));
             else
                 code = "back " + std::to_string(t);
         }},
        {"no code", [](Patch& s, int) { undoTopNode(s, "code").setCode(std::nullopt); }},
        {"a plug-in card knob", [](Patch& s, int t) { undoKnobOf(s).value = undoValue(t); }},
        {"the plug-in state", [](Patch& s, int t) { undoStateOf(s).at(5) = std::uint8_t(t); }},
        {"an empty plug-in state", [](Patch& s, int) { undoPluginOf(s).state = vl::Bytes(); }},
        {"no plug-in state", [](Patch& s, int) { undoPluginOf(s).state.reset(); }},
        {"empty plug-in knobs",
         [](Patch& s, int) { undoPluginOf(s).knobs = std::vector<Patch::Plugin::Knob>(); }},
        {"no plug-in knobs", [](Patch& s, int) { undoPluginOf(s).knobs.reset(); }},
        {"the plug-in's maker",
         [](Patch& s, int t) { undoPluginOf(s).maker = "Maker " + std::to_string(t); }},
        {"no plug-in", [](Patch& s, int) { undoTopNode(s, "plugin").setPlugin(std::nullopt); }},
        {"a member's setting",
         [](Patch& s, int t) { undoGroupOf(s).nodes[1].params["detune"] = undoValue(t); }},
        {"a member added",
         [](Patch& s, int t) {
             // The member's id carries the turn, so calls with different turns never add two
             // members with one id.
             undoGroupOf(s).nodes.push_back(node("extra" + std::to_string(t), "vca@1", 3));
         }},
        {"an inner link removed",
         [](Patch& s, int) {
             auto& links = undoGroupOf(s).links;
             // Does nothing once the group has no inner links left; it starts with two.
             if (!links.empty()) links.erase(links.begin());
         }},
        {"the face's knob", [](Patch& s, int t) { undoFaceOf(s).value = undoValue(t); }},
        {"no face", [](Patch& s, int) { undoGroupOf(s).panel.reset(); }},
        {"a picture's bytes", [](Patch& s, int t) { undoPictureOf(s).data.at(9) = std::uint8_t(t); }},
        {"the first picture removed",
         [](Patch& s, int) {
             auto& images = undoGroupOf(s).images;
             // Does nothing when the list is absent or already empty, as "no pictures" or "an
             // empty picture list" leave it.
             if (images && !images->empty()) images->erase(images->begin());
         }},
        {"an empty picture list",
         [](Patch& s, int) { undoGroupOf(s).images = std::vector<vl::PanelImage>(); }},
        {"no pictures", [](Patch& s, int) { undoGroupOf(s).images.reset(); }},
        {"a module added first",
         [](Patch& s, int t) {
             // Inserting at the front shifts every top-level module one place up, so the
             // positional edits that follow hit different modules than before.
             s.nodes.insert(s.nodes.begin(), node("first" + std::to_string(t), "vca@1", -t));
         }},
        {"a module removed from the front", [](Patch& s, int) { s.nodes.erase(s.nodes.begin() + 1); }},
        {"two modules swapped", [](Patch& s, int) { std::swap(s.nodes[2], s.nodes[33]); }},
        {"a link added",
         [](Patch& s, int t) {
             s.links.push_back(link("new" + std::to_string(t), "amp1.out", "amp9.gain"));
         }},
        {"a link removed from the front", [](Patch& s, int) { s.links.erase(s.links.begin()); }},
        {"a link's end", [](Patch& s, int t) { s.links[20].to.port = t % 2 ? "gain" : "in"; }},
        {"a macro's value", [](Patch& s, int t) { s.macros[0].value = undoValue(t); }},
        {"a tag", [](Patch& s, int t) { s.meta.tags.push_back("tag" + std::to_string(t)); }},
        {"the file version", [](Patch& s, int t) { s.schemaVersion = 1 + t % 3; }},
        {"the sound's id and name",
         [](Patch& s, int t) {
             s.id = "other" + std::to_string(t);
             s.name = "Other " + std::to_string(t);
         }},
    };
    return edits;
}

// The sound comes by value: the caller's sound stays as it was and the edited copy is returned.
Patch undoEdited(Patch sound, const UndoEdit& edit, int turn) {
    edit.apply(sound, turn);
    return sound;
}

// ---- Versions ---------------------------------------------------------------------------------------

TEST(PatchVersions, AVersionMadeAgainstAnyOtherGivesBackExactlyItsSound) {
    // A small bulk, since this test checks exactness over every pair, not size.
    const Patch rich = undoRichSound(64);
    std::vector<Patch> sounds = {rich};
    // Forty sounds: the rich one first, then one per edit, each applied once with turn 1 to its
    // own copy of the rich sound.
    for (const UndoEdit& edit : undoEdits()) sounds.push_back(undoEdited(rich, edit, 1));
    std::vector<std::shared_ptr<const PatchVersion>> alone;
    for (const Patch& sound : sounds) {
        // With no base a version must already give back its sound; these baseless versions serve
        // as the bases below.
        alone.push_back(PatchVersion::make(sound));
        ASSERT_EQ(alone.back()->patch(), sound);
    }
    // Every ordered pair, a sound against its own version included: 40 × 40 = 1600 pairs.
    for (std::size_t from = 0; from < sounds.size(); ++from) {
        for (std::size_t to = 0; to < sounds.size(); ++to) {
            SCOPED_TRACE(testing::Message()
                         << "from " << (from == 0 ? "the sound" : undoEdits()[from - 1].name) << " to "
                         << (to == 0 ? "the sound" : undoEdits()[to - 1].name));
            const auto made = PatchVersion::make(sounds[to], alone[from]);
            EXPECT_EQ(made->patch(), sounds[to]);
            // The reverse version is made against the one just made, so versions stacked two deep
            // must also come back exact.
            EXPECT_EQ(PatchVersion::make(sounds[from], made)->patch(), sounds[from]) << "and back again";
            // Making versions against a base must leave that base giving back its own sound.
            EXPECT_EQ(alone[from]->patch(), sounds[from]) << "the base unchanged";
        }
    }
}

TEST(PatchVersions, AVersionOfAnEqualSoundIsItsBaseAndARenamedOneSharesAllButTheName) {
    const Patch rich = undoRichSound(64);
    const auto version = PatchVersion::make(rich);
    // A separate copy, equal only in value, must give back the very same version object; the
    // shared pointers are compared, not the sounds.
    EXPECT_EQ(PatchVersion::make(Patch(rich), version), version);
    // Renaming makes a new version; the check after it shows the old one keeps the old name.
    const auto renamed = version->renamed("Another");
    Patch expected = rich;
    expected.name = "Another";
    EXPECT_EQ(renamed->patch(), expected);
    EXPECT_EQ(version->patch(), rich);
}

// What a chain of versions, each made against the one before with one change, holds per version: a
// few pointers and the module that changed, while one whole copy of the sound holds its pictures, code
// and plug-in state.
TEST(PatchVersions, EachVersionOfAChainHoldsWhatChangedNotTheSound) {
    // Three pieces of 256 KiB (code, plug-in state, dial picture) make one copy exceed 768 KiB, as
    // the assertion below requires.
    constexpr std::size_t bulk = 256 * 1024;
    constexpr int versions = 100;
    const std::vector<std::string> cases = {"a setting of the first module",
                                            "a setting of a module in the second run",
                                            "the code module's setting",
                                            "a plug-in card knob",
                                            "a member's setting",
                                            "the face's knob",
                                            "a link's end",
                                            "a macro's value"};
    // Built once and edited in place through all the cases, so each case's chain starts from where
    // the previous case left the sound.
    Patch sound = undoRichSound(bulk, 200);
    std::int64_t whole = 0;
    {
        vltest::AllocationTrap trap;
        // The copy stays alive until the trap's count is read, so `whole` is what copying the
        // sound takes.
        auto copy = std::make_unique<Patch>(sound);
        whole = trap.heldBytes();
    }
    // Without the large pieces in a copy, the per-version limit would prove nothing.
    ASSERT_GT(whole, std::int64_t(3 * bulk));
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        const auto edit =
            std::ranges::find_if(undoEdits(), [&](const UndoEdit& listed) { return listed.name == name; });
        ASSERT_NE(edit, undoEdits().end());
        std::vector<std::shared_ptr<const PatchVersion>> chain;
        // Reserved before the trap, so the chain's own buffer does not grow inside the measured
        // block.
        chain.reserve(versions + 1);
        // Made outside the trap: this first version's copy of the sound is not counted.
        chain.push_back(PatchVersion::make(sound));
        std::int64_t held = 0;
        {
            vltest::AllocationTrap trap;
            for (int turn = 1; turn <= versions; ++turn) {
                edit->apply(sound, turn);
                // Each version is made against the one before, so the whole chain can share what
                // never changed.
                chain.push_back(PatchVersion::make(sound, chain.back()));
            }
            held = trap.heldBytes();
        }
        // Under 4 KiB per version on average means under 409,600 bytes for all 100, against more
        // than 768 KiB for one copy.
        EXPECT_LT(held / versions, 4 * 1024) << "bytes a version holds; a whole sound holds " << whole;
        // The last version must still give back the edited sound exactly.
        EXPECT_EQ(chain.back()->patch(), sound);
    }
}

// ---- The model's history ----------------------------------------------------------------------------

using UndoHistory = ModelTest;

// A chain of 200 amplifiers, each at its own level: some 35 KiB a copy.
Patch undoBigSound() {
    Patch sound = vl::testsupport::amplifierChain(200);
    sound.id = "big";
    sound.name = "Big";
    for (Patch::Node& node : sound.nodes)
        if (node.type == "vca@1") node.params["level"] = 0.5f;
    return sound;
}

TEST_F(UndoHistory, EditsOfOneSettingOfABigSoundGrowTheHistoryByWhatChangedNotByTheSound) {
    // Each way of editing one setting: a commit, and a request around a commit.
    const std::vector<std::pair<const char*, bool>> ways = {{"a commit", false}, {"a request", true}};
    // Both ways share one body; `request` tells editLevel whether to wrap the commit in a request.
    for (const auto& [way, request] : ways) {
        SCOPED_TRACE(way);
        vl::SynthModel& model = makeModel();
        // Gives the history its first entry before anything is measured.
        model.commit(undoBigSound(), "Start");
        std::int64_t whole = 0;
        {
            vltest::AllocationTrap trap;
            auto copy = std::make_unique<Patch>(model.patch());
            whole = trap.heldBytes();
        }
        // More than 24 KiB, so the 4 KiB per edit limit is well below one copy.
        ASSERT_GT(whole, 6 * 4 * 1024);
        const auto editLevel = [&](int turn) {
            Patch edited = model.patch();
            // undoValue makes each turn's value differ from the turn before, so every commit is a
            // real change.
            edited.setParam("a7", "level", undoValue(turn));
            if (request) model.beginRequest("Change level");
            model.commit(std::move(edited), "Change level");
            if (request) model.endRequest();
            renderSelectedPart(); // the engine takes the sound and hands back the one before
        };
        // The first edits make the first whole version and let the engine's rings fill.
        for (int turn = 1; turn <= 20; ++turn) editLevel(turn);
        // Counted after the warm-up, so the check below asks for exactly one step per measured
        // edit.
        const int steps = model.undoManager().undoCount();
        constexpr int edits = 200;
        std::int64_t held = 0;
        {
            vltest::AllocationTrap trap;
            // Turns 21 to 220: 200 edits, continuing the turn numbers so the values keep changing.
            for (int turn = 21; turn < 21 + edits; ++turn) editLevel(turn);
            held = trap.heldBytes();
        }
        // Each edit adds one undo step, whether committed alone or wrapped in a request.
        EXPECT_EQ(model.undoManager().undoCount(), steps + edits);
        EXPECT_LT(held / edits, 4 * 1024) << "bytes an edit adds; a whole sound holds " << whole;
    }
}

TEST_F(UndoHistory, UndoAndRedoAfterManyCommitsAndARequestPutBackExactlyTheSoundsCommitted) {
    vl::SynthModel& model = makeModel();
    model.commit(undoRichSound(4096), "Start"); // the engine refuses it: it is no sound to open
    // Entry k is the sound after the k-th history step; entry 0 is the starting sound.
    std::vector<Patch> committed = {model.patch()};
    int turn = 0;
    // Skips an edit that leaves the sound equal, such as "no pictures" when the pictures are
    // already gone, so every commit made is a real change; the turn still advances.
    const auto commitEdit = [&](const UndoEdit& edit) {
        Patch edited = undoEdited(model.patch(), edit, ++turn);
        if (edited == model.patch()) return false;
        model.commit(std::move(edited), edit.name);
        return true;
    };
    for (int round = 0; round < 2; ++round) {
        // (e * 7 + round) % 39 visits every index once a round because 7 and 39 share no factor:
        // in round 0, e = 0, 1 and 6 give 0, 7 and 3 (42 mod 39).
        for (std::size_t e = 0; e < undoEdits().size(); ++e) {
            // Every edit once a round, in a shuffled order.
            if (commitEdit(undoEdits()[(e * 7 + std::size_t(round)) % undoEdits().size()]))
                committed.push_back(model.patch());
        }
        // Two commits inside one request are recorded as one entry; the count check below relies
        // on them making a single undo step.
        model.beginRequest("Several at once");
        commitEdit(undoEdits()[0]);
        commitEdit(undoEdits()[20]);
        model.endRequest();
        committed.push_back(model.patch());
    }
    // One undo step per recorded entry, the starting commit included.
    ASSERT_EQ(model.undoManager().undoCount(), int(committed.size()));

    // Walks back from the last entry to entry 1, undoing into each earlier sound.
    for (std::size_t back = committed.size() - 1; back > 0; --back) {
        model.undo();
        ASSERT_EQ(model.patch(), committed[back - 1]) << "undo to version " << back - 1;
    }
    EXPECT_EQ(model.undoManager().undoCount(), 1) << "the start";
    // Then forward again through every later entry.
    for (std::size_t forth = 1; forth < committed.size(); ++forth) {
        model.redo();
        ASSERT_EQ(model.patch(), committed[forth]) << "redo to version " << forth;
    }
    EXPECT_FALSE(model.undoManager().canRedo());

    // Half way back, a new commit: the redo steps go, and undo still walks back exactly.
    const std::size_t middle = committed.size() / 2;
    // Undoes from the end down to the middle entry.
    for (std::size_t back = committed.size() - 1; back > middle; --back) model.undo();
    ASSERT_EQ(model.patch(), committed[middle]);
    // Must change the sound, or no commit would be made and the redo steps would stay.
    ASSERT_TRUE(commitEdit(undoEdits()[1]));
    EXPECT_FALSE(model.undoManager().canRedo());
    // Undoing the new commit gives the middle sound, and one more undo reaches the entry before
    // it, as though the undone steps had never been.
    model.undo();
    EXPECT_EQ(model.patch(), committed[middle]);
    model.undo();
    EXPECT_EQ(model.patch(), committed[middle - 1]);
}

} // namespace
