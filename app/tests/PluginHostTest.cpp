// The plug-in host's slots, alone and wired to the audio host: following a part's patch, loading in
// the background, statuses, parking, state and knob values crossing into the plug-in, a new sample
// rate, and the callbacks once the audio host is gone.
#include "HostFixtures.h"
#include "platform/foundation/LogCapture.h"
#include "platform/foundation/ManualClock.h"

#include <utility>

namespace vl {
namespace {

using namespace fixtures;
using Status = PluginHost::Status;

// The calls a plug-in host makes through its callbacks, in one list: "bind 0 plug +", "bind 0 plug
// -", "released 0", "reload 0", "latency".
struct Calls {
    // Entries in the order the callbacks fired, for whole-sequence comparisons.
    std::vector<std::string> log;

    // Replaces all four of the host's callbacks with ones that append a line, so a test can check
    // both which calls happened and their order.
    explicit Calls(PluginHost& plugins) {
        plugins.bind = [this](int part, const std::string& path, std::shared_ptr<HostedInstrument> instrument) {
            // A "+" marks a bind to an instrument, and a "-" marks an unbind with a null
            // instrument.
            log.push_back("bind " + std::to_string(part) + " " + path + (instrument ? " +" : " -"));
        };
        plugins.released = [this](int part) { log.push_back("released " + std::to_string(part)); };
        plugins.reload = [this](int part) { log.push_back("reload " + std::to_string(part)); };
        plugins.onLatencyChange = [this] { log.push_back("latency"); };
    }
    // Returns the calls so far and empties the list, so each check sees only the calls made since
    // the last take.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

// A plug-in host over a FakeSystem, whose patches come from `patches`.
struct Host {
    // The fake system hands out the instruments; tests enqueue instruments on it or set its hold,
    // refused and listing behaviour.
    std::shared_ptr<FakeSystem> system = std::make_shared<FakeSystem>();
    // Declared after `system`, because members are built in declaration order and the host is
    // built from it.
    PluginHost plugins{system};
    std::map<int, Patch> patches;
    // Declared after `plugins`, because its constructor installs the callbacks into the
    // already-built host.
    Calls calls{plugins};

    Host() {
        // Answers the part's stored patch, or the default patch for a part that has none, as the
        // audio host does.
        plugins.patchOfPart = [this](int part) {
            const auto found = patches.find(part);
            return found != patches.end() ? found->second : Patch::defaultPatch();
        };
    }
    // What the audio host does: sync, then the patch is the part's.
    void load(const Patch& patch, int part) {
        // Sync comes first, so while it runs, patchOfPart still answers the part's previous patch.
        plugins.sync(patch, part);
        patches[part] = patch;
    }
    // True once the slot has a status other than loading: ready, missing, failed or crashed. A
    // slot with no status at all keeps it waiting.
    bool settles(int part, const std::string& path) {
        return waitFor([&] {
            const auto status = plugins.status(part, path);
            return status && *status != Status::loading();
        });
    }
};

// A patch with fake plug-ins at these paths, each with its own subtype.
Patch soundWith(const std::vector<std::pair<std::string, std::string>>& plugs) {
    // Starts from otherSound, which has no hosted nodes, and appends one instrument node per entry
    // in the given order.
    Patch sound = otherSound();
    for (const auto& [id, subtype] : plugs) {
        Patch::Node node;
        node.id = id;
        node.type = "au.instrument@1";
        // Each node's subtype is distinct, so the fake system treats them as different plug-ins;
        // the name "Plug <id>" is what the log lines use.
        node.setPlugin(fakeRecord(subtype, "Plug " + id));
        sound.nodes.push_back(node);
    }
    return sound;
}

// Encodes a one-entry dictionary as state bytes; the optional is dereferenced without a check.
Bytes stateBytes(const std::string& text) {
    return *stateData(PropertyListDictionary{{"text", PropertyListValue{text}}});
}

// A host with no audio host behind it: a 48000 Hz rate, the default patch and callbacks that do
// nothing, so each call below returns without touching any slot.
TEST(PluginHost, ANewHostAnswersWithTheDefaults) {
    PluginHost plugins;
    EXPECT_EQ(plugins.sampleRate(), 48000);
    EXPECT_EQ(plugins.patchOfPart(3), Patch::defaultPatch());
    plugins.bind(0, "plug", nullptr);
    plugins.reload(0);
    plugins.released(0);
    plugins.onParameterChange(0, "plug", "p1", 0.5f);
    plugins.onLatencyChange();
    EXPECT_TRUE(plugins.slots.empty());
    EXPECT_TRUE(plugins.statuses().empty());
    EXPECT_TRUE(plugins.parked.empty());
}

TEST(PluginHost, ALoadBecomesReadyAndIsBoundLoadedAndItsLatencyReported) {
    LogCapture log;
    Host host;
    // 64 samples of latency at 48000 Hz gives 64 / 48000 ≈ 0.001333 s, the figure in the ready log
    // line.
    const auto instrument = std::make_shared<LatentInstrument>(48000, 64);
    host.system->enqueue(instrument);
    int changes = 0;
    // Counts every statusesChanged signal across the load.
    QObject::connect(&host.plugins, &PluginHost::statusesChanged, [&] { ++changes; });

    host.load(recordedPatch(), 4);
    EXPECT_EQ(host.plugins.status(4, "plug"), Status::loading()) << "sync returns before the plug-in loads";
    EXPECT_EQ(host.plugins.instrument(4, "plug"), nullptr);
    ASSERT_TRUE(host.settles(4, "plug"));

    EXPECT_EQ(host.plugins.status(4, "plug"), Status::ready());
    EXPECT_EQ(host.plugins.instrument(4, "plug"), instrument);
    // In order: the instrument is bound to part 4, the part is reloaded into the engine, then the
    // latency is reported.
    EXPECT_EQ(host.calls.take(), (std::vector<std::string>{"bind 4 plug +", "reload 4", "latency"}));
    // latencies maps each path in a part to its instrument; part 3 has none.
    EXPECT_EQ(host.plugins.latencies(4), (std::map<std::string, std::shared_ptr<HostedInstrument>>{{"plug", instrument}}));
    EXPECT_TRUE(host.plugins.latencies(3).empty());
    EXPECT_EQ(changes, 2) << "loading, then ready";
    EXPECT_EQ(log.texts("plugins"), (std::vector<QString>{"Plugin Fake ready: latency 0.001333 s, in process true"}));
    // A ready plug-in starts the periodic watch that checks failures and latency.
    EXPECT_TRUE(host.plugins.isWatching());

    host.load(recordedPatch(), 4); // the same sound again: nothing to tell
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(host.calls.take().empty());
}

TEST(PluginHost, StatusesOfMissingFailingAndReloadedPlugins) {
    struct Row {
        const char* name;
        Patch::Plugin record;
        Status status;
        std::vector<QString> log;
    };
    // A subtype longer than four characters can't become a four-char code, so the plug-in counts
    // as missing.
    Patch::Plugin unreadable = fakeRecord();
    unreadable.subtype = "far too long";
    // The fake system doesn't list a different manufacturer; the log names the plug-in by its name
    // and maker.
    Patch::Plugin elsewhere = fakeRecord();
    elsewhere.manufacturer = "Else";
    elsewhere.name = "Keys";
    elsewhere.maker = "Elsewhere";
    const std::vector<Row> rows{
        {"codes that do not read", unreadable, Status::missing(), {"Plugin not installed: Fake by Vellora"}},
        {"not installed", elsewhere, Status::missing(), {"Plugin not installed: Keys by Elsewhere"}},
        {"refused", fakeRecord("bad!"), Status::failed("It refused to load."),
         {"Plugin Fake failed: It refused to load."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        Host host;
        // Set on every run; only the third row's record uses this code.
        host.system->refused.insert(*fourCharCode("bad!"));
        host.load(recordedPatch("plug", row.record), 1);
        ASSERT_TRUE(host.settles(1, "plug"));
        EXPECT_EQ(host.plugins.status(1, "plug"), row.status);
        EXPECT_EQ(host.plugins.instrument(1, "plug"), nullptr);
        EXPECT_EQ(log.texts("plugins"), row.log);
        EXPECT_TRUE(host.calls.take().empty()) << "nothing is bound";

        // A sync with the same codes keeps the slot as it is; a reload starts afresh.
        host.load(recordedPatch("plug", row.record), 1);
        EXPECT_EQ(host.plugins.status(1, "plug"), row.status);
        // With nothing refused, a reload succeeds for the refused row, while the records the
        // system never listed stay missing.
        host.system->refused.clear();
        host.plugins.reloadPlugin(1, "plug", row.record);
        ASSERT_TRUE(host.settles(1, "plug"));
        // Missing stays missing, and refused becomes ready.
        EXPECT_EQ(host.plugins.status(1, "plug"), row.status == Status::missing() ? Status::missing() : Status::ready());
    }
}

TEST(PluginHost, AMissingPluginThatGetsInstalledLoadsAtTheNextSync) {
    Host host;
    Patch::Plugin record = fakeRecord();
    record.manufacturer = "Else";
    host.load(recordedPatch("plug", record), 0);
    // Missing is decided during sync itself, with no background load, so no settling is needed
    // before this check.
    EXPECT_EQ(host.plugins.status(0, "plug"), Status::missing());
    // A system that lists every description, as if the plug-in had just been installed.
    class Installing : public FakeSystem {
    public:
        bool lists(const ComponentDescription&) override { return true; }
    };
    // Swapping the system doesn't reload the slot by itself; the next sync with the same record
    // does.
    host.plugins.setSystem(std::make_shared<Installing>());
    host.load(recordedPatch("plug", record), 0);
    EXPECT_EQ(host.plugins.status(0, "plug"), Status::loading());
    ASSERT_TRUE(host.settles(0, "plug"));
    EXPECT_EQ(host.plugins.status(0, "plug"), Status::ready());
}

TEST(PluginHost, ALateAnswerForANodeThatWentIsDropped) {
    Host host;
    // While hold is set, the fake system doesn't answer, so the load stays in flight.
    host.system->hold = true;
    host.load(recordedPatch(), 0);
    // The node goes away before its instrument arrives; its slot and status go with it.
    host.load(otherSound(), 0);
    EXPECT_TRUE(host.plugins.statuses().empty());
    EXPECT_EQ(host.calls.take(), std::vector<std::string>{"bind 0 plug -"}) << "nothing was bound: nothing parks";
    host.system->hold = false;
    // Waits until the held instantiation has finished, so a late answer really exists.
    ASSERT_TRUE(waitFor([&] { return host.system->instantiations == 1; }));
    // Pumps events so that any queued delivery of the late answer runs before the checks show it
    // left no trace.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(host.plugins.statuses().empty());
    EXPECT_TRUE(host.plugins.slots.empty());
    EXPECT_TRUE(host.plugins.parked.empty());
    EXPECT_TRUE(host.calls.take().empty());
}

TEST(PluginHost, SyncHandlesThePartsPluginsInPathOrderAndLeavesOtherPartsAlone) {
    Host host;
    // zeta comes before alpha in the patch, so path order and patch order differ.
    host.load(soundWith({{"zeta", "zzzz"}, {"alpha", "aaaa"}}), 2);
    // A second part, to show that syncing part 2 leaves it alone.
    host.load(soundWith({{"other", "oooo"}}), 3);
    ASSERT_TRUE(host.settles(2, "zeta") && host.settles(2, "alpha") && host.settles(3, "other"));
    host.calls.take();

    // A patch without hosted nodes unbinds the part's slots, parks them and clears their statuses.
    host.load(otherSound(), 2);
    // For each slot: unbind, release the part, report latency; alpha comes before zeta because
    // slots are handled in path order.
    EXPECT_EQ(host.calls.take(), (std::vector<std::string>{"bind 2 alpha -", "released 2", "latency",
                                                           "bind 2 zeta -", "released 2", "latency"}));
    EXPECT_FALSE(host.plugins.status(2, "alpha"));
    EXPECT_FALSE(host.plugins.status(2, "zeta"));
    EXPECT_EQ(host.plugins.status(3, "other"), Status::ready());
    // parkOrder lists the parked keys from oldest to newest.
    EXPECT_EQ(host.plugins.parkOrder, (std::vector<PluginHost::Key>{{2, "alpha"}, {2, "zeta"}}));

    // Back again: unparked in path order, whatever their order in the patch.
    host.load(soundWith({{"zeta", "zzzz"}, {"alpha", "aaaa"}}), 2);
    // Unparking only binds; there is no release, reload or latency call here.
    EXPECT_EQ(host.calls.take(), (std::vector<std::string>{"bind 2 alpha +", "bind 2 zeta +"}));
    EXPECT_TRUE(host.plugins.parked.empty());
    // Three instantiations: two for part 2 and one for part 3; unparking created none.
    EXPECT_EQ(host.system->instantiations, 3);
}

TEST(PluginHost, ParkingKeepsThreeSlotsAndUnparkingSkipsTheLoad) {
    Host host;
    const Patch a = soundWith({{"plug", "aaaa"}});
    const Patch b = soundWith({{"keys", "bbbb"}});
    host.load(a, 0);
    ASSERT_TRUE(host.settles(0, "plug"));
    // Kept so the test can check that unparking gives back this same instrument.
    const auto first = host.plugins.instrument(0, "plug");
    host.load(b, 0); // A's slot parks, B loads
    ASSERT_TRUE(host.settles(0, "keys"));
    host.calls.take();
    host.load(a, 0); // A again: unparked at once
    EXPECT_EQ(host.plugins.status(0, "plug"), Status::ready());
    EXPECT_EQ(host.plugins.instrument(0, "plug"), first);
    EXPECT_EQ(host.system->instantiations, 2) << "A, B, A: two instantiations, not three";
    // B's slot is unbound, its part released and latency reported, then A's parked slot is bound
    // again.
    EXPECT_EQ(host.calls.take(), (std::vector<std::string>{"bind 0 keys -", "released 0", "latency", "bind 0 plug +"}));
    // Once A is unparked, only B's slot remains parked.
    EXPECT_EQ(host.plugins.parkOrder, (std::vector<PluginHost::Key>{{0, "keys"}})) << "B's slot";

    // A changed subtype at the same node parks the slot and loads anew.
    host.load(soundWith({{"plug", "cccc"}}), 0);
    EXPECT_EQ(host.plugins.status(0, "plug"), Status::loading());
    ASSERT_TRUE(host.settles(0, "plug"));
    EXPECT_EQ(host.system->instantiations, 3);
    // The parked slot under A's old key now holds A's first instrument, and C occupies the live
    // slot.
    EXPECT_EQ(host.plugins.parked.at({0, "plug"})->instrument, first);
    host.load(a, 0); // the parked slot under the key is now C's: A loads again
    EXPECT_EQ(host.plugins.status(0, "plug"), Status::loading());
    ASSERT_TRUE(host.settles(0, "plug"));

    // Three more parked slots: the oldest goes, released for its part and then for the new one's.
    for (int part = 1; part <= 3; ++part) {
        // Each of parts 1 to 3 loads the same plug-in afresh, because no parked slot exists under
        // these keys.
        host.load(soundWith({{"plug", "aaaa"}}), part);
        ASSERT_TRUE(host.settles(part, "plug"));
    }
    host.calls.take();
    // Two slots are parked: B's, and A's first under {0, "plug"}.
    ASSERT_EQ(host.plugins.parkOrder, (std::vector<PluginHost::Key>{{0, "keys"}, {0, "plug"}}));
    const std::weak_ptr<HostedInstrument> oldest = host.plugins.parked.at({0, "keys"})->instrument;
    // Parking parts 1 and 2 would make four parked slots, so the oldest, {0, "keys"}, is evicted
    // to keep three.
    host.load(otherSound(), 1);
    host.load(otherSound(), 2);
    EXPECT_EQ(host.plugins.parkOrder, (std::vector<PluginHost::Key>{{0, "plug"}, {1, "plug"}, {2, "plug"}}));
    // The weak pointer expires, so the parked entry held the last reference to the evicted
    // instrument.
    EXPECT_TRUE(oldest.expired()) << "the evicted slot's instrument is gone";
    host.calls.take();
    host.load(otherSound(), 3);
    EXPECT_EQ(host.plugins.parkOrder, (std::vector<PluginHost::Key>{{1, "plug"}, {2, "plug"}, {3, "plug"}}));
    EXPECT_EQ(host.plugins.parked.size(), 3u);
    // Parking part 3 evicts {0, "plug"}: part 0 is released for the evicted slot, then part 3 for
    // the one just parked, and latency is reported once.
    EXPECT_EQ(host.calls.take(), (std::vector<std::string>{"bind 3 plug -", "released 0", "released 3", "latency"}));
}

TEST(PluginHost, StateAndKnobsCrossOnlyWhenTheyDiffer) {
    Host host;
    auto unit = std::make_shared<FakeUnit>();
    // Two parameters, addresses 3 and 4, each at 0.2.
    unit->addParameter(3, {0, 1}, 0.2f);
    unit->addParameter(4, {0, 1}, 0.2f);
    // The plug-in's own state carries the diagnostics entry alongside its text.
    unit->state = PropertyListDictionary{{"text", PropertyListValue{std::string("fresh")}},
                                         {PluginHost::diagnosticsKey, PropertyListValue{std::int64_t(1)}}};
    host.system->enqueue(std::make_shared<FakeInstrument>(), unit);

    Patch sound = recordedPatch();
    Patch::Node lfo;
    lfo.id = "lfo";
    // Inserted at the front so the plug-in node stays last, where `record` finds it.
    lfo.type = "lfo.global@1";
    sound.nodes.insert(sound.nodes.begin(), lfo);
    // Linking the LFO's output to p3 makes the knob for address 3 a wired knob.
    sound.links.push_back({"drive", {"lfo", "out"}, {"plug", "p3"}});
    Patch::Plugin& record = *sound.nodes.back().editPlugin();
    record.state = stateBytes("saved");
    Patch::Plugin::Knob wired = Patch::Plugin::Knob::initFromParameter(3, "Wired", 0, {}, 0, 1, 0.7f, {}, false);
    Patch::Plugin::Knob free = Patch::Plugin::Knob::initFromParameter(4, "Free", 0, {}, 0, 1, 0.6f, {}, false);
    Patch::Plugin::Knob other = free;
    other.param = "level"; // not a parameter key: skipped
    record.knobs = std::vector<Patch::Plugin::Knob>{wired, free, other};
    host.load(sound, 0);
    ASSERT_TRUE(host.settles(0, "plug"));

    // The load applies the saved state and every knob, the wired one too, with the slot's token.
    const std::uint64_t token = host.plugins.slots.at({0, "plug"})->parameterToken;
    EXPECT_NE(token, 0u);
    ASSERT_EQ(unit->stateWrites.size(), 1u);
    EXPECT_EQ(unit->stateWrites[0], *stateDictionary(stateBytes("saved")));
    // Both knobs are set in knob order, the wired one included; "level" produces no write.
    EXPECT_EQ(unit->sets, (std::vector<FakeUnit::Set>{{3, 0.7f, token}, {4, 0.6f, token}}));
    EXPECT_EQ(host.plugins.initialState(0, "plug"), std::nullopt)
        << "the saved state came first: the plug-in's own first state was never read";

    // A sync with the same state and values writes nothing; a wired knob is never written by a sync.
    unit->values[3] = 0.1f;
    host.load(sound, 0);
    EXPECT_EQ(unit->stateWrites.size(), 1u);
    EXPECT_EQ(unit->sets.size(), 2u);
    // A new state and a new value for the free knob (address 4) each cross exactly once: one state
    // write and one set.
    record.state = stateBytes("changed");
    record.knobs->at(1).value = 0.9f;
    host.load(sound, 0);
    EXPECT_EQ(unit->stateWrites.size(), 2u);
    EXPECT_EQ(unit->sets.back(), (FakeUnit::Set{4, 0.9f, token}));
    EXPECT_EQ(unit->sets.size(), 3u);

    // changedState: data, then nothing; the state read out of it lacks the diagnostics entry.
    unit->state = PropertyListDictionary{{"text", PropertyListValue{std::string("edited")}},
                                         {PluginHost::diagnosticsKey, PropertyListValue{std::int64_t(2)}}};
    // The state handed out equals stateBytes("edited"), so the diagnostics entry has been dropped
    // from it.
    EXPECT_EQ(host.plugins.changedState(0, "plug"), stateBytes("edited"));
    EXPECT_EQ(host.plugins.changedState(0, "plug"), std::nullopt);
    EXPECT_EQ(host.plugins.changedState(0, "nowhere"), std::nullopt);

    // fullState applies even equal data and answers every value by knob key.
    EXPECT_EQ(host.plugins.fullState(stateBytes("edited"), 0, "plug"),
              (std::map<std::string, float>{{"p3", 0.1f}, {"p4", 0.9f}}));
    EXPECT_EQ(unit->stateWrites.size(), 3u);
    // Bytes that don't decode produce an empty map and no write.
    EXPECT_TRUE(host.plugins.fullState(Bytes{1, 2, 3}, 0, "plug").empty()) << "data that does not read";
    EXPECT_EQ(unit->stateWrites.size(), 3u);
}

TEST(PluginHost, AParameterThePluginMovesReachesTheKnobThatShowsIt) {
    Host host;
    auto unit = std::make_shared<FakeUnit>();
    // Three parameters at 0.5; only 1 and 2 get knobs, and address 3 has none.
    for (std::uint64_t address : {1, 2, 3}) unit->addParameter(address, {0, 1}, 0.5f);
    host.system->enqueue(std::make_shared<FakeInstrument>(), unit);
    std::vector<std::string> reported;
    host.plugins.onParameterChange = [&](int part, const std::string& path, const std::string& key, float value) {
        reported.push_back(std::to_string(part) + " " + path + " " + key + " " + std::to_string(value));
    };
    Patch sound = recordedPatch();
    sound.nodes.back().editPlugin()->knobs = std::vector<Patch::Plugin::Knob>{
        Patch::Plugin::Knob::initFromParameter(1, "Shown", 0, {}, 0, 1, 0.5f, {}, false),
        Patch::Plugin::Knob::initFromParameter(2, "Wired", 0, {}, 0, 1, 0.5f, {}, false)};
    Patch::Node lfo;
    lfo.id = "lfo";
    lfo.type = "lfo.global@1";
    sound.nodes.push_back(lfo);
    // p2 is wired to the LFO, so its moves aren't reported.
    sound.links.push_back({"drive", {"lfo", "out"}, {"plug", "p2"}});
    host.load(sound, 5);
    ASSERT_TRUE(host.settles(5, "plug"));

    // With token 0 the writes count as the plug-in's own; of the three, only p1 has a knob that
    // isn't wired.
    for (std::uint64_t address : {1, 2, 3}) unit->setParameterValue(address, 0.75f, 0); // as its own view would
    // Moving p1 back to 0.5, the value its knob already holds, gives no report.
    unit->setParameterValue(1, 0.5f, 0);                                                  // the knob's value
    // A write carrying the slot's token is the host's own and isn't echoed back.
    unit->setParameterValue(1, 0.25f, host.plugins.slots.at({5, "plug"})->parameterToken); // the host's own
    ASSERT_TRUE(waitFor([&] { return !reported.empty(); }));
    // Pumps events so that any report that would wrongly follow arrives before the comparison.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(reported, std::vector<std::string>{"5 plug p1 0.750000"});
}

TEST(PluginHost, ANewRateBindsThePluginsThatPlayAtItAndFailsTheOthers) {
    Host host;
    host.plugins.sampleRate = [] { return 48000.0; };
    // The fake system hands out queued instruments in load order: flexible, then fixed, then
    // parkedFixed.
    const auto flexible = std::make_shared<LatentInstrument>(48000, 0);
    const auto fixed = std::make_shared<FakeInstrument>(48000);
    const auto parkedFixed = std::make_shared<FakeInstrument>(48000);
    host.system->enqueue(flexible);
    host.system->enqueue(fixed);
    host.system->enqueue(parkedFixed);
    host.load(soundWith({{"flexible", "flex"}}), 2);
    ASSERT_TRUE(host.settles(2, "flexible"));
    // The flexible slot stays as it is, and only the new fixed node loads.
    host.load(soundWith({{"flexible", "flex"}, {"fixed", "fixd"}}), 2);
    ASSERT_TRUE(host.settles(2, "fixed"));
    host.load(soundWith({{"parked", "park"}}), 3);
    ASSERT_TRUE(host.settles(3, "parked"));
    // Part 3 loses its node, so parkedFixed's slot is parked.
    host.load(otherSound(), 3);
    host.calls.take();

    // A rate with a fraction; the failure message shows it as 44100 Hz.
    host.plugins.sampleRate = [] { return 44100.5; };
    host.plugins.setSampleRate();

    // The flexible instrument takes the exact new rate.
    EXPECT_EQ(flexible->sampleRate(), 44100.5);
    EXPECT_EQ(host.calls.take(), std::vector<std::string>{"bind 2 flexible +"})
        << "the audio host loads every part into its new engine itself";
    // The fixed instrument only plays at 48000, so its slot fails.
    EXPECT_EQ(host.plugins.status(2, "fixed"), Status::failed("It can't play at 44100 Hz."));
    EXPECT_EQ(host.plugins.status(2, "flexible"), Status::ready());
    EXPECT_EQ(host.plugins.instrument(2, "fixed"), fixed) << "it stays in its slot, unbound";
    EXPECT_FALSE(host.plugins.status(3, "parked")) << "a parked plug-in that refuses stays parked quietly";
    EXPECT_EQ(host.plugins.parked.size(), 1u);
}

TEST(PluginHost, TheAudioHostAnswersItsQuestionsUntilItIsGone) {
    std::shared_ptr<PluginHost> plugins;
    {
        // An audio host running at 44100 Hz, whose plug-in host is shared out below.
        TestHost test(44100);
        AudioHost& host = *test.host;
        plugins = host.plugins();
        // Before start, the plug-in host still answers the default 48000 Hz.
        EXPECT_EQ(plugins->sampleRate(), 48000);
        host.start();
        EXPECT_EQ(plugins->sampleRate(), 44100);
        host.load(otherSound(), 6);
        EXPECT_EQ(plugins->patchOfPart(6), otherSound());

        // reload loads the stored patch into the engine again.
        const std::uint64_t loads = loadsOf(*host.mixer()->parts()[6]);
        plugins->reload(6);
        EXPECT_EQ(loadsOf(*host.mixer()->parts()[6]), loads + 1);
        // bind gives the part's engine the instrument for its next loads.
        const auto instrument = std::make_shared<FakeInstrument>(44100);
        plugins->bind(6, "plug", instrument);
        // Something beyond this test now holds the instrument.
        EXPECT_GT(instrument.use_count(), 1);
    }
    // With the audio host destroyed, the plug-in host answers its defaults again, and every
    // callback below returns without reaching it.
    EXPECT_EQ(plugins->sampleRate(), 48000);
    EXPECT_EQ(plugins->patchOfPart(6), Patch::defaultPatch());
    plugins->bind(0, "plug", std::make_shared<FakeInstrument>());
    plugins->reload(0);
    plugins->released(0);
    plugins->onLatencyChange();
    // Runs any queued work now that the audio host is gone.
    QCoreApplication::processEvents();
}

TEST(PluginHost, ADetachedPluginIsLetGoAQuarterSecondLater) {
    // On the manual output the audio side takes a new graph only when the test renders, so what the
    // old graph holds right after a load never depends on how busy the machine is.
    ManualHost test;
    AudioHost& host = *test.host;
    host.start();
    auto instrument = std::make_shared<FakeInstrument>();
    loadPlugged(host, 0, instrument); // loaded again, now with it
    const SynthEngine& engine = *host.engine();
    const auto rendered = [&](auto condition) {
        return waitFor([&] {
            test.output->render(128);
            return condition();
        });
    };
    // True once the audio side has taken every patch handed to it.
    const auto taken = [&] {
        std::uint64_t handed = 0, took = 0;
        se_engine_patch_counts(engine.handle(), &handed, &took);
        return handed == took;
    };
    // Renders until the graph holding the instrument is the one playing.
    ASSERT_TRUE(rendered(taken));

    host.load(otherSound(), 0); // without the plug-in: detached, parked, released
    // Besides the test's pointer and the parked slot, the old graph still holds a reference.
    EXPECT_GT(instrument.use_count(), 2) << "the graph that the audio thread still plays uses it";
    // After more renders the old graph lets go, leaving two owners: this test and the parked slot.
    EXPECT_TRUE(rendered([&] { return instrument.use_count() == 2; })) << "only its parked slot keeps it";
}


// A parameter of a fake tree.
PluginParameterNode parameterNode(std::uint64_t address, const std::string& name, float min = 0, float max = 1,
                                  bool writable = true, std::string identifier = "") {
    // Fills only the fields the tree test uses; every other field keeps its default.
    PluginParameterInfo info;
    info.address = address;
    info.name = name;
    info.minValue = min;
    info.maxValue = max;
    info.writable = writable;
    info.identifier = std::move(identifier);
    // A parameter leaf has no group name and no children.
    return {info, {}, {}};
}
PluginParameterNode groupNode(const std::string& name, std::vector<PluginParameterNode> children) {
    // A group has no parameter info, only a name and its children.
    return {std::nullopt, name, std::move(children)};
}

TEST(PluginParameters, TheListFollowsTheTreeWithGroupPathsAndOnlyWritableRanges) {
    Host host;
    auto unit = std::make_shared<FakeUnit>();
    // Address 3's name already includes "Filter:", Meter is read-only, and Fixed has a min equal
    // to its max.
    unit->tree = {
        parameterNode(1, "Volume"),
        groupNode("Voice", {groupNode("Filter", {parameterNode(2, "Cutoff", 20, 20000, true, "cutoff_hz")}),
                            parameterNode(3, "Filter: Resonance")}),
        groupNode("GLOBAL", {parameterNode(4, "Tune"), parameterNode(5, "Meter", 0, 1, false),
                             parameterNode(6, "Fixed", 1, 1)}),
        parameterNode(7, "Cutoff"),
    };
    for (std::uint64_t address = 1; address <= 7; ++address) unit->values[address] = 0.5f;
    // Cutoff's value is 440, inside its range of 20 to 20000.
    unit->values[2] = 440;
    host.system->enqueue(std::make_shared<FakeInstrument>(), unit);
    host.load(recordedPatch(), 0);
    ASSERT_TRUE(host.settles(0, "plug"));

    std::vector<std::pair<std::uint64_t, std::string>> listed;
    for (const PluginHost::Parameter& parameter : host.plugins.parameters(0, "plug"))
        listed.emplace_back(parameter.address, parameter.path);
    // Group names are joined with " › ", while Tune appears without its GLOBAL group; the
    // read-only Meter and the fixed-range Fixed are left out.
    EXPECT_EQ(listed, (std::vector<std::pair<std::uint64_t, std::string>>{
                          {1, "Volume"}, {2, "Voice › Filter › Cutoff"}, {3, "Voice › Filter: Resonance"},
                          {4, "Tune"}, {7, "Cutoff"}}));
    EXPECT_EQ(host.plugins.parameters(0, "plug")[1].knob.value, 440.0f);
    EXPECT_TRUE(host.plugins.parameters(0, "nowhere").empty());
    // All seven addresses report a value, including the two that aren't listed.
    EXPECT_EQ(host.plugins.fullState(stateBytes("x"), 0, "plug").size(), 7u)
        << "read-only and fixed parameters report their values too";

    struct Row {
        const char* query;
        std::optional<std::uint64_t> found;
    };
    // Each query is resolved and compared by address: case and "/" separators don't matter, and
    // the identifier also matches. CUTOFF finds 2, not 7. Surrounding whitespace stops a match,
    // and unlisted parameters are never found.
    for (const Row row : {Row{"CUTOFF", 2}, Row{"voice › filter › cutoff", 2}, Row{"voice/filter/cutoff", 2},
                          Row{"Cutoff_Hz", 2}, Row{" resonance	", std::nullopt}, Row{"resonance", 3},
                          Row{"meter", std::nullopt}, Row{"fixed", std::nullopt}}) {
        const auto found = host.plugins.findParameter(0, "plug", row.query);
        EXPECT_EQ(found ? std::optional(found->address) : std::nullopt, row.found) << row.query;
    }
}

TEST(PluginParameters, AKnobGetsOptionsOnlyWhenTheyCoverItsRange) {
    struct Row {
        const char* name;
        float min, max;
        std::uint32_t unit;
        std::vector<std::string> strings;
        std::optional<std::vector<std::string>> options;
    };
    using Names = std::vector<std::string>;
    // Options are given only when they cover the range: a Boolean needs a range of 0 to 1, and the
    // strings must match the range exactly, as three strings do for 0 to 2. A span of 100000 gets
    // none even with a string for every value, and so does a reversed range.
    const std::vector<Row> rows{
        {"a Boolean from 0 to 1", 0, 1, PluginParameterInfo::booleanUnit, {}, Names{"Off", "On"}},
        {"a Boolean from 0 to 2", 0, 2, PluginParameterInfo::booleanUnit, {}, std::nullopt},
        {"three strings for 0 to 2", 0, 2, 0, {"a", "b", "c"}, Names{"a", "b", "c"}},
        {"three strings for 0 to 3", 0, 3, 0, {"a", "b", "c"}, std::nullopt},
        {"three strings for 0 to 10", 0, 10, 0, {"a", "b", "c"}, std::nullopt},
        {"a span of 100000", 0, 100000, 0, Names(100001, "x"), std::nullopt},
        {"a reversed range", 2, 0, 0, {"a", "b", "c"}, std::nullopt},
        {"no strings", 0, 1, 0, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PluginParameterInfo info;
        info.address = 9;
        info.name = "Mode";
        info.minValue = row.min;
        info.maxValue = row.max;
        info.unit = row.unit;
        info.valueStrings = row.strings;
        // The second argument is the current value; the knob's key p9 comes from address 9.
        const Patch::Plugin::Knob knob = PluginHost::knobForParameter(info, 1);
        EXPECT_EQ(knob.options, row.options);
        EXPECT_EQ(knob.param, "p9");
        EXPECT_FALSE(knob.logarithmic.has_value());
    }
    // A logarithmic parameter with a custom unit carries both its flag and its unit name into the
    // knob.
    PluginParameterInfo logarithmic;
    logarithmic.logarithmic = true;
    logarithmic.unit = PluginParameterInfo::customUnit;
    logarithmic.unitName = "oct";
    const Patch::Plugin::Knob knob = PluginHost::knobForParameter(logarithmic, 0.25f);
    EXPECT_EQ(knob.logarithmic, true);
    EXPECT_EQ(knob.unit, 26u);
    EXPECT_EQ(knob.unitName, "oct");
    EXPECT_EQ(float(knob.value), 0.25f);
}

// A plug-in whose render failures in a row the test sets.
class Failing : public FakeInstrument {
public:
    // Set from the test thread and read through stats, hence atomic.
    std::atomic<std::int64_t> inARow{0};
    // Reports only the count of render failures in a row; everything else in Stats keeps its
    // default.
    Stats stats() const override {
        Stats stats;
        stats.failuresInARow = inARow.load();
        return stats;
    }
};

TEST(PluginWatch, ASlowAnswerFailsAtFifteenSecondsAndIsReadyWhenItComes) {
    LogCapture log;
    ManualClock clock;
    auto system = std::make_shared<FakeSystem>();
    PluginHost plugins(system, clock);
    system->hold = true;
    plugins.sync(recordedPatch(), 0);
    // At 14999 ms the slot is still loading, and one more millisecond reaches the 15 s timeout.
    clock.advance(std::chrono::milliseconds(14999));
    EXPECT_EQ(plugins.status(0, "plug"), Status::loading());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(plugins.status(0, "plug"), Status::failed("it didn't answer within 15 seconds"));
    EXPECT_EQ(log.texts("plugins"), std::vector<QString>{"Plugin Fake didn't answer"});
    system->hold = false;
    // The answer that arrives late still makes the slot ready.
    EXPECT_TRUE(waitFor([&] { return plugins.status(0, "plug") == Status::ready(); }));
}

TEST(PluginWatch, TwentyFailedRendersInARowCrashAPluginAtTheNextCheck) {
    LogCapture log;
    ManualClock clock;
    auto system = std::make_shared<FakeSystem>();
    PluginHost plugins(system, clock);
    const auto failing = std::make_shared<Failing>();
    system->enqueue(failing);
    plugins.sync(recordedPatch(), 0);
    ASSERT_TRUE(waitFor([&] { return plugins.status(0, "plug") == Status::ready(); }));
    // A ready plug-in starts the watch.
    EXPECT_TRUE(plugins.isWatching());

    // Nineteen failures stay below the count that marks a crash.
    failing->inARow = 19;
    clock.advance(PluginHost::crashWatchPeriod);
    EXPECT_EQ(plugins.status(0, "plug"), Status::ready());
    failing->inARow = 20;
    // The count is already 20, but nothing changes until a full period has passed.
    clock.advance(PluginHost::crashWatchPeriod - std::chrono::milliseconds(1));
    EXPECT_EQ(plugins.status(0, "plug"), Status::ready()) << "only at the next check";
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(plugins.status(0, "plug"), Status::crashed());
    // Recovered renders don't undo a crash.
    failing->inARow = 0;
    clock.advance(PluginHost::crashWatchPeriod);
    EXPECT_EQ(plugins.status(0, "plug"), Status::crashed()) << "renders that recover change nothing";
    EXPECT_EQ(plugins.instrument(0, "plug"), failing) << "it stays in its slot";
    const auto texts = log.texts("plugins");
    // Logged once, even though the checks keep running.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), QString("Plugin Fake stopped working")), 1);

    // Parked, it is left out of the checks, and the watch ends within half a second.
    plugins.sync(otherSound(), 0);
    EXPECT_TRUE(plugins.isWatching());
    clock.advance(PluginHost::crashWatchPeriod);
    EXPECT_FALSE(plugins.isWatching());
    // Unparked, a crashed plug-in comes back ready, and the next load starts the watch again.
    plugins.sync(recordedPatch(), 0);
    EXPECT_EQ(plugins.status(0, "plug"), Status::ready());
    // A new load on part 1 starts the watch again.
    plugins.sync(recordedPatch("other", fakeRecord("othr")), 1);
    ASSERT_TRUE(waitFor([&] { return plugins.status(1, "other") == Status::ready(); }));
    EXPECT_TRUE(plugins.isWatching());
}

TEST(PluginWatch, ALatencyThatChangesIsReportedAtTheNextCheck) {
    ManualClock clock;
    auto system = std::make_shared<FakeSystem>();
    PluginHost plugins(system, clock);
    class Drifting : public FakeInstrument {
    public:
        double seconds = 0.001;
        // Read at each check, so the test can change it between checks.
        double latency() const override { return seconds; }
    };
    const auto drifting = std::make_shared<Drifting>();
    system->enqueue(drifting);
    int changes = 0;
    plugins.onLatencyChange = [&] { ++changes; };
    plugins.sync(recordedPatch(), 0);
    ASSERT_TRUE(waitFor([&] { return plugins.status(0, "plug") == Status::ready(); }));
    // The latency is reported once, when the plug-in becomes ready.
    EXPECT_EQ(changes, 1);
    clock.advance(PluginHost::crashWatchPeriod);
    EXPECT_EQ(changes, 1) << "the same latency";
    drifting->seconds = 0.002;
    clock.advance(PluginHost::crashWatchPeriod);
    // The changed latency is reported at the next check.
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace vl
