/*
 * Plays one built-in lesson step by step: each step's narration is spoken while its cues run at
 * their marks in that narration, and a "your turn" step hands the window to the learner until they
 * carry on. goToStep takes a Snapshot and starts runStep as a coroutine Task. At its end the step
 * schedules the next one through a zero-delay single shot. Snapshots hold the open sound and, for
 * song lessons, the song, sharing every unchanged piece with the snapshot before. back and next
 * restore them. The step task, key-light tasks, voice callbacks and the Back/Next/pause calls all
 * share phase_, index_, riff_, ids_, isLooping_ and playsOwnNotes_.
 */
#include "app/lessons/BuiltInLessonRunner.h"

#include "app/audio/AudioHost.h"
#include "app/clips/ClipPlayer.h"
#include "app/clips/ClipScheduler.h"
#include "app/clips/Song.h"
#include "app/lessons/LessonLibrary.h"
#include "app/lessons/LessonNarration.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "app/shell/LessonPointer.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/plugins/PluginUnit.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"

#include <QLoggingCategory>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace vl {

namespace {

Q_LOGGING_CATEGORY(lessonsLog, "lessons")

using Verb = LessonAction::Verb;

// Negative seconds clamp to zero, and duration_cast truncates to the clock's unit, so -0.3 gives a
// zero duration.
Clock::Duration seconds(double s) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(std::max(0.0, s)));
}

// Signed: negative when `to` comes before `from`.
double secondsBetween(Clock::Instant from, Clock::Instant to) {
    return std::chrono::duration<double>(to - from).count();
}

// Whether the text holds "listen" in any case.
bool mentionsListen(std::string_view text) {
    // runStep and startLoop use this as the default for ducking: a step whose text mentions
    // listening does not duck unless its `duck` field says so.
    return toLowerAscii(text).find("listen") != std::string::npos;
}

// Two decimals for event text, e.g. 0.5 gives "0.50".
std::string format2(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

const char* phaseName(LessonRunner::Phase phase) {
    switch (phase) {
    case LessonRunner::Phase::playing: return "playing";
    case LessonRunner::Phase::paused: return "paused";
    case LessonRunner::Phase::yourTurn: return "yourTurn";
    case LessonRunner::Phase::done: return "done";
    case LessonRunner::Phase::stopped: return "stopped";
    }
    // An out-of-range phase value gives an empty name.
    return "";
}

// Without a mark, these verbs wait for the narration to end before sounding (performCue).
bool isMusic(Verb verb) { return verb == Verb::riff || verb == Verb::play || verb == Verb::perform; }

} // namespace

// Seconds that a cue's effect is started ahead of its narration mark, so that it lands on the
// mark. Without a performer, performLive also waits this long before applying. Verbs not listed
// have no lead.
double BuiltInLessonRunner::leadTime(Verb verb) {
    switch (verb) {
    case Verb::add: case Verb::duplicate: case Verb::replace: case Verb::track: case Verb::face:
    case Verb::addPlugin: case Verb::pluginKnob: case Verb::pluginState: return 1.82;
    case Verb::insert: return 1.92;
    case Verb::connect: return 1.8;
    case Verb::disconnect: return 1.35;
    case Verb::set: case Verb::library: case Verb::turn: case Verb::background: return 1.32;
    case Verb::module: return 2.54;
    case Verb::look: return 2.3;
    case Verb::copyTrack: return 2.0;
    case Verb::select: case Verb::transport: case Verb::mute: case Verb::solo: case Verb::open: case Verb::edit:
    case Verb::showPlugin: return 0.82;
    case Verb::hover: return 0.7;
    case Verb::analyzer: return 0.6;
    case Verb::point: case Verb::song: return 0.4;
    default: return 0;
    }
}

// The verbs still run once the sound is the learner's (soundIsYours_). performLive skips every
// other verb.
bool BuiltInLessonRunner::actsOnYourSound(Verb verb) {
    switch (verb) {
    case Verb::point: case Verb::riff: case Verb::monitor: case Verb::useRiff: case Verb::loop: case Verb::pause:
    case Verb::analyzer: case Verb::play: case Verb::perform: case Verb::transport: case Verb::rings: case Verb::open:
    case Verb::library: case Verb::hover: case Verb::edit: case Verb::showPlugin: case Verb::waitForNarration:
    case Verb::rest: return true;
    default: return false;
    }
}

BuiltInLessonRunner::BuiltInLessonRunner(Lesson lesson, Setup setup)
    : lesson_(std::move(lesson)), recording_(setup.recording), timing_(setup.timing), model_(setup.model),
      transport_(setup.transport), clock_(setup.clock ? *setup.clock : Clock::current()),
      voice_(std::move(setup.voice)), audio_(std::move(setup.audio)), duck_(std::move(setup.duck)),
      show_(std::move(setup.show)), listenAs_(std::move(setup.setListenAs)), performer_(std::move(setup.performer)) {
    // All indexes (index_, snapshots_, the goToStep argument) refer to this filtered list, not to
    // the lesson's full step list.
    steps_ = lesson_.filterSteps(Lesson::platformName, recording_);
    riff_ = lesson_.riff;
    // Without a voice, a silent one on the same clock still times the narration and reports its
    // end, which the waits on isSpeaking_ need.
    if (!voice_) voice_ = std::make_unique<SilentLessonVoice>(clock_);
    folder_ = setup.folder ? std::move(setup.folder) : lessonContentFolder();
}

// The tasks reach the runner through task.owner(), so they are cancelled here before the members
// they use go away.
BuiltInLessonRunner::~BuiltInLessonRunner() {
    stepTask_.cancel();
    heldNotes_.cancel();
    keyLights_.cancel();
    if (voice_) voice_->stop();
}

// A count from 0 to 4: one for each of the three tasks that runs and one for a pending next-step
// shot.
int BuiltInLessonRunner::runningTasks() const {
    return int(stepTask_.isRunning()) + int(heldNotes_.isRunning()) + int(keyLights_.isRunning()) +
           int(nextStep_.isPending());
}

// ---- Observable state -------------------------------------------------------------------------

void BuiltInLessonRunner::event(const std::string& text) {
    // Events are plain text such as "step 3", "phase paused" or "cue play".
    if (onEvent) onEvent(text);
}

// Like the setters below, this signals only on a real change, so repeating a phase adds no event.
void BuiltInLessonRunner::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    event(std::string("phase ") + phaseName(phase));
    Q_EMIT phaseChanged();
}

void BuiltInLessonRunner::setKeys(NoteSet keys) {
    if (keys_ == keys) return;
    keys_ = keys;
    Q_EMIT keysChanged();
}

void BuiltInLessonRunner::setFocus(std::optional<std::string> focus) {
    if (focus_ == focus) return;
    focus_ = std::move(focus);
    Q_EMIT focusChanged();
}

void BuiltInLessonRunner::setSpeaking(bool speaking) {
    if (isSpeaking_ == speaking) return;
    isSpeaking_ = speaking;
    Q_EMIT speakingChanged();
}

void BuiltInLessonRunner::setShowsRings(bool on) {
    if (showsRings_ == on) return;
    showsRings_ = on;
    Q_EMIT showsRingsChanged();
}

// The event rounds the decibels: duck(-12.4f, 0.5) logs "duck -12 0.50".
void BuiltInLessonRunner::duck(float decibels, double seconds) {
    event("duck " + std::to_string(int(std::lround(decibels))) + " " + format2(seconds));
    if (duck_) duck_(decibels, seconds);
}

// None without a transport or when the selection is out of range (e.g. -1 with nothing selected).
std::optional<std::string> BuiltInLessonRunner::selectedTrackID() const {
    if (!transport_) return std::nullopt;
    const SongModel& song = transport_->song();
    int index = song.selected();
    if (index < 0 || std::size_t(index) >= song.song().tracks.size()) return std::nullopt;
    return song.song().tracks[std::size_t(index)].id;
}

// Zero when the voice reports no position.
double BuiltInLessonRunner::narrationPosition() const { return voice_->position().value_or(0); }

// Song lessons play on the selected track's index (0 without a transport). Others play on the
// sound model's selected part.
int BuiltInLessonRunner::lessonPart() const {
    if (lesson_.usesSong()) return transport_ ? transport_->song().selected() : 0;
    return model_.audio().selectedPart();
}

// The audio engine is resumed if needed. Then the clip alone becomes a one-clip pattern on the
// lesson's part and plays with its own key, scale and tempo.
void BuiltInLessonRunner::playClip(const Clip& clip, bool loops) {
    if (!transport_ || !transport_->player()) return;
    if (!model_.audio().isRunning()) model_.audio().resume();
    ClipScheduler::Pattern pattern = ClipScheduler::makePattern({{clip, lessonPart()}}, clip.beatsPerBar, 1);
    transport_->player()->play(std::move(pattern), loops, makeHarmony(clip.key, clip.scale, {}), clip.tempo);
}

void BuiltInLessonRunner::stopPlayer() {
    if (!transport_ || !transport_->player()) return;
    // The stop runs asynchronously on the audio control's queue, with a copy of the player pointer
    // taken now.
    model_.audio().control().queue().async([player = transport_->player()] { player->stop(); });
}

// ---- Lifecycle --------------------------------------------------------------------------------

void BuiltInLessonRunner::start(const Patch& startPatch) {
    // The learner's song is kept among the earlier versions before anything of the lesson touches
    // it: a lesson run to its end leaves the song it built open.
    if (transport_) transport_->song().keepBeforeReplacing();
    // Only song lessons remember the song and its selection. stop() loads them back unless the
    // song is kept.
    if (transport_ && lesson_.usesSong()) {
        SongModel& song = transport_->song();
        songBefore_ = SongBefore{std::make_shared<const Song>(song.liveSong()), song.selected()};
    }
    // When the start sound fails to open, this is logged and the lesson goes on with whatever
    // sound is open.
    try {
        model_.open(startPatch);
    } catch (const std::exception& error) {
        qCInfo(lessonsLog, "Lesson %s: the start sound did not open: %s", lesson_.id.c_str(), error.what());
    }
    patchName_ = startPatch.name;
    // A lesson with no steps for this platform goes straight to done.
    if (!steps_.empty()) goToStep(0);
    else finish();
}

void BuiltInLessonRunner::goToStep(int index) {
    // A shot still pending from the step before is dropped, so it cannot move past the step
    // started here.
    nextStep_.cancel();
    if (index_ != index) {
        index_ = index;
        Q_EMIT stepChanged();
    }
    // Back and Next jump to steps, so the riff is rebuilt from the UseRiff cues of the earlier
    // steps rather than carried along.
    riff_ = riffBefore(index);
    // The snapshot records the state at the start of this step, which back() and next() restore.
    // keepAsLast makes it the base that the next snapshot shares pieces with.
    Snapshot taken = snapshot();
    keepAsLast(taken);
    snapshots_[index] = std::move(taken);
    event("step " + std::to_string(index + 1));
    // The step runs as a task on clock_, owned by this runner and referring back to it through the
    // task's owner.
    stepTask_ = Task::start(this, [index](Context task) { return runStep(task, index); }, clock_);
}

namespace {

// The song's own settings: everything but its tracks.
Song songSettings(const Song& song) {
    // The tracks are left empty. The snapshot keeps them one by one.
    Song settings;
    settings.schemaVersion = song.schemaVersion;
    settings.name = song.name;
    settings.tempo = song.tempo;
    settings.key = song.key;
    settings.scale = song.scale;
    settings.chords = song.chords;
    settings.visual = song.visual;
    return settings;
}

// A track's record without its sound.
Song::Track trackRecord(const Song::Track& track, const Clip& clip) {
    // The patch is left empty here because the track's sound is kept as separate PatchPieces.
    return Song::Track{track.id, track.name, Patch{}, clip, track.volume, track.muted, track.solo, track.seed};
}

// The piece shared when it equals the earlier one, else a new one.
template <class Value>
std::shared_ptr<const Value> shareIfSame(const std::shared_ptr<const Value>& earlier, Value value) {
    // The two are compared by value. When they are equal, the earlier pointer is kept, so
    // unchanged snapshots share memory.
    if (earlier && *earlier == value) return earlier;
    return std::make_shared<const Value>(std::move(value));
}

} // namespace

// Rebuilds the patch: the copied fields of `rest`, with every node appended in order.
Patch BuiltInLessonRunner::PatchPieces::whole() const {
    Patch patch = *rest;
    patch.nodes.reserve(nodes.size());
    for (const auto& node : nodes) patch.nodes.push_back(*node);
    return patch;
}

// Splits the patch into its non-node fields and one shared pointer per node, reusing the earlier
// pieces that are equal. When nothing differs, the earlier object itself is returned. Example: a
// 3-node patch where only node 1 changed gives new pieces whose nodes 0 and 2 point at the earlier
// ones.
std::shared_ptr<const BuiltInLessonRunner::PatchPieces>
BuiltInLessonRunner::PatchPieces::of(const Patch& patch, const std::shared_ptr<const PatchPieces>& earlier) {
    auto pieces = std::make_shared<PatchPieces>();
    // `same` can only hold when the earlier pieces have as many nodes. Any new piece below clears
    // it.
    bool same = earlier && earlier->nodes.size() == patch.nodes.size();
    // Everything but the nodes, field by field so that nothing is copied when it did not change.
    if (earlier && earlier->rest->schemaVersion == patch.schemaVersion && earlier->rest->id == patch.id &&
        earlier->rest->name == patch.name && earlier->rest->links == patch.links && earlier->rest->meta == patch.meta &&
        earlier->rest->macros == patch.macros) {
        pieces->rest = earlier->rest;
    } else {
        Patch rest;
        rest.schemaVersion = patch.schemaVersion;
        rest.id = patch.id;
        rest.name = patch.name;
        rest.links = patch.links;
        rest.meta = patch.meta;
        rest.macros = patch.macros;
        pieces->rest = std::make_shared<const Patch>(std::move(rest));
        same = false;
    }
    pieces->nodes.reserve(patch.nodes.size());
    for (std::size_t i = 0; i < patch.nodes.size(); ++i) {
        // Nodes are matched by position, so an inserted node makes every node after it a new
        // piece.
        if (earlier && i < earlier->nodes.size() && *earlier->nodes[i] == patch.nodes[i]) {
            pieces->nodes.push_back(earlier->nodes[i]);
        } else {
            pieces->nodes.push_back(std::make_shared<const Patch::Node>(patch.nodes[i]));
            same = false;
        }
    }
    if (same) return earlier;
    return pieces;
}

// Each track is a copy of its record with its sound rebuilt from the pieces.
Song BuiltInLessonRunner::Snapshot::SongState::song() const {
    Song whole = *settings;
    whole.tracks.reserve(tracks.size());
    for (const Track& track : tracks) {
        whole.tracks.push_back(*track.record);
        whole.tracks.back().patch = track.patch->whole();
    }
    return whole;
}

// lastOpen_ is a weak reference to the model's shared patch as it is now. It lets the next
// snapshot skip comparing the sound when the model still holds that same object.
void BuiltInLessonRunner::keepAsLast(const Snapshot& snapshot) {
    last_ = snapshot;
    lastOpen_ = model_.sharedPatch();
}

BuiltInLessonRunner::Snapshot BuiltInLessonRunner::snapshot() const {
    // The open sound: the earlier pieces as they are while the sound model holds the same version.
    std::shared_ptr<const PatchPieces> open;
    // Pointer identity: when the model has not replaced its patch since the last snapshot, the
    // last pieces are reused without comparing.
    if (last_ && lastOpen_.lock() == model_.sharedPatch()) open = last_->patch;
    else open = PatchPieces::of(model_.patch(), last_ ? last_->patch : nullptr);
    // For lessons without a song, or without a transport, the snapshot's song stays empty.
    Snapshot taken{open, ids_, showsRings_, std::nullopt};
    if (!transport_ || !lesson_.usesSong()) return taken;
    // The live song (SongModel::liveSong) without copying its sounds: the selected track plays the
    // open sound and clip, at the clip's tempo; the other pieces are compared with the snapshot
    // before and shared when they did not change.
    const SongModel& songModel = transport_->song();
    const Song& song = songModel.song();
    const int selected = songModel.selected();
    // Only an in-range selection counts as live. Then the tempo and the selected track's clip come
    // from the sound model.
    const bool live = selected >= 0 && std::size_t(selected) < song.tracks.size();
    const Snapshot::SongState* before = last_ && last_->song ? &*last_->song : nullptr;
    Snapshot::SongState state;
    Song settings = songSettings(song);
    // Example: a song at 100 with the open clip at 120 gives the snapshot a tempo of 120.
    if (live) settings.tempo = model_.clip().tempo;
    state.settings = shareIfSame(before ? before->settings : nullptr, std::move(settings));
    state.tracks.reserve(song.tracks.size());
    for (std::size_t i = 0; i < song.tracks.size(); ++i) {
        const Song::Track& track = song.tracks[i];
        const bool isSelected = live && int(i) == selected;
        const Snapshot::SongState::Track* earlier =
            before && i < before->tracks.size() ? &before->tracks[i] : nullptr;
        Snapshot::SongState::Track kept;
        kept.record = shareIfSame(earlier ? earlier->record : nullptr,
                                  trackRecord(track, isSelected ? model_.clip() : track.clip));
        // The selected track takes the open sound's pieces, unless the live song keeps that
        // track's own patch.
        if (isSelected && !songModel.liveSongKeepsTrackPatch()) kept.patch = open;
        else kept.patch = PatchPieces::of(track.patch, earlier ? earlier->patch : nullptr);
        state.tracks.push_back(std::move(kept));
    }
    state.selected = selected;
    state.playing = transport_->isPlaying();
    // The names hold one alias map per track. The selected track's entry is replaced by the
    // current ids_.
    state.names = idsByTrack_;
    if (auto id = selectedTrackID()) state.names[*id] = ids_;
    taken.song = std::move(state);
    return taken;
}

// The last UseRiff among the cues of steps before `index` wins, and without one the lesson's own
// riff applies. Example: steps 0 and 2 use "a" and "b", so index 3 gives "b" and index 2 gives
// "a".
const Lesson::Riff& BuiltInLessonRunner::riffBefore(int index) const {
    const std::string* name = nullptr;
    for (int i = 0; i < std::min<int>(index, int(steps_.size())); ++i)
        for (const LessonCue& cue : steps_[std::size_t(i)].actions)
            if (const auto* use = cue.action.get<LessonAction::UseRiff>()) name = &use->name;
    return name ? lesson_.riffNamed(*name) : lesson_.riff;
}

// Bumping speechLine_ makes the callback of the line being spoken stale, so a late "finished"
// neither clears speaking nor unducks for a later line.
void BuiltInLessonRunner::cancelStep() {
    stepTask_.cancel();
    heldNotes_.cancel();
    nextStep_.cancel();
    ++speechLine_;
    voice_->stop();
    setSpeaking(false);
    duck(0, restoreRamp);
    stopLoop();
    // The player is stopped only for the runner's own notes. The loop is stopped by stopLoop, and
    // a song on the transport is handled by the callers.
    if (playsOwnNotes_) stopPlayer();
    playsOwnNotes_ = false;
    setFocus(std::nullopt);
}

void BuiltInLessonRunner::stop() {
    // The song built so far is kept when the lesson is done or stopped during a your-turn step
    // marked keep. Otherwise it is reloaded from songBefore_.
    bool keepSong = phase_ == Phase::done ||
                    (phase_ == Phase::yourTurn && steps_[std::size_t(index_)].keep.value_or(false));
    cancelStep();
    // Once stopped, or once songBefore_ is reset, a second stop loads nothing.
    if (!keepSong && phase_ != Phase::stopped && songBefore_ && transport_) {
        transport_->stopSong();
        transport_->setPlaying(false);
        try {
            transport_->song().loadSong(*songBefore_->song, songBefore_->selected, false);
        } catch (const std::exception& error) {
            qCInfo(lessonsLog, "Lesson %s: the song did not load back: %s", lesson_.id.c_str(), error.what());
        }
        idsByTrack_.clear();
        ids_.clear();
    }
    songBefore_.reset();
    setShowsRings(false);
    beforeYourTurn_.reset();
    // This reaches the listening-mode callback only if the runner had set a mode itself.
    setListenAs(EngineMixer::Monitor::off);
    setPhase(Phase::stopped);
    hidePointer();
    model_.cancelSpotlightTimer();
    model_.setSpotlight(std::nullopt);
}

// The performed notes are written into empty tracks before the phase turns to done, so the song
// left open holds them.
void BuiltInLessonRunner::finish() {
    nextStep_.cancel();
    setListenAs(EngineMixer::Monitor::off);
    stopLoop();
    keepLessonNotes();
    hidePointer();
    setPhase(Phase::done);
}

const Lesson::Performance* BuiltInLessonRunner::performanceNamed(const std::optional<std::string>& name) const {
    // No name selects the lesson's single performance, and a name selects one from the map. Either
    // may be missing, which gives null.
    if (!name) return lesson_.performance ? &*lesson_.performance : nullptr;
    if (!lesson_.performances) return nullptr;
    auto found = lesson_.performances->find(*name);
    return found != lesson_.performances->end() ? &found->second : nullptr;
}

// Builds the excerpt's clips and places each part on a track. An unnamed part goes on the lesson's
// part, and a named one on the track of that name, which needs a transport. Parts without a track
// are dropped, and none left gives nothing.
std::optional<BuiltInLessonRunner::PerformancePlan>
BuiltInLessonRunner::performanceToPlay(const LessonExcerpt& excerpt) const {
    const Lesson::Performance* performance = performanceNamed(excerpt.name);
    if (!performance) return std::nullopt;
    Lesson::Performance::Clips clips = performance->makeClips(excerpt.from, excerpt.to, excerpt.tracks);
    std::vector<std::pair<Clip, int>> kept;
    for (auto& [name, clip] : clips.parts) {
        std::optional<int> part;
        if (!name) part = lessonPart();
        else if (transport_) part = transport_->song().trackIndex(*name);
        if (part) kept.emplace_back(std::move(clip), *part);
    }
    if (kept.empty()) return std::nullopt;
    PerformancePlan plan;
    // The first kept clip gives the tempo and bar length. The other parts' notes are added to it
    // only for the key lights, while the pattern plays each part on its own track.
    plan.clip = kept.front().first;
    for (std::size_t i = 1; i < kept.size(); ++i)
        plan.clip.notes.insert(plan.clip.notes.end(), kept[i].first.notes.begin(), kept[i].first.notes.end());
    plan.tempo = plan.clip.tempo;
    plan.pattern = ClipScheduler::makePattern(kept, plan.clip.beatsPerBar, 1);
    plan.seconds = clips.seconds;
    return plan;
}

// Performances are taken whole, not as the excerpts played. A later performance overwrites an
// earlier one on the same track. Only tracks whose live clip is still empty receive notes, retimed
// to the song's tempo, key and scale. Tracks with notes are left alone.
void BuiltInLessonRunner::keepLessonNotes() {
    if (!lesson_.usesSong() || !transport_) return;
    SongModel& song = transport_->song();
    std::map<int, Clip> kept;
    for (const std::optional<std::string>& name : performed_) {
        const Lesson::Performance* performance = performanceNamed(name);
        if (!performance) continue;
        for (auto& [part, clip] : performance->makeClips().parts) {
            if (clip.notes.empty()) continue;
            // An unnamed part goes to the selected track. A named part whose track is missing is
            // skipped.
            std::optional<int> index = part ? song.trackIndex(*part) : std::optional<int>(song.selected());
            if (index) kept.insert_or_assign(*index, std::move(clip));
        }
    }
    const int selected = song.selected();
    auto emptyTrack = [](const Song& live, int index) {
        return index >= 0 && index < int(live.tracks.size()) && live.tracks[std::size_t(index)].clip.notes.empty();
    };
    // With no performance for it, an empty selected track gets one pass of the riff. A selection
    // of -1 fails the range check in emptyTrack.
    if (!kept.contains(selected) && emptyTrack(song.liveSong(), selected)) {
        Clip riff = riff_.makeClip(1);
        if (!riff.notes.empty()) kept.emplace(selected, std::move(riff));
    }
    const Song live = song.liveSong();
    for (auto& [index, clip] : kept) {
        if (!emptyTrack(live, index)) continue;
        clip.tempo = live.tempo;
        clip.key = live.key;
        clip.scale = live.scale;
        try {
            song.setTrackClip(clip, index);
        } catch (const std::exception& error) {
            qCInfo(lessonsLog, "Lesson %s: track %d did not keep the lesson's notes: %s", lesson_.id.c_str(), index,
                   error.what());
        }
    }
}

// A step that is not kept gets its sound committed back to the one from before the turn, under the
// undo label "Carry on", if the learner changed it. A kept step marks the sound as the learner's
// (never while recording). The phase change ends the polling loop in yourTurn, and the step goes
// on.
void BuiltInLessonRunner::carryOn() {
    if (phase_ != Phase::yourTurn) return;
    bool keep = steps_[std::size_t(index_)].keep.value_or(false);
    if (beforeYourTurn_ && !keep && model_.patch() != *beforeYourTurn_) {
        try {
            model_.commit(*beforeYourTurn_, "Carry on");
        } catch (const std::exception& error) {
            qCInfo(lessonsLog, "Lesson %s: the sound did not come back: %s", lesson_.id.c_str(), error.what());
        }
    }
    if (keep && !recording_ && !soundIsYours_) {
        soundIsYours_ = true;
        Q_EMIT soundIsYoursChanged();
    }
    beforeYourTurn_.reset();
    event("carry on");
    setPhase(Phase::playing);
}

// Allowed only from playing. pausedSong_ remembers whether the transport was playing so resume can
// restart it. playsOwnNotes_ is cleared so a later cancelStep does not stop the player again.
// Waits stall while paused (see wait).
void BuiltInLessonRunner::pause() {
    if (phase_ != Phase::playing) return;
    setPhase(Phase::paused);
    voice_->pause();
    pausedSong_ = transport_ && transport_->isPlaying();
    if (pausedSong_) {
        transport_->stopSong();
        transport_->setPlaying(false);
    }
    if (playsOwnNotes_ || isLooping_) stopPlayer();
    playsOwnNotes_ = false;
    setKeys({});
}

// The loop starts again from its beginning (startLoop replays the riff), not from where it paused.
void BuiltInLessonRunner::resume() {
    if (phase_ != Phase::paused) return;
    setPhase(Phase::playing);
    voice_->resume();
    if (isLooping_) startLoop();
    if (pausedSong_ && transport_) transport_->playSong();
    pausedSong_ = false;
}

// setsListenAs_ records whether the runner last set a mode other than off. "Off" is passed on only
// in that case.
void BuiltInLessonRunner::setListenAs(EngineMixer::Monitor mode) {
    if (mode == EngineMixer::Monitor::off && !setsListenAs_) return;
    if (listenAs_) listenAs_(mode);
    setsListenAs_ = mode != EngineMixer::Monitor::off;
}

// isLooping_ is set even under instant timing, so later cues and stopLoop see the loop, but
// nothing sounds then.
void BuiltInLessonRunner::startLoop() {
    isLooping_ = true;
    if (timing_ == Timing::instant) return;
    playClip(riff_.makeClip(1), true);
    Clock::Instant now = clock_.now();
    // loopStart_ is 50 ms ahead, the same offset lightKeys adds, and onBar cues count bars from
    // it.
    loopStart_ = now + seconds(0.05);
    if (isSpeaking_) {
        const Lesson::Step& step = steps_[std::size_t(index_)];
        // When a step is speaking as the music starts, it ducks as for speech over music.
        if (step.duck.value_or(!mentionsListen(spokenText(step.text)))) duck(float(duckWithMusic), duckRamp);
    }
    keyLights_ = Task::start(this, [now](Context task) { return loopKeyLights(task, now); }, clock_);
}

void BuiltInLessonRunner::stopLoop() {
    if (isLooping_) stopPlayer();
    isLooping_ = false;
    keyLights_.cancel();
    setKeys({});
}

// ---- Steps ------------------------------------------------------------------------------------

void BuiltInLessonRunner::startSpeech(const Lesson::Step& step, const std::string& text) {
    // audio_ picks the narration clip for the step's text. With none, the voice gets no clip.
    std::optional<std::filesystem::path> clip = audio_ ? audio_(step, text) : std::nullopt;
    // Each line gets a number. The callback acts only while its line is still the latest.
    int line = ++speechLine_;
    voice_->say(clip, spokenText(text), [this, line] {
        if (line != speechLine_) return;
        event("spoken");
        setSpeaking(false);
        duck(0, duckRamp);
    });
}

// The first block runs before any co_await. After it, the step and the runner are looked up again
// through task.owner() at each use. In recording the step's video text is spoken when it has one.
// The duck depends on whether music is already sounding.
QCoro::Task<> BuiltInLessonRunner::runStep(Context task, int index) {
    {
        BuiltInLessonRunner& runner = task.owner();
        const Lesson::Step& step = runner.steps_[std::size_t(index)];
        std::string text = runner.recording_ && step.videoText ? *step.videoText : step.text;
        runner.setSpeaking(true);
        bool music = runner.isLooping_ || (runner.transport_ && runner.transport_->isPlaying());
        if (step.duck.value_or(!mentionsListen(spokenText(step.text))))
            runner.duck(float(music ? duckWithMusic : duckAlone), duckRamp);
        runner.startSpeech(step, text);
    }
    // The cue count is read once, and cancellation is checked before each cue.
    std::size_t cues = task.owner().steps_[std::size_t(index)].actions.size();
    for (std::size_t c = 0; c < cues; ++c) {
        task.checkCancellation();
        const Lesson::Step& step = task.owner().steps_[std::size_t(index)];
        co_await performCue(task, step, step.actions[c]);
    }
    // After the cues come the end of the narration, then the learner's turn (while recording, a
    // fixed recordedTurn wait instead), then stepClose.
    co_await waitWhileSpeaking(task);
    task.checkCancellation();
    if (task.owner().steps_[std::size_t(index)].yourTurn) {
        if (task.owner().recording_) co_await wait(task, recordedTurn);
        else co_await yourTurn(task);
    }
    co_await wait(task, stepClose);
    task.checkCancellation();
    // The next step starts once this task has ended, so that it never replaces the task it runs in.
    BuiltInLessonRunner& runner = task.owner();
    // The zero-delay shot runs after this task has ended. Cancelling nextStep_ (goToStep,
    // cancelStep, finish) stops it.
    runner.nextStep_ = runner.clock_.singleShot(Clock::Duration::zero(), [&runner, index] {
        if (std::size_t(index + 1) < runner.steps_.size()) runner.goToStep(index + 1);
        else runner.finish();
    });
}

// A mark is a narration position taken from step.marks by the cue's `at`, and an unknown name
// counts as no mark. The cue waits until the narration reaches the mark minus its lead, or until
// the narration ends. Example: mark 4.0 with a connect (lead 1.8) starts at 2.2 s. Quick and
// instant cues have no lead.
QCoro::Task<> BuiltInLessonRunner::performCue(Context task, const Lesson::Step& step, const LessonCue& cue) {
    Verb verb = cue.action.verb();
    std::optional<double> mark;
    if (cue.at)
        if (auto found = step.marks.find(*cue.at); found != step.marks.end()) mark = found->second;
    if (mark) {
        double lead = cue.quick || cue.instant ? 0 : leadTime(verb);
        while (task.owner().isSpeaking_ && task.owner().narrationPosition() < *mark - lead)
            co_await wait(task, markCheck, true);
    } else if (isMusic(verb)) {
        co_await waitWhileSpeaking(task);
    }
    {
        BuiltInLessonRunner& runner = task.owner();
        // An onBar cue waits for the next bar boundary of the loop. A bar is 240/tempo seconds,
        // four beats. Example: at 120 the bar is 2 s, so 4.5 s elapsed gives ceil(2.25)=3 and a
        // wait of 1.5 s. The 1e-9 keeps an exact boundary from waiting a whole bar.
        if (cue.onBar && runner.isLooping_ && runner.timing_ == Timing::live) {
            double bar = 240 / runner.riff_.tempo;
            double elapsed = std::max(0.0, secondsBetween(runner.loopStart_, runner.clock_.now()));
            double left = bar * std::ceil(elapsed / bar - 1e-9) - elapsed;
            if (left > 1e-9) co_await wait(task, left);
        }
    }
    task.checkCancellation();
    BuiltInLessonRunner& runner = task.owner();
    runner.event(std::string("cue ") + std::string(LessonAction::verbName(verb)));
    // A play cue on a mark sounds in its own heldNotes_ task, so the step's later cues go on while
    // the notes ring. cancelStep cancels it.
    if (cue.at && verb == Verb::play) {
        LessonNotes notes = cue.action.get<LessonAction::Play>()->notes;
        runner.heldNotes_ = Task::start(
            &runner, [notes](Context notesTask) { return playNotes(notesTask, notes); }, runner.clock_);
    } else if (cue.instant) {
        // Instant cues apply at once. Quick cues apply with a spotlight, and the rest are
        // performed live.
        runner.apply(cue.action);
    } else if (cue.quick) {
        co_await applyQuick(task, cue.action);
    } else {
        co_await performLive(task, cue.action);
    }
}

// Under instant timing, a wait only yields, unless it polls: polling waits must really sleep so
// that speaking and position can change. Time is counted in slices of at most longestSleep, as
// measured on the clock. While paused, the loop sleeps without counting, so a pause does not use
// up the wait, though a slice already under way still counts.
QCoro::Task<> BuiltInLessonRunner::wait(Context task, double s, bool poll) {
    if (task.owner().timing_ == Timing::instant && !poll) {
        co_await task.sleep(Clock::Duration::zero());
        co_return;
    }
    double left = s;
    while (left > 1e-9) {
        while (task.owner().phase_ == Phase::paused) co_await task.sleep(seconds(longestSleep));
        Clock::Instant before = task.clock().now();
        co_await task.sleep(seconds(std::min(left, longestSleep)));
        left -= secondsBetween(before, task.clock().now());
    }
}

// Example: 2 seconds over {0.2, 0.8} gives 1 s per leg, the first from the knob's current value to
// 0.2. Each leg lasts at least one frame.
QCoro::Task<> BuiltInLessonRunner::turnPluginKnob(Context task, std::string module, std::string param,
                                                  std::vector<float> values, double seconds) {
    SynthModel& model = task.owner().model_;
    PluginHost* plugins = model.audio().plugins().get();
    if (plugins == nullptr || values.empty()) co_return;
    const std::optional<PluginHost::Parameter> parameter =
        plugins->findParameter(model.audio().selectedPart(), module, param);
    if (!parameter) co_return;
    // The last value lands through the sound model however the turn ends (once, also when the step
    // is cancelled mid-turn), so that the plug-in's state in the sound keeps it.
    struct Land {
        SynthModel& model;
        std::string module, param;
        float value;
        ~Land() {
            try {
                model.setPluginKnob(module, param, value);
            } catch (const std::exception& error) {
                qCInfo(lessonsLog, "The lesson's plug-in turn did not land: %s", error.what());
            }
        }
    };
    Land land{model, module, param, values.back()};
    if (task.owner().timing_ == Timing::instant) co_return;

    // Every frame sets the running plug-in itself, as its own window would: no undo step, no save.
    const auto setLive = [&model, &module, address = parameter->address](float value) {
        PluginHost* host = model.audio().plugins().get();
        if (host == nullptr) return;
        const auto slot = host->slots.find({model.audio().selectedPart(), module});
        if (slot == host->slots.end() || !slot->second->unit) return;
        const std::optional<PluginParameterInfo> info = slot->second->unit->parameter(address);
        if (!info) return;
        slot->second->unit->setParameterValue(address, std::clamp(value, std::min(info->minValue, info->maxValue),
                                                                   std::max(info->minValue, info->maxValue)),
                                              slot->second->parameterToken);
    };
    const double length = std::max(seconds / double(values.size()), LessonPointer::frame);
    float from = parameter->knob.value;
    for (const float to : values) {
        double t = 0;
        while (true) {
            const Clock::Instant before = task.clock().now();
            co_await wait(task, LessonPointer::frame);
            // Each frame's elapsed time is capped at longestFrame, so a stall moves the knob by at
            // most one frame's worth.
            t += std::min(secondsBetween(before, task.clock().now()), LessonPointer::longestFrame);
            const bool reached = t >= length - 1e-6;
            setLive(from + float(LessonPointer::ease(reached ? 1 : t / length)) * (to - from));
            if (reached) break;
        }
        from = to;
    }
}

// It polls with poll=true, so it also waits under instant timing.
QCoro::Task<> BuiltInLessonRunner::waitWhileSpeaking(Context task) {
    while (task.owner().isSpeaking_) co_await wait(task, narrationCheck, true);
}

// The knobs screen is shown for set and the flow screen otherwise. After applying, it spotlights
// what the action made or touched: the alias of an added, inserted or duplicated node, the
// replaced module, the connection's target port, or the set knob. Aliases not in ids_ give no
// spotlight.
QCoro::Task<> BuiltInLessonRunner::applyQuick(Context task, const LessonAction& action) {
    BuiltInLessonRunner& runner = task.owner();
    Verb verb = action.verb();
    if (runner.show_) runner.show_(verb == Verb::set ? Screen::knobs : Screen::flow);
    runner.apply(action);
    std::optional<Spotlight> spot;
    auto aliased = [&](const std::optional<std::string>& alias) -> std::optional<Spotlight> {
        if (!alias) return std::nullopt;
        auto found = runner.ids_.find(*alias);
        if (found == runner.ids_.end()) return std::nullopt;
        return Spotlight{found->second, std::nullopt, std::nullopt};
    };
    if (const auto* add = action.get<LessonAction::Add>()) spot = aliased(add->alias);
    else if (const auto* insert = action.get<LessonAction::Insert>()) spot = aliased(insert->alias);
    else if (const auto* duplicate = action.get<LessonAction::Duplicate>()) spot = aliased(duplicate->alias);
    else if (const auto* replace = action.get<LessonAction::Replace>())
        spot = Spotlight{runner.nodeID(replace->module), std::nullopt, std::nullopt};
    else if (const auto* connect = action.get<LessonAction::Connect>()) {
        if (auto port = runner.resolveReference(connect->to)) spot = Spotlight{port->first, std::nullopt, port->second};
    } else if (const auto* set = action.get<LessonAction::Set>()) {
        if (auto knob = runner.resolveKnob(set->knob)) spot = Spotlight{knob->first, knob->second, std::nullopt};
    }
    if (spot) runner.model_.showSpotlight(spot, quickSpotlight);
    co_await wait(task, afterQuick);
}

// The verbs that make music or wait run their own procedures; the others are acted out by the
// performer, or, without one, wait their verb's lead time and apply, so that the effect lands on its
// mark all the same.
QCoro::Task<> BuiltInLessonRunner::performLive(Context task, const LessonAction& action) {
    Verb verb = action.verb();
    // Once the sound is the learner's, cues that would change it are skipped.
    if (task.owner().soundIsYours_ && !actsOnYourSound(verb)) co_return;
    switch (verb) {
    case Verb::play: co_await playNotes(task, action.get<LessonAction::Play>()->notes); co_return;
    case Verb::perform: co_await performExcerpt(task, action.get<LessonAction::Perform>()->excerpt); co_return;
    case Verb::riff: {
        BuiltInLessonRunner& runner = task.owner();
        // The repeat count is clamped to 1..maxRiffTimes. Example: 2 bars at 120 bpm played twice
        // last 2×4×0.5×2 = 8 s, so the wait is 8.75 s with the start offset and tail.
        std::int64_t times = std::clamp<std::int64_t>(action.get<LessonAction::Riff>()->times, 1, LessonAction::maxRiffTimes);
        if (runner.timing_ == Timing::instant) co_return;
        const Clip clip = runner.riff_.makeClip(int(times));
        runner.playClip(clip, false);
        runner.playsOwnNotes_ = true;
        Task lights = runner.startKeyLights(clip);
        double length = double(runner.riff_.bars.size()) * 4 * 60 / runner.riff_.tempo * double(times);
        co_await wait(task, length + 0.05 + 0.7);
        lights.cancel();
        task.owner().setKeys({});
        co_return;
    }
    case Verb::pause: co_await wait(task, action.get<LessonAction::Pause>()->seconds); co_return;
    case Verb::waitForNarration: co_await waitWhileSpeaking(task); co_return;
    case Verb::code: co_await performCode(task, action.get<LessonAction::Code>()->action); co_return;
    // The new riff is used by the cues that follow. riffBefore replays this change for Back and
    // Next.
    case Verb::useRiff: task.owner().riff_ = task.owner().lesson_.riffNamed(action.get<LessonAction::UseRiff>()->name); co_return;
    case Verb::loop:
        if (action.get<LessonAction::Loop>()->on) task.owner().startLoop();
        else task.owner().stopLoop();
        co_return;
    default: break;
    }
    // The performer acts the cue out and is expected to apply it. Without one, the lead wait keeps
    // the effect on its mark.
    if (LessonPerformer* performer = task.owner().performer_.get()) {
        co_await performer->perform(task, action);
        co_return;
    }
    double lead = leadTime(verb);
    if (lead > 0) co_await wait(task, lead);
    task.checkCancellation();
    task.owner().apply(action);
}

QCoro::Task<> BuiltInLessonRunner::playNotes(Context task, LessonNotes notes) {
    if (task.owner().timing_ == Timing::instant) co_return;
    const Clip clip = notes.makeClip();
    task.owner().playClip(clip, false);
    task.owner().playsOwnNotes_ = true;
    Task lights = task.owner().startKeyLights(clip);
    double n = double(notes.pitches.size());
    co_await wait(task, std::max(n - 1, 0.0) * notes.strum + notes.seconds + notesTail);
    lights.cancel();
    task.owner().setKeys({});
}

// The excerpt is recorded under every timing (the finish keeps what was played). Its parts sound
// together, each on its own track's part (the unnamed one on the lesson's), their keys lit, for the
// excerpt's length and a short tail.
QCoro::Task<> BuiltInLessonRunner::performExcerpt(Context task, LessonExcerpt excerpt) {
    // Each excerpt name is recorded once. The unnamed excerpt counts as one name.
    BuiltInLessonRunner& runner = task.owner();
    if (std::find(runner.performed_.begin(), runner.performed_.end(), excerpt.name) == runner.performed_.end())
        runner.performed_.push_back(excerpt.name);
    if (runner.timing_ == Timing::instant) co_return;
    std::optional<PerformancePlan> plan = runner.performanceToPlay(excerpt);
    if (!plan) co_return;
    // The pattern plays with no key or scale. Without a player, the keys still light for the same
    // time.
    if (runner.transport_ && runner.transport_->player()) {
        if (!runner.model_.audio().isRunning()) runner.model_.audio().resume();
        runner.transport_->player()->play(std::move(plan->pattern), false,
                                          makeHarmony(std::nullopt, std::nullopt, {}), plan->tempo);
    }
    runner.playsOwnNotes_ = true;
    Task lights = runner.startKeyLights(plan->clip);
    co_await wait(task, plan->seconds + 0.05 + 0.5);
    lights.cancel();
    task.owner().setKeys({});
}

// The lights are timed from now. lightKeys adds the same 50 ms that playback start uses.
Task BuiltInLessonRunner::startKeyLights(const Clip& clip) {
    Clock::Instant from = clock_.now();
    return Task::start(this, [clip, from](Context task) { return lightKeys(task, clip, from); }, clock_);
}

// Note times in beats become seconds at 60/tempo per beat. At equal times note-offs sort before
// note-ons, so a note repeated back to back goes dark and relights. Changes due while paused are
// dropped, not replayed, and pitches outside 0..127 are ignored. The task then lasts until the
// clip's end.
QCoro::Task<> BuiltInLessonRunner::lightKeys(Context task, Clip clip, Clock::Instant from) {
    struct Change {
        double at;
        bool on;
        int pitch;
    };
    const double beat = 60 / clip.tempo;
    std::vector<Change> changes;
    for (const Clip::Note& note : clip.notes) {
        changes.push_back({note.start * beat, true, note.pitch});
        changes.push_back({(note.start + note.length) * beat, false, note.pitch});
    }
    std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
        return a.at < b.at || (a.at == b.at && !a.on && b.on);
    });
    const Clock::Instant begins = from + seconds(0.05);
    for (const Change& change : changes) {
        Clock::Instant due = begins + seconds(change.at);
        if (due > task.clock().now()) co_await task.sleepUntil(due);
        task.checkCancellation();
        BuiltInLessonRunner& runner = task.owner();
        if (runner.phase_ == Phase::paused || change.pitch < 0 || change.pitch > 127) continue;
        NoteSet keys = runner.keys_;
        if (change.on) keys.insert(std::uint8_t(change.pitch));
        else keys.erase(std::uint8_t(change.pitch));
        runner.setKeys(keys);
    }
    Clock::Instant end = begins + seconds(clip.lengthBars * clip.beatsPerBar * beat);
    if (end > task.clock().now()) co_await task.sleepUntil(end);
}

// Pass k starts at from + k × length. The riff is read again each pass, so a UseRiff changes the
// lights from the next pass. It runs until cancelled.
QCoro::Task<> BuiltInLessonRunner::loopKeyLights(Context task, Clock::Instant from) {
    for (int pass = 0;; ++pass) {
        task.checkCancellation();
        const Lesson::Riff& riff = task.owner().riff_;
        double length = double(riff.bars.size()) * 4 * 60 / riff.tempo;
        co_await lightKeys(task, riff.makeClip(1), from + seconds(pass * length));
    }
}

// The sound before the learner's changes is kept so carryOn can put it back. The task then polls
// every turnPoll until carryOn, back or stop changes the phase.
QCoro::Task<> BuiltInLessonRunner::yourTurn(Context task) {
    {
        BuiltInLessonRunner& runner = task.owner();
        runner.stopLoop();
        runner.hidePointer(); // the window is the learner's
        runner.beforeYourTurn_ = runner.model_.sharedPatch();
        if (runner.show_) runner.show_(Screen::knobs);
        runner.event("turn");
        runner.setPhase(Phase::yourTurn);
    }
    while (task.owner().phase_ == Phase::yourTurn) co_await task.sleep(seconds(turnPoll));
}

// ---- Back and Next ----------------------------------------------------------------------------

void BuiltInLessonRunner::restoreSnapshot(int index) {
    // Without a snapshot for the index, nothing changes. The song is reloaded only when it or its
    // selection differs, and the transport is set playing or stopped as recorded. The sound is
    // committed under "Lesson step" only when it differs.
    auto found = snapshots_.find(index);
    if (found == snapshots_.end()) return;
    const Snapshot& snapshot = found->second;
    if (snapshot.song && transport_) {
        SongModel& song = transport_->song();
        Song kept = snapshot.song->song();
        bool same = song.liveSong() == kept;
        try {
            if (!same || song.selected() != snapshot.song->selected)
                song.loadSong(std::move(kept), snapshot.song->selected, false);
        } catch (const std::exception& error) {
            qCInfo(lessonsLog, "Lesson %s: the song did not come back: %s", lesson_.id.c_str(), error.what());
        }
        idsByTrack_ = snapshot.song->names;
        if (snapshot.song->playing) {
            if (!transport_->isPlaying()) transport_->playSong();
        } else {
            transport_->stopSong();
            transport_->setPlaying(false);
        }
    }
    Patch kept = snapshot.patch->whole();
    if (model_.patch() != kept) {
        try {
            model_.commit(std::move(kept), "Lesson step");
        } catch (const std::exception& error) {
            qCInfo(lessonsLog, "Lesson %s: the step's sound did not come back: %s", lesson_.id.c_str(), error.what());
        }
    }
    ids_ = snapshot.ids;
    setShowsRings(snapshot.rings);
}

// From done the target is the last step, and step 0 stays at 0. Example: at index 3 the target is
// 2. The sound stays the learner's only if a kept your-turn step lies before the target. goToStep
// then takes a fresh snapshot of the restored state.
void BuiltInLessonRunner::back() {
    if (phase_ == Phase::stopped || steps_.empty()) return;
    int target = std::max(0, phase_ == Phase::done ? int(steps_.size()) - 1 : index_ - 1);
    bool keptTurn = false;
    for (int i = 0; i < target; ++i)
        keptTurn = keptTurn || (steps_[std::size_t(i)].yourTurn && steps_[std::size_t(i)].keep.value_or(false));
    if (!keptTurn && soundIsYours_) {
        soundIsYours_ = false;
        Q_EMIT soundIsYoursChanged();
    }
    cancelStep();
    restoreSnapshot(target);
    beforeYourTurn_.reset();
    setPhase(Phase::playing);
    goToStep(target);
}

// During a turn, Next carries on. Otherwise the step is restored to its start and all its cues are
// applied at once without waits, so skipping leaves the state the step would have ended in.
void BuiltInLessonRunner::next() {
    if (phase_ == Phase::done || phase_ == Phase::stopped) return;
    if (phase_ == Phase::yourTurn) {
        carryOn();
        return;
    }
    int i = index_;
    cancelStep();
    restoreSnapshot(i);
    for (const LessonCue& cue : steps_[std::size_t(i)].actions) apply(cue.action);
    setPhase(Phase::playing);
    if (std::size_t(i + 1) < steps_.size()) goToStep(i + 1);
    else finish();
}

} // namespace vl
