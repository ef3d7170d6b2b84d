// The effect of each lesson action on the sound and the song, through the operations the learner's
// own gestures use; and the lesson's names for modules.
#include "app/lessons/BuiltInLessonRunner.h"

#include "app/audio/AudioHost.h"
#include "app/clips/PatternNotation.h"
#include "app/clips/Song.h"
#include "app/visuals/BuiltInShader.h"
#include "app/controls/ControlLibrary.h"
#include "app/model/FaceEditing.h"
#include "app/designs/FactoryDesigns.h"
#include "app/model/CodeLesson.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "SynthEngine/json/Base64.h"
#include "SynthEngine/patch/FourCharCode.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"

#include <QLoggingCategory>
#include <exception>
#include <fstream>
#include <iterator>
#include <vector>

namespace vl {

namespace {

// Each dropped operation and each code step that fails to finish at once is logged under this
// category, with the lesson's id first.
Q_LOGGING_CATEGORY(lessonsApplyLog, "lessons")

using Action = LessonAction;

// The first top-level link from (node, port) to (node, port); none when there is none.
const Patch::Link* findLink(const Patch& patch, const std::pair<std::string, std::string>& from,
                            const std::pair<std::string, std::string>& to) {
    // Only the patch's top-level links are searched, in list order, so with two identical links
    // the earlier one wins; the fields are compared as string views so each field's own string
    // type needs no copy.
    for (const Patch::Link& link : patch.links)
        if (std::string_view(link.from.node) == from.first && std::string_view(link.from.port) == from.second &&
            std::string_view(link.to.node) == to.first && std::string_view(link.to.port) == to.second)
            return &link;
    return nullptr;
}

// A code step's view of the runner. As an effect (no context) nothing waits and notices clear at
// once, so the step has run to its end when perform returns; live, the waits are the lesson's own:
// paced, held while paused, ended by cancellation (which ends the step).
class CodeSteps final : public CodeLessonRunner {
public:
    // home_ refers to the runner's codeHome_ itself, so what a code step keeps as its home sound
    // lands straight in the runner's field.
    CodeSteps(std::optional<Patch>& home, std::optional<TaskContext<BuiltInLessonRunner>> task, bool live)
        : home_(home), task_(std::move(task)), live_(live) {}
    // Reports live only when constructed live: applyCode passes false, and performCode passes true
    // only under live timing.
    Timing timing() const override { return live_ ? Timing::live : Timing::instant; }
    // Without a task (the effect case) this returns at once without suspending. With a task it
    // relies on waitFor, which performCode sets before the step starts.
    QCoro::Task<> wait(double seconds) override {
        if (task_) co_await waitFor(*task_, seconds);
    }
    // In the effect case there is no task, so a code step is never cancelled.
    bool isCancelled() const override { return task_ && task_->isCancelled(); }
    std::optional<Patch>& codeHome() override { return home_; }

    // The runner's pause-aware wait (a friend's way in).
    std::function<QCoro::Task<>(TaskContext<BuiltInLessonRunner>, double)> waitFor;

private:
    std::optional<Patch>& home_;
    std::optional<TaskContext<BuiltInLessonRunner>> task_;
    bool live_;
};

// The "sound" op of code steps finds factory sound designs by their exact name (the first such).
void lookUpFactoryDesigns() {
    // The local static's initializer runs once per process, so the lookup is installed on the
    // first code step and later calls do nothing. The lookup walks factoryDesigns() in order and
    // returns the first design whose name matches exactly, else nothing.
    static const bool installed = [] {
        CodeLesson::setSoundDesignLookup([](std::string_view name) -> std::optional<Patch> {
            for (const SoundDesign& design : factoryDesigns())
                if (design.name == name) return design.makePatch();
            return std::nullopt;
        });
        return true;
    }();
    (void)installed;
}

// Whether the installed component has the wanted codes, read as numbers.
bool matches(const PluginComponent& installed, const LessonPluginComponent& wanted) {
    // A code that fourCharCode cannot read makes the match fail, even if the other two codes
    // agree.
    const auto type = fourCharCode(wanted.type), subtype = fourCharCode(wanted.subtype), maker = fourCharCode(wanted.maker);
    return type && subtype && maker && *type == installed.description.type && *subtype == installed.description.subtype &&
           *maker == installed.description.manufacturer;
}

} // namespace

// The wanted list is the outer loop, so an earlier wanted plug-in wins over installed order. For
// example, with wanted [A, B] and installed [B, A], A is returned.
Patch::Plugin BuiltInLessonRunner::choosePlugin(const LessonPluginSpec& spec, const std::vector<PluginComponent>& installed) {
    for (const LessonPluginComponent& wanted : spec.wanted)
        for (const PluginComponent& component : installed)
            if (matches(component, wanted)) return component.record();
    // Only reached when no wanted plug-in is installed; an empty installed list falls through to
    // the record below.
    if (spec.any && !installed.empty()) return installed.front().record();
    Patch::Plugin plugin;
    // With nothing wanted, the result is a default-constructed plug-in record.
    if (spec.wanted.empty()) return plugin;
    const LessonPluginComponent& first = spec.wanted.front();
    plugin.type = first.type;
    plugin.subtype = first.subtype;
    plugin.manufacturer = first.maker;
    // The name falls back to the subtype code text when the wanted entry gives no name.
    plugin.name = first.name.value_or(first.subtype);
    plugin.maker = first.maker;
    return plugin;
}

Patch::Plugin BuiltInLessonRunner::choosePlugin(const LessonPluginSpec& spec) {
    // The spec decides which installed list is searched: effects for an effect, else instruments.
    return choosePlugin(spec, spec.isEffect() ? PluginHost::installedEffects() : PluginHost::installedInstruments());
}

std::optional<Bytes> BuiltInLessonRunner::pluginStateData(const std::string& state) const {
    const std::string_view suffix = ".plist";
    // The ".plist" ending is tested as a suffix of the whole text. For example, "pad.plist" reads
    // a file, while "pad.plist.txt" goes to Base64. Since the text then has at least six
    // characters, state.front() below always has a character to read.
    if (state.size() >= suffix.size() && state.compare(state.size() - suffix.size(), suffix.size(), suffix) == 0) {
        // Only a plain name of the lesson folder: never a path out of it, nor a hidden file.
        if (!folder_ || state.find('/') != std::string::npos || state.front() == '.') return std::nullopt;
        // The path is the folder joined with the bare name, opened in binary so the bytes arrive
        // unchanged.
        std::ifstream file(*folder_ / state, std::ios::binary);
        if (!file) return std::nullopt;
        // The whole file is read into one buffer, however large.
        Bytes data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) return std::nullopt;
        return data;
    }
    // Any text without the ".plist" ending is decoded as Base64; text that does not decode gives
    // none.
    return base64Bytes(state);
}

// Runs a code step as an effect: no task and not live, so the step's waits return at once and it
// completes inside perform.
void BuiltInLessonRunner::applyCode(const CodeAction& action) {
    lookUpFactoryDesigns();
    CodeSteps steps(codeHome_, std::nullopt, false);
    // done is checked only for readiness. A step that suspended anyway is warned about, not
    // awaited.
    QCoro::Task<> done = CodeLesson::perform(action, model_, steps);
    // Nothing in an effect waits: the step is over here, and the next snapshot holds its edits.
    if (!done.isReady()) qCWarning(lessonsApplyLog, "Lesson %s: a code step did not finish at once", lesson_.id.c_str());
}

// The action is taken by value because a coroutine keeps its parameters in its frame; a reference
// could outlive the caller's action across the step's waits.
QCoro::Task<> BuiltInLessonRunner::performCode(Context task, CodeAction action) {
    lookUpFactoryDesigns();
    BuiltInLessonRunner& runner = task.owner();
    // Under instant timing the step still gets the task, so cancellation ends it, but it reports
    // instant timing and its waits only yield.
    CodeSteps steps(runner.codeHome_, task, runner.timing_ == Timing::live);
    // The lambda reaches the runner's private static wait, which is pause-aware and cancellable,
    // and hands it to CodeSteps.
    steps.waitFor = [](Context context, double seconds) { return wait(context, seconds); };
    co_await CodeLesson::perform(std::move(action), runner.model_, steps);
}

void BuiltInLessonRunner::addPlugin(const LessonPluginSpec& spec) {
    const Patch::Plugin plugin = choosePlugin(spec);
    std::string id;
    // With spec.on, the plug-in goes onto the first existing link between the two references. An
    // unresolvable reference or a missing link adds nothing and leaves the alias unset.
    if (spec.on) {
        auto from = resolveReference(spec.on->first), to = resolveReference(spec.on->second);
        if (!from || !to) return;
        const Patch::Link* link = findLink(model_.patch(), *from, *to);
        if (!link) return;
        // insertEffectPlugin receives the link's id, so the chosen plug-in is placed on that link.
        id = model_.insertEffectPlugin(plugin, std::string(link->id));
    } else {
        id = model_.addPluginModule(plugin);
    }
    // The alias is mapped to the new node's id, so later cues can name the plug-in.
    if (spec.alias) ids_[*spec.alias] = id;
}

// Worked case: ids {"filt": "M/lp"}, module "M", target "filt.cutoff" gives "lp.cutoff". If "filt"
// maps to "osc", which lies outside M, or is unknown, the target is returned as written. The
// trailing "/" keeps a module "M2" from matching "M".
std::string BuiltInLessonRunner::targetInModule(const Names& ids, const std::string& module, const std::string& target) {
    const std::size_t dot = target.find('.');
    // Only the first point splits. A point at the start or end, or none at all, returns the target
    // unchanged.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= target.size()) return target;
    const auto found = ids.find(target.substr(0, dot));
    const std::string inside = module + "/";
    if (found == ids.end() || !found->second.starts_with(inside)) return target;
    return found->second.substr(inside.size()) + target.substr(dot);
}

// A name the lesson never mapped is returned as itself, so cues may also use real node ids.
std::string BuiltInLessonRunner::nodeID(const std::string& name) const {
    auto found = ids_.find(name);
    return found == ids_.end() ? name : found->second;
}

// The text is split at every point and empty pieces are dropped. So "osc..out" gives ("osc",
// "out"), while "a.b.c", "", and "osc" give none. The name in the first piece is turned into a
// node id.
std::optional<std::pair<std::string, std::string>> BuiltInLessonRunner::resolveReference(std::string_view text) const {
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    // begin reaches size() + 1 after the last piece, which ends the loop; empty text makes one
    // pass and keeps no piece.
    while (begin <= text.size()) {
        std::size_t end = text.find('.', begin);
        if (end == std::string_view::npos) end = text.size();
        if (end > begin) pieces.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    return std::make_pair(nodeID(pieces[0]), pieces[1]);
}

// Splits at the first point only, so "osc.a.b" gives the knob "a.b". When the node's plug-in card
// has a knob of that name, the card's parameter key replaces the name.
std::optional<std::pair<std::string, std::string>> BuiltInLessonRunner::resolveKnob(std::string_view text) const {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return std::nullopt;
    std::string node = nodeID(std::string(text.substr(0, dot)));
    std::string knob(text.substr(dot + 1));
    if (auto card = model_.pluginKnob(node, knob)) knob = std::string(card->param);
    return std::make_pair(std::move(node), std::move(knob));
}

// Uses the same split as resolveKnob but keeps the second piece as written, as a view id of the
// module's face.
std::optional<std::pair<std::string, std::string>> BuiltInLessonRunner::faceControl(std::string_view text) const {
    std::size_t dot = text.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size()) return std::nullopt;
    return std::make_pair(nodeID(std::string(text.substr(0, dot))), std::string(text.substr(dot + 1)));
}

// Each setting is tried on its own, so one refused setting is counted, logged, and skipped, and
// the others still apply.
void BuiltInLessonRunner::applyParams(const std::string& node, const LessonParams& params) {
    for (const auto& [name, value] : params) { // a std::map: in name order
        try {
            model_.setParamChecked(node, name, value);
        } catch (const std::exception& error) {
            ++dropped_;
            qCInfo(lessonsApplyLog, "Lesson %s: %s.%s was not set: %s", lesson_.id.c_str(), node.c_str(),
                   name.c_str(), error.what());
        }
    }
}

// The lesson's names belong to the selected track's sound. Before the change, the current names
// are saved under the selected track's id. After it, the names of the track now selected are
// loaded, or left empty if that track has none saved.
void BuiltInLessonRunner::trackSwap(const std::function<void()>& change) {
    if (auto before = selectedTrackID()) idsByTrack_[*before] = ids_;
    change();
    ids_.clear();
    if (auto after = selectedTrackID())
        if (auto found = idsByTrack_.find(*after); found != idsByTrack_.end()) ids_ = found->second;
}

void BuiltInLessonRunner::addTrack(const LessonTrackSpec& spec) {
    if (!transport_) return;
    SongModel& songModel = transport_->song();
    // At the song's track limit, nothing is added.
    if (songModel.song().tracks.size() >= Song::maxTracks) return;
    const Song live = songModel.liveSong();
    const PatternContext context = patternNotationContext(live);
    Clip empty;
    empty.schemaVersion = 1;
    empty.name = "";
    // The empty clip spans one bar per chord of the context, and at least one bar, in four beats a
    // bar, at the context's tempo, key and scale.
    empty.lengthBars = std::max(1, int(context.chords.size()));
    empty.beatsPerBar = 4;
    empty.tempo = context.tempo;
    empty.key = context.key;
    empty.scale = context.scale;
    Song::Track track;
    // The "empty" sound is the default track sound at volume 0.7 with seed 0; any other text is
    // looked up as a design slug.
    if (spec.sound == "empty") {
        track.patch = SongModel::defaultTrackPatch();
        if (spec.name) track.patch.name = *spec.name;
        track.name = spec.name.value_or("Track");
        track.clip = empty;
        track.volume = 0.7;
        track.seed = 0;
    } else {
        const SoundDesign* design = nullptr;
        for (const SoundDesign& candidate : factoryDesigns())
            if (candidate.slug == spec.sound) {
                design = &candidate;
                break;
            }
        // A slug that matches no factory design adds nothing.
        if (!design) return;
        // A song without chords is first given the context's chords, key and scale, so the song
        // plays what the design's track was built over.
        if (live.chords.empty()) {
            SongModel::Settings settings;
            settings.key = context.key;
            settings.scale = context.scale;
            std::vector<std::string> chords;
            for (const Chord& chord : context.chords) chords.push_back(chord.description());
            settings.chords = chords;
            songModel.applySettings(settings);
        }
        track = designTrack(*design, context);
    }
    // Keys are "node.setting", split at the first point. A key without a point, or one naming no
    // node of the track's sound, is skipped; otherwise the first node with that id takes the
    // value.
    for (const auto& [key, value] : spec.params) {
        std::size_t dot = key.find('.');
        if (dot == std::string::npos) continue;
        const std::string node = key.substr(0, dot), setting = key.substr(dot + 1);
        for (Patch::Node& candidate : track.patch.nodes)
            if (std::string_view(candidate.id) == node) {
                candidate.params[setting] = value;
                break;
            }
    }
    if (spec.name) track.name = *spec.name;
    // "none" empties even a design's clip. Chords are applied afterwards and win over it: centred
    // at note 62 and velocity 0.7 unless given.
    if (spec.clip == "none") track.clip = empty;
    if (spec.chords) track.clip = chordClip(*spec.chords, int(spec.center.value_or(62)), spec.velocity.value_or(0.7), context);
    if (spec.volume) track.volume = *spec.volume;
    if (spec.seed) track.seed = *spec.seed;
    // Inserting inside trackSwap saves the current track's names first. The new track's names are
    // then cleared whatever trackSwap loaded.
    trackSwap([&] { songModel.insertTrack(std::move(track)); });
    ids_.clear();
}

void BuiltInLessonRunner::newLessonSong(const LessonSongSettings& settings) {
    // Dereferences transport_ without a check; the song verb returns before calling this when
    // there is no transport.
    SongModel& songModel = transport_->song();
    Song live = songModel.liveSong();
    int selected = songModel.selected();
    // A selection outside the song's tracks leaves the song as it is.
    if (selected < 0 || std::size_t(selected) >= live.tracks.size()) return;
    Song::Track track = live.tracks[std::size_t(selected)];
    if (settings.track) track.name = *settings.track;
    track.clip.notes.clear();
    track.muted = false;
    track.solo = false;
    track.volume = settings.volume.value_or(Song::Track::defaultVolume);
    // A missing seed or a seed of 0 draws a random one.
    track.seed = settings.seed && *settings.seed != 0 ? *settings.seed : SongModel::randomSeed();
    // Part 0 is selected and parts 1 onwards are reset to the default sound, so the new song's
    // single track on part 0 is the only part with a sound of its own.
    model_.audio().selectPart(0);
    for (int part = 1; part < int(Song::maxTracks); ++part) songModel.loadPart(part, Patch::defaultPatch());
    Song song;
    song.schemaVersion = 1;
    song.name = settings.name.value_or("My song");
    // The tempo is read back from the song model's live song and carried into the new song.
    song.tempo = songModel.liveSong().tempo;
    song.visual = model_.visual();
    song.tracks = {std::move(track)};
    songModel.loadSong(std::move(song), 0, false);
}

void BuiltInLessonRunner::addFace(const LessonFaceView& view) {
    const std::string module = nodeID(view.module);
    FaceViewRequest request;
    request.kind = view.kind;
    request.parent = view.parent;
    request.id = view.alias;
    request.text = view.text;
    request.spacing = view.spacing;
    // The target and every extra target are rewritten relative to the module with targetInModule,
    // so a lesson name for a node inside the module becomes its path there.
    if (view.target) request.target = targetInModule(ids_, module, *view.target);
    request.from = view.from;
    request.to = view.to;
    for (const LessonTargetSpec& also : view.alsoTurns)
        request.also.push_back({targetInModule(ids_, module, also.target), also.from, also.to});
    request.modifiers = view.modifiers;
    request.states = view.states;
    // An unknown built-in control leaves the picture and size unset, and the view is still added.
    if (view.control)
        if (auto found = findBuiltInControl(*view.control)) {
            request.picture = ControlSet::pictureWithOrigin(found->first, found->second);
            request.size = found->second.size;
        }
    const std::string id = model_.addFaceView(module, request);
    // The alignment is a second change, named "Align", on the view just added. If it is refused,
    // the refusal is counted and logged and the view stays, unaligned.
    if (view.alignment) {
        try {
            model_.changeFaceView(id, module, "Align", {}, [&](PanelView& added) { added.alignment = view.alignment; });
        } catch (const std::exception& error) {
            ++dropped_;
            qCInfo(lessonsApplyLog, "Lesson %s: %s was not aligned: %s", lesson_.id.c_str(), id.c_str(), error.what());
        }
    }
    // When that module's face is being edited, the new view becomes the selection.
    if (model_.faceEditing() == module) model_.setFaceSelection(id);
}

void BuiltInLessonRunner::apply(const LessonAction& action) {
    // The event is reported before the check below, so a skipped action still shows as "apply
    // VERB".
    event(std::string("apply ") + std::string(LessonAction::verbName(action.verb())));
    // While the learner keeps their own sound, only the verbs actsOnYourSound allows take effect.
    if (soundIsYours_ && !actsOnYourSound(action.verb())) return;
    // Any exception from the effect ends this action only: it is counted in dropped_ and logged,
    // and the lesson goes on.
    try {
        applyOrLog(action);
    } catch (const std::exception& error) {
        ++dropped_;
        qCInfo(lessonsApplyLog, "Lesson %s: %s dropped: %s", lesson_.id.c_str(),
               std::string(LessonAction::verbName(action.verb())).c_str(), error.what());
    }
}

void BuiltInLessonRunner::applyOrLog(const LessonAction& action) {
    // Gives none without a transport, so the track verbs below do nothing when the lesson touches
    // no song.
    auto songIndex = [this](const std::string& track) -> std::optional<int> {
        if (!transport_) return std::nullopt;
        return transport_->song().trackIndex(track);
    };
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Action::Add>) {
                // The settings are copied in the map's name order into the pairs addModule takes.
                std::vector<std::pair<std::string, float>> settings(a.params.begin(), a.params.end());
                std::string id = model_.addModule(a.type, std::nullopt, settings, false);
                if (a.alias) ids_[*a.alias] = id;
            } else if constexpr (std::is_same_v<A, Action::Insert>) {
                // Insert needs both references to resolve and a link between them. Otherwise it
                // returns quietly, without counting a drop.
                auto from = resolveReference(a.from), to = resolveReference(a.to);
                if (!from || !to) return;
                const Patch::Link* link = findLink(model_.patch(), *from, *to);
                if (!link) return;
                std::string id = model_.insertModule(a.type, std::string(link->id));
                if (a.alias) ids_[*a.alias] = id;
                // The settings go onto the inserted module's new id, after insertion.
                applyParams(id, a.params);
            } else if constexpr (std::is_same_v<A, Action::Duplicate>) {
                std::string id = model_.duplicateModule(nodeID(a.module));
                if (a.alias) ids_[*a.alias] = id;
                applyParams(id, a.params);
            } else if constexpr (std::is_same_v<A, Action::Replace>) {
                // Replace keeps the module's id, so its aliases stay valid and its settings land
                // on the new type.
                std::string id = nodeID(a.module);
                model_.replaceModule(id, a.type);
                applyParams(id, a.params);
            } else if constexpr (std::is_same_v<A, Action::Connect>) {
                auto from = resolveReference(a.from), to = resolveReference(a.to);
                if (!from || !to) return;
                model_.connect(from->first, from->second, to->first, to->second);
            } else if constexpr (std::is_same_v<A, Action::Disconnect>) {
                auto from = resolveReference(a.from), to = resolveReference(a.to);
                if (!from || !to) return;
                // Only the first matching link is removed; a missing link is not an error.
                if (const Patch::Link* link = findLink(model_.patch(), *from, *to))
                    model_.disconnect(std::string(link->id));
            } else if constexpr (std::is_same_v<A, Action::Set>) {
                auto knob = resolveKnob(a.knob);
                // Only the last value is applied here; the values before it are the path a live
                // turn moves through. For example, [0.2, 0.5, 0.8] sets 0.8.
                if (!knob || a.values.empty()) return;
                // A plug-in's parameter that its card shows no knob for is set in the plug-in itself.
                const Patch::Node* node = model_.patch().node(knob->first);
                // A plug-in parameter without a card knob is set on the plug-in. A card knob or a
                // module setting goes through setParamChecked, whose refusal apply counts as a
                // drop.
                if (node && node->plugin() && !model_.pluginKnob(knob->first, knob->second))
                    model_.setPluginKnob(knob->first, knob->second, a.values.back());
                else
                    model_.setParamChecked(knob->first, knob->second, a.values.back());
            } else if constexpr (std::is_same_v<A, Action::Monitor>) {
                setListenAs(a.mode);
            } else if constexpr (std::is_same_v<A, Action::Analyzer>) {
                std::string id = nodeID(a.module);
                // Clearing comes first, then the view, then the mark, so a single action can clear
                // an old mark and place a new one.
                if (a.clear) model_.setAnalyzerDisplayFromLesson(id, std::nullopt);
                if (a.view) model_.setAnalyzerDisplay(*a.view, id);
                if (a.hz) model_.setAnalyzerDisplayFromLesson(id, AnalyzerMark{*a.hz, a.label});
            } else if constexpr (std::is_same_v<A, Action::Rings>) {
                setShowsRings(a.on);
            } else if constexpr (std::is_same_v<A, Action::Open>) {
                if (a.on) model_.openModule(nodeID(a.module));
                else model_.closeModule(nodeID(a.module));
            } else if constexpr (std::is_same_v<A, Action::Edit>) {
                model_.startEditingFace(nodeID(a.module));
            } else if constexpr (std::is_same_v<A, Action::Library>) {
                // A missing or malformed knob closes the strip library instead of opening it.
                std::optional<std::pair<std::string, std::string>> control;
                if (a.knob) control = faceControl(*a.knob);
                if (!control) {
                    model_.setStripLibrary(std::nullopt);
                    return;
                }
                // Face editing is started only when another face, or none, is being edited; then
                // the view is selected and the library opened on it.
                if (model_.faceEditing() != control->first) model_.startEditingFace(control->first);
                model_.setFaceSelection(control->second);
                model_.setStripLibrary(StripLibraryRequest{control->first, control->second});
            } else if constexpr (std::is_same_v<A, Action::Look>) {
                auto control = faceControl(a.knob);
                auto picture = builtInControlImage(a.control);
                // Look needs both a well-formed control and a known built-in picture; otherwise
                // nothing changes.
                if (!control || !picture) return;
                model_.applyStripLook(control->second, control->first, *picture);
            } else if constexpr (std::is_same_v<A, Action::Background>) {
                auto picture = builtInControlImage(a.control);
                // An unknown built-in picture changes nothing.
                if (!picture) return;
                const std::string module = nodeID(a.module);
                model_.setViewBackground(a.view, module, picture);
                if (model_.faceEditing() == module) model_.setFaceSelection(a.view);
            } else if constexpr (std::is_same_v<A, Action::Turn>) {
                auto control = faceControl(a.knob);
                if (!control || a.values.empty()) return;
                // The sound before the turn is stored in panelKnobStart ahead of turning.
                // endFaceControlTurn then closes the turn under the name "Turn" followed by the
                // view.
                model_.ensureOwnPatch();
                model_.panelKnobStart = model_.patch();
                model_.turnFaceControl(control->first, control->second, a.values.back());
                model_.endFaceControlTurn("Turn " + control->second);
            } else if constexpr (std::is_same_v<A, Action::Face>) {
                addFace(a.view);
            } else if constexpr (std::is_same_v<A, Action::ShowPlugin>) {
                const std::string id = nodeID(a.module);
                // Closing always goes ahead; showing depends on the plug-in's status below.
                if (!a.on) {
                    model_.closePluginWindow(id);
                    return;
                }
                const std::shared_ptr<PluginHost>& plugins = model_.audio().plugins();
                // A plug-in still loading (or failed, or missing) has no window to show yet.
                auto status = plugins ? plugins->status(model_.audio().selectedPart(), id) : std::nullopt;
                if (status && status->kind == PluginHost::Status::Case::ready) model_.showPluginWindow(id);
            } else if constexpr (std::is_same_v<A, Action::PluginKnob>) {
                const std::string id = nodeID(a.module);
                const std::shared_ptr<PluginHost>& plugins = model_.audio().plugins();
                // Without a plug-in host, or when the selected part's plug-in has no parameter of
                // that name, no card knob is added.
                if (!plugins) return;
                if (auto parameter = plugins->findParameter(model_.audio().selectedPart(), id, a.param))
                    model_.addPluginKnob(id, parameter->address);
            } else if constexpr (std::is_same_v<A, Action::Module>) {
                std::vector<std::string> mapped;
                // Lesson names become node ids before grouping. Names the lesson never mapped
                // stand for themselves.
                for (const std::string& node : a.nodes) mapped.push_back(nodeID(node));
                std::string id = model_.makeModule(a.name, mapped);
                // Every alias that pointed at a grouped node now points inside the module. For
                // example, with ids {"f": "lp"}, nodes ["f"] and new module "M", "f" becomes
                // "M/lp".
                for (auto& [alias, node] : ids_)
                    if (std::find(mapped.begin(), mapped.end(), node) != mapped.end()) node = id + "/" + node;
                // Each name in the action is also mapped directly, which covers node ids written
                // as themselves.
                for (std::size_t i = 0; i < a.nodes.size(); ++i) ids_[a.nodes[i]] = id + "/" + mapped[i];
                if (a.alias) ids_[*a.alias] = id;
            } else if constexpr (std::is_same_v<A, Action::Transport>) {
                if (!transport_) return;
                if (a.play) {
                    // Play starts the song only when it is not already playing; any other value
                    // stops it.
                    if (!transport_->isPlaying()) transport_->playSong();
                } else {
                    transport_->stopSong();
                }
            } else if constexpr (std::is_same_v<A, Action::Select>) {
                auto index = songIndex(a.track);
                if (!index) return;
                // Selecting goes through trackSwap, so the names follow the track that is now
                // selected.
                trackSwap([&] { transport_->song().selectTrack(*index); });
            } else if constexpr (std::is_same_v<A, Action::Mute>) {
                if (auto index = songIndex(a.track)) transport_->song().setMuted(a.on, *index);
            } else if constexpr (std::is_same_v<A, Action::Solo>) {
                if (auto index = songIndex(a.track)) transport_->song().setSolo(a.on, *index);
            } else if constexpr (std::is_same_v<A, Action::CopyTrack>) {
                // Copying needs a transport and room below the track limit.
                if (!transport_ || transport_->song().song().tracks.size() >= Song::maxTracks) return;
                auto index = songIndex(a.track);
                if (!index) return;
                const std::string source = transport_->song().song().tracks[std::size_t(*index)].id;
                Names sourceNames;
                // The source's names come from the live ids_ if it is the selected track, else
                // from those saved for it.
                if (source == selectedTrackID()) sourceNames = ids_;
                else if (auto found = idsByTrack_.find(source); found != idsByTrack_.end()) sourceNames = found->second;
                trackSwap([&] { transport_->song().duplicateTrack(*index, a.name); });
                // After the copy, ids_ is set to the source's names as the selected track's names,
                // and the volume is set on the selected track.
                ids_ = sourceNames;
                if (a.volume) transport_->song().setVolume(transport_->song().selected(), *a.volume);
            } else if constexpr (std::is_same_v<A, Action::Track>) {
                addTrack(a.spec);
            } else if constexpr (std::is_same_v<A, Action::Song>) {
                if (!transport_) return;
                const LessonSongSettings& s = a.settings;
                // A new song is made inside trackSwap, so the old track's names are saved; its
                // name comes from newLessonSong, and the settings below skip it.
                if (s.newSong.value_or(false)) trackSwap([&] { newLessonSong(s); });
                SongModel::Settings settings;
                if (!s.newSong.value_or(false)) settings.name = s.name;
                settings.tempo = s.tempo;
                settings.key = s.key;
                settings.scale = s.scale;
                settings.chords = s.chordSymbols();
                // A visual naming no built-in shader is ignored; the rest of the settings still
                // apply.
                if (s.visual)
                    if (const BuiltInShader* shader = BuiltInShader::find(*s.visual))
                        settings.visual = Visual(shader->shader, std::nullopt, shader->id);
                transport_->song().applySettings(settings);
            } else if constexpr (std::is_same_v<A, Action::Code>) {
                applyCode(a.action);
            } else if constexpr (std::is_same_v<A, Action::AddPlugin>) {
                addPlugin(a.spec);
            } else if constexpr (std::is_same_v<A, Action::PluginState>) {
                const std::optional<Bytes> data = pluginStateData(a.state);
                // A state that cannot be read or decoded stores nothing and is not counted as a
                // drop.
                if (!data) return;
                model_.storePluginState(nodeID(a.module), *data, a.name);
            } else {
                // point, riff, useRiff, loop, pause, play, perform, hover, waitForNarration and rest
                // act only live.
            }
        },
        action.value);
}

} // namespace vl
