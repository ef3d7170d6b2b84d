// The plug-in screens without a window, over the editing model with the packaged LV2 plug-ins: the
// card's status lines, actions and knob rows, the Track notes card, the plug-in picker's titles,
// lists, choices and refusals, the knob picker's parameters, checks and search, and the panel's
// size and what closing it records.
#include "PluginScreenFixtures.h"
#include "app/pluginviews/PluginScreens.h"

#include <QTemporaryDir>

namespace {

using vl::Patch;
using vl::PluginCardStatus;
using vl::PluginHost;
using vl::PluginPickerRequest;
using vltest::PluginScreenTest;
using vltest::plainKnob;
using vltest::recordOf;
using vltest::withEPiano;
using vltest::withPlugin;
using Status = PluginHost::Status;

// ---- The card ------------------------------------------------------------------------------------

TEST(PluginCardText, TheLatencyIsInMillisecondsWithADecimalBelowOne) {
    // Below one millisecond the text keeps one decimal, and from one millisecond on it is rounded
    // to whole milliseconds. For example, 0.00099 s is 0.99 ms and reads 1.0, 0.0123 s is 12.3 ms
    // and reads 12, and 0.0125 s is 12.5 ms and reads 13, so a half goes up.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0004, "· 0.4 ms latency, made up for"},
        {0.0005, "· 0.5 ms latency, made up for"},
        {0.00099, "· 1.0 ms latency, made up for"},
        {0.001, "· 1 ms latency, made up for"},
        {0.0123, "· 12 ms latency, made up for"},
        {0.0125, "· 13 ms latency, made up for"},
        {0.25, "· 250 ms latency, made up for"},
    };
    // The seconds go into the failure message, so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(vl::pluginLatencyText(c.seconds), c.text) << c.seconds;
}

TEST(PluginCardText, EveryStatusHasItsLineForInstrumentsAndEffects) {
    // The node gets an empty plugin record and then a name and a maker, so the status lines have
    // words of their own to quote.
    Patch::Node instrument;
    instrument.id = "piano";
    instrument.type = "au.instrument@1";
    instrument.setPlugin(Patch::Plugin{});
    instrument.editPlugin()->name = "Keys";
    instrument.editPlugin()->maker = "Acme";
    // The effect is a copy of the instrument that keeps the maker Acme and changes only id, type
    // and name, so each pair of cases differs only by the kind of module.
    Patch::Node effect = instrument;
    effect.id = "echo";
    effect.type = "au.effect@1";
    effect.editPlugin()->name = "Echo";
    using Kind = PluginCardStatus::Kind;
    // Each expected line holds the kind, the main text, the latency text, the explanation, two
    // flags and an identifier. No status reads like ready, and the latency text and its identifier
    // come only with a nonzero latency. The missing and crashed explanations follow the node's
    // type, instrument or effect, and a failure quotes its own description after the colon with no
    // identifier.
    const struct {
        const Patch::Node* node;
        std::optional<Status> status;
        double latency;
        PluginCardStatus line;
    } cases[] = {
        {&instrument, Status::loading(), 0, {Kind::loading, "Opening Keys…", {}, "", false, false, ""}},
        {&instrument, Status::ready(), 0, {Kind::ready, "by Acme", {}, "", false, false, ""}},
        {&instrument, std::nullopt, 0, {Kind::ready, "by Acme", {}, "", false, false, ""}},
        {&instrument, Status::ready(), 0.0125,
         {Kind::ready, "by Acme", "· 13 ms latency, made up for", "", false, false, "pluginLatency.piano"}},
        {&instrument, Status::missing(), 0,
         {Kind::missing, "Not installed: Keys by Acme", {},
          "This module is silent; the rest of the sound plays. Install the plugin to hear it.", true, false,
          "pluginMissing.piano"}},
        {&effect, Status::missing(), 0,
         {Kind::missing, "Not installed: Echo by Acme", {},
          "The sound passes through it unchanged. Install the plugin to hear it.", true, false, "pluginMissing.echo"}},
        {&instrument, Status::crashed(), 0,
         {Kind::crashed, "Keys stopped working.", {}, "It is silent for now. Reload to start it again, as it was.",
          true, true, "pluginCrashed.piano"}},
        {&effect, Status::crashed(), 0,
         {Kind::crashed, "Echo stopped working.", {},
          "The sound passes through it for now. Reload to start it again, as it was.", true, true,
          "pluginCrashed.echo"}},
        {&effect, Status::failed("it broke"), 0, {Kind::failed, "Echo didn't open: it broke", {}, "", true, true, ""}},
    };
    for (const auto& c : cases) {
        // Cases without a status are labelled none in the failure message, as there is no
        // description to print.
        const std::string status = c.status ? c.status->description() : "none";
        EXPECT_EQ(vl::pluginCardStatus(*c.node, c.status, c.latency), c.line) << c.node->id << " " << status;
    }
}

TEST_F(PluginScreenTest, AModuleWithoutAComponentOffersOnlyTheChoice) {
    // The node gets no plug-in record, so the fixture skips the knobs and the card has nothing to
    // show or knob.
    openSound(withPlugin(std::nullopt));
    const vl::PluginCard card = vl::pluginCard(model(), "plugin");
    EXPECT_EQ(card.identifier, "pluginCard.plugin");
    EXPECT_FALSE(card.chosen);
    EXPECT_EQ(card.status, std::nullopt);
    EXPECT_TRUE(card.knobs.empty());
    EXPECT_FALSE(card.showEnabled);
}

TEST_F(PluginScreenTest, ShowAndKnobOpenOnlyWhenThePluginIsReady) {
    // makeModel does not wait, so the card is read while ePiano is still loading.
    makeModel(withEPiano());
    vl::PluginCard card = vl::pluginCard(model(), "plugin");
    ASSERT_TRUE(card.status);
    EXPECT_EQ(card.status->text, "Opening MDA ePiano…") << "right after the sound opened";
    EXPECT_FALSE(card.showEnabled);
    EXPECT_FALSE(card.knobEnabled);

    // Once every status has left loading, the card reads ready and both actions open.
    waitForPlugins();
    card = vl::pluginCard(model(), "plugin");
    EXPECT_EQ(card.status->kind, PluginCardStatus::Kind::ready);
    EXPECT_EQ(card.status->text, "by " + recordOf(vltest::ePianoURI).maker);
    EXPECT_TRUE(card.showEnabled);
    EXPECT_TRUE(card.knobEnabled);

    // Another part has no status for the node yet: the ready line, both closed.
    host().selectPart(1);
    // Statuses are held per part, so part 1 has none for this node. A missing status reads as
    // ready, as in the cases above, yet neither action opens there.
    card = vl::pluginCard(model(), "plugin");
    EXPECT_EQ(card.status->kind, PluginCardStatus::Kind::ready);
    EXPECT_FALSE(card.showEnabled);
    EXPECT_FALSE(card.knobEnabled);
    // Back to part 0, where ePiano is loaded, before the next sound is opened.
    host().selectPart(0);

    // A component no machine has.
    Patch::Plugin gone = recordOf(vltest::ePianoURI);
    // Only the subtype and the name change, so the record keeps ePiano's maker and the missing
    // line quotes Gone with that maker.
    gone.subtype = "0x00000001";
    gone.name = "Gone";
    // openSound replaces the model and waits, here until the node settles as missing.
    openSound(withPlugin(gone));
    card = vl::pluginCard(model(), "plugin");
    EXPECT_EQ(card.status->text, "Not installed: Gone by " + gone.maker);
    EXPECT_FALSE(card.showEnabled);
    EXPECT_FALSE(card.knobEnabled);
}

TEST_F(PluginScreenTest, KnobsStandInRowsOfFourAndTheCardTakesSixteen) {
    // Makes count knobs at addresses from 100 upwards, each titled K and its address, so the first
    // knob is always K100 at p100.
    const auto knobs = [](std::uint64_t count) {
        std::vector<Patch::Plugin::Knob> made;
        for (std::uint64_t address = 100; address < 100 + count; ++address)
            made.push_back(plainKnob(address, "K" + std::to_string(address)));
        return made;
    };
    using Grid = vl::KnobGrid;
    // An empty cell in a row that is not full.
    const std::optional<std::size_t> none;
    // Knobs fill rows of four from left to right, and the last row is padded with empty cells. For
    // example, 5 knobs give a full row and then one knob beside three empty cells. At 16 the card
    // is full and its knob action closes; no knobs give no rows.
    const struct {
        std::uint64_t count;
        Grid rows;
        bool knobEnabled;
    } cases[] = {
        {0, {}, true},
        {4, {{0, 1, 2, 3}}, true},
        {5, {{0, 1, 2, 3}, {4, none, none, none}}, true},
        {15, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, none}}, true},
        {16, {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}, false},
    };
    for (const auto& c : cases) {
        // Each case opens a fresh sound, so knobs never add up across cases.
        openSound(withEPiano(knobs(c.count)));
        const vl::PluginCard card = vl::pluginCard(model(), "plugin");
        EXPECT_EQ(card.rows, c.rows) << c.count;
        EXPECT_EQ(card.knobEnabled, c.knobEnabled) << c.count;
        ASSERT_EQ(card.knobs.size(), c.count);
        if (c.count == 0) continue;
        // The first knob's identifier joins the node id and p with the address, and its action
        // name puts the plug-in's name before the title. Its look carries plainKnob's 0.5 and no
        // default value.
        EXPECT_EQ(card.knobs[0].identifier, "knob.plugin.p100");
        EXPECT_EQ(card.knobs[0].actionName, "MDA ePiano K100");
        EXPECT_EQ(card.knobs[0].look.title, "K100");
        EXPECT_EQ(card.knobs[0].look.value, 0.5f);
        EXPECT_EQ(card.knobs[0].look.dial, 58);
        EXPECT_EQ(card.knobs[0].look.defaultValue, std::nullopt);
    }
    // The model still holds the last case's sixteen knobs; removing p100 leaves fifteen.
    model().removePluginKnob("plugin", "p100");
    EXPECT_TRUE(vl::pluginCard(model(), "plugin").knobEnabled) << "enabled again below 16";
}

TEST(PluginCardText, TheTrackNotesCardListsWhereTheNotesGoRepeatsIncluded) {
    // Links are matched by source node and port. n2 starts elsewhere and is left out, while n3 and
    // n4 both run from track.notes into piano and each one is listed.
    Patch sound;
    sound.links.push_back(vl::fixtures::link("n1", "track.notes", "voice.notes"));
    sound.links.push_back(vl::fixtures::link("n2", "other.out", "piano.notes"));
    sound.links.push_back(vl::fixtures::link("n3", "track.notes", "piano.notes"));
    sound.links.push_back(vl::fixtures::link("n4", "track.notes", "piano.notes"));
    // Titles come from this callback, so voice reads Voice and any other id reads MDA ePiano.
    const auto title = [](std::string_view id) { return id == "voice" ? std::string("Voice") : std::string("MDA ePiano"); };
    const vl::TrackNotesCard card = vl::trackNotesCard(sound, "track", title);
    EXPECT_EQ(card.identifier, "trackNotesTargets.track");
    EXPECT_TRUE(card.wired);
    EXPECT_EQ(card.targets, "Wired to Voice, MDA ePiano and MDA ePiano.");

    // piano only receives notes here, so as a source it has no targets and the card gives the
    // advice instead.
    const vl::TrackNotesCard none = vl::trackNotesCard(sound, "piano", title);
    EXPECT_FALSE(none.wired);
    EXPECT_EQ(none.targets, "Not wired: nothing plays them. Wire its notes into the Voice or a Plugin in the Patch.");
}

TEST(PluginCardText, ListsAreJoinedAsInASentence) {
    // Two names are joined with and; from three on, commas go between all but the last two.
    EXPECT_EQ(vl::joinedList({}), "");
    EXPECT_EQ(vl::joinedList({"A"}), "A");
    EXPECT_EQ(vl::joinedList({"A", "B"}), "A and B");
    EXPECT_EQ(vl::joinedList({"A", "B", "C"}), "A, B and C");
}

// ---- The plug-in picker --------------------------------------------------------------------------

TEST_F(PluginScreenTest, EachRequestHasItsTitleAndKind) {
    // The sound holds the instrument at plugin and an effect module at echo, so choose requests
    // can find each kind.
    Patch sound = withEPiano();
    Patch::Node echo = vl::fixtures::node("echo", "au.effect@1", 9);
    sound.nodes.push_back(echo);
    makeModel(sound);
    // Insert and add requests for effects share one title. A choose request takes its kind from
    // the node's type, and an id that names no node falls back to the instrument wording.
    const struct {
        PluginPickerRequest request;
        const char* title;
        vl::PluginKind kind;
    } cases[] = {
        {PluginPickerRequest::insertEffect("l8"), "Add an Effect Plugin", vl::PluginKind::effect},
        {PluginPickerRequest::addEffect(), "Add an Effect Plugin", vl::PluginKind::effect},
        {PluginPickerRequest::add(), "Add a Plugin", vl::PluginKind::instrument},
        {PluginPickerRequest::choose("echo"), "Choose an Effect", vl::PluginKind::effect},
        {PluginPickerRequest::choose("plugin"), "Choose a Plugin", vl::PluginKind::instrument},
        {PluginPickerRequest::choose("nowhere"), "Choose a Plugin", vl::PluginKind::instrument},
    };
    for (const auto& c : cases) {
        const vl::PluginPickerState state(model(), c.request);
        // The request's id labels failures.
        EXPECT_EQ(state.title(), c.title) << c.request.id();
        EXPECT_EQ(state.kind(), c.kind) << c.request.id();
    }
}

TEST_F(PluginScreenTest, ThePickerListsInstrumentsOrEffectsAfreshOnEveryOpening) {
    makeModel();
    // Each call builds a new state, which lists nothing until load, so each opening reads the
    // installed plug-ins again.
    const auto names = [&](PluginPickerRequest request) {
        vl::PluginPickerState state(model(), request);
        EXPECT_EQ(state.components(), std::nullopt) << "nothing until it loads";
        state.load();
        std::vector<std::string> listed;
        for (const vl::PluginComponent& component : *state.components()) listed.push_back(component.name);
        return listed;
    };
    const std::vector<std::string> instruments = names(PluginPickerRequest::add());
    const std::vector<std::string> effects = names(PluginPickerRequest::addEffect());
    // The two lists exclude each other: ePiano is only an instrument, and Delay is only an effect.
    EXPECT_NE(std::find(instruments.begin(), instruments.end(), "MDA ePiano"), instruments.end());
    EXPECT_EQ(std::find(instruments.begin(), instruments.end(), "MDA Delay"), instruments.end());
    EXPECT_NE(std::find(effects.begin(), effects.end(), "MDA Delay"), effects.end());
    EXPECT_EQ(std::find(effects.begin(), effects.end(), "MDA ePiano"), effects.end());

    // Nothing installed: the empty state says what to do.
    const QTemporaryDir empty;
    ::setenv("LV2_PATH", empty.path().toUtf8().constData(), 1);
    vl::PluginPickerState none(model(), PluginPickerRequest::addEffect());
    none.load();
    EXPECT_TRUE(none.components()->empty());
    EXPECT_EQ(none.emptyTitle(), "No LV2 effects");
    EXPECT_EQ(none.emptyDescription(), "Install an LV2 effect plug-in and it appears here.");
    // This state is never loaded, yet its empty texts are already there, since they depend on the
    // kind alone.
    vl::PluginPickerState noInstruments(model(), PluginPickerRequest::add());
    EXPECT_EQ(noInstruments.emptyTitle(), "No LV2 instruments");
    EXPECT_EQ(noInstruments.emptyDescription(),
              "Install an LV2 instrument (a synth or a sampler) and it appears here.");
    // Puts the packaged plug-ins back on the search path changed above.
    vl::fixtures::useTestSearchPath();
}

TEST_F(PluginScreenTest, AChoiceIsOneStepAndClosesThePickerARefusalStaysInRed) {
    makeModel();
    // Opens the picker for an instrument; the state is built from the model's current request.
    model().requestPluginPicker(vl::PluginKind::instrument);
    vl::PluginPickerState state(model(), *model().pluginPicker());
    // The undo count is noted to prove that the choice takes exactly one step.
    const int version = model().undoVersion();
    ASSERT_TRUE(state.choose(vl::fixtures::installed(vltest::ePianoURI)));
    EXPECT_EQ(undoName(), "Add MDA ePiano");
    EXPECT_EQ(model().undoVersion(), version + 1);
    EXPECT_EQ(model().pluginPicker(), std::nullopt);
    EXPECT_EQ(state.refusal(), std::nullopt);

    // An instrument cannot be the component of an effect module: the sound stays, the sheet too.
    const std::string echo = model().addPluginModule(recordOf(vltest::delayURI));
    model().setPluginPicker(PluginPickerRequest::choose(echo));
    vl::PluginPickerState refused(model(), *model().pluginPicker());
    // The patch is copied to prove that the refusal changes nothing.
    const Patch before = model().patch();
    EXPECT_FALSE(refused.choose(vl::fixtures::installed(vltest::ePianoURI)));
    ASSERT_TRUE(refused.refusal());
    EXPECT_FALSE(refused.refusal()->empty());
    EXPECT_EQ(model().patch(), before);
    EXPECT_EQ(model().pluginPicker(), PluginPickerRequest::choose(echo));
    // A later success closes it.
    EXPECT_TRUE(refused.choose(vl::fixtures::installed("http://drobilla.net/plugins/mda/DubDelay")));
    EXPECT_EQ(undoName(), "Choose MDA DubDelay");
    EXPECT_EQ(model().pluginPicker(), std::nullopt);
}

// ---- The knob picker ----------------------------------------------------------------------------

TEST_F(PluginScreenTest, TheKnobPickerListsChecksAndSearchesTheParameters) {
    // ePiano's card holds one knob, Hardness at address 2.
    openSound(withEPiano({plainKnob(2, "Hardness")}));
    vl::PluginKnobPickerState state(model(), "plugin");
    const std::vector<PluginHost::Parameter> parameters = state.parameters();
    // The picker's parameters are the host's for the selected part and this node.
    ASSERT_EQ(parameters, plugins().parameters(part(), "plugin"));
    ASSERT_GE(parameters.size(), 10u) << "ePiano's parameters";
    // onCard is the set of addresses that have a knob on the card.
    EXPECT_EQ(state.onCard(), std::set<std::uint64_t>{2});

    std::vector<vl::KnobPickerRow> rows = state.listed();
    ASSERT_EQ(rows.size(), parameters.size());
    for (const vl::KnobPickerRow& row : rows) {
        EXPECT_EQ(row.onCard, row.parameter.address == 2) << row.parameter.name;
        EXPECT_EQ(row.identifier, "pluginParameter." + row.parameter.name);
        EXPECT_FALSE(row.valueText.empty()) << row.parameter.name;
        // A subtitle appears only when the parameter's path differs from its name.
        if (row.parameter.path == row.parameter.name) EXPECT_EQ(row.subtitle, std::nullopt);
        else EXPECT_EQ(row.subtitle, row.parameter.path);
    }

    // The search ignores case: HARD finds Hardness and nothing else among ePiano's parameters.
    state.search = "HARD";
    rows = state.listed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].parameter.name, "Hardness");
    state.search = "no such setting";
    EXPECT_TRUE(state.listed().empty()) << "an empty list, the parameters still there";
    EXPECT_FALSE(state.parameters().empty());

    // Not loaded in another part: no parameters.
    host().selectPart(2);
    // Part 2 has no loaded ePiano, so the same state reads no parameters there.
    EXPECT_TRUE(state.parameters().empty());
    host().selectPart(0);
}

TEST_F(PluginScreenTest, AKnobPickedIsOneStepARefusalStaysOnTop) {
    std::vector<Patch::Plugin::Knob> fifteen;
    // Fifteen knobs leave room for exactly one more before the cap of sixteen.
    for (std::uint64_t address = 100; address < 115; ++address) fifteen.push_back(plainKnob(address, "K"));
    openSound(withEPiano(fifteen));
    model().setPluginKnobPicker("plugin");
    vl::PluginKnobPickerState state(model(), "plugin");
    // Adding Hardness fills the sixteenth place and closes the picker.
    ASSERT_TRUE(state.choose(2));
    EXPECT_EQ(undoName(), "Add knob Hardness");
    EXPECT_EQ(model().pluginKnobPicker(), std::nullopt);

    model().setPluginKnobPicker("plugin");
    vl::PluginKnobPickerState full(model(), "plugin");
    const int version = model().undoVersion();
    // Now at sixteen, the choice is refused and no undo step is taken.
    EXPECT_FALSE(full.choose(3));
    EXPECT_EQ(full.refusal(), "A plugin's card has at most 16 knobs.");
    EXPECT_EQ(model().undoVersion(), version);
    EXPECT_EQ(model().pluginKnobPicker(), "plugin") << "the sheet stays";

    model().removePluginKnob("plugin", "p100");
    // Back at fifteen, the cap no longer applies, so the refusal for an address ePiano lacks takes
    // the place of the card-full one.
    EXPECT_FALSE(full.choose(999));
    EXPECT_EQ(full.refusal(), "Open the plugin first.") << "the sentence for people replaces the last refusal";
}

// ---- The panel ---------------------------------------------------------------------------------

TEST(PluginPanelSize, APreferredSizeCountsFromTwoHundredByOneTwentyAndIsCapped) {
    // The preferred size counts only from 200 wide and 120 high, and each side is capped on its
    // own at 1200 by 900. So 1600 by 1000 becomes 1200 by 900 and 1300 by 500 becomes 1200 by 500,
    // while 150 by 400 is too narrow and 400 by 100 too low. Without a usable preference, the
    // supported size with the largest area wins, the first one on equal areas, and with none at
    // all the size is 640 by 420.
    const std::vector<QSize> both{{900, 600}, {640, 420}};
    const struct {
        std::optional<QSizeF> preferred;
        std::vector<QSize> supported;
        QSize size;
    } cases[] = {
        {QSizeF(1600, 1000), both, {1200, 900}},
        {QSizeF(700, 500), both, {700, 500}},
        {QSizeF(150, 400), both, {900, 600}},
        {QSizeF(400, 100), {}, {640, 420}},
        {std::nullopt, {{640, 420}}, {640, 420}},
        {std::nullopt, {{640, 420}, {900, 600}}, {900, 600}},
        {std::nullopt, {{600, 600}, {900, 400}}, {600, 600}}, // equal areas: the first
        {std::nullopt, {}, {640, 420}},
        {QSizeF(200, 120), {}, {200, 120}},
        {QSizeF(1300, 500), {}, {1200, 500}},
    };
    for (const auto& c : cases) {
        // The preference's sides label failures, with -1 when there is no preference.
        const QSize size = vl::pluginViewSize(c.preferred, c.supported);
        EXPECT_EQ(size, c.size) << (c.preferred ? c.preferred->width() : -1) << " × "
                                << (c.preferred ? c.preferred->height() : -1);
    }
}

TEST_F(PluginScreenTest, ThePanelsHeaderAndWhatClosingRecords) {
    openSound(withEPiano());
    // The header takes name and maker from the node's record; a node that isn't there reads Plugin
    // with no maker.
    EXPECT_EQ(vl::pluginPanelHeader(model().patch(), "plugin").name, "MDA ePiano");
    EXPECT_EQ(vl::pluginPanelHeader(model().patch(), "plugin").maker, recordOf(vltest::ePianoURI).maker);
    EXPECT_EQ(vl::pluginPanelHeader(model().patch(), "nowhere").name, "Plugin");
    EXPECT_EQ(vl::pluginPanelHeader(model().patch(), "nowhere").maker, "");

    const int version = model().undoVersion();
    // Showing and then closing with nothing changed clears the window request and records no step.
    model().showPluginWindow("plugin");
    vl::closePluginPanel(model(), "plugin");
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_EQ(model().undoVersion(), version) << "no change, no step";

    model().showPluginWindow("plugin");
    // The parameter is found by name through the host, for the selected part.
    const std::optional<PluginHost::Parameter> drive = plugins().findParameter(part(), "plugin", "Overdrive");
    ASSERT_TRUE(drive);
    // Writes to the running unit directly, not through the model, as the plug-in's own interface
    // would.
    plugins().slots.at({part(), "plugin"})->unit->setParameterValue(drive->address, 1.0f, 0);
    // Closing now records the changed state as one step named after the plug-in.
    vl::closePluginPanel(model(), "plugin");
    EXPECT_EQ(model().pluginWindow(), std::nullopt);
    EXPECT_EQ(undoName(), "Change MDA ePiano");
    EXPECT_EQ(model().undoVersion(), version + 1);
}

} // namespace
