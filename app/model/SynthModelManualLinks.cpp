// SynthModel: carrying out the manual's and the tutorials' links on the open sound (SynthModel.h,
// "Manual links").
#include "app/model/SynthModel.h"

#include "app/audio/AudioHost.h"
#include "app/audio/PcmBuffer.h"
#include "app/designs/Audition.h"
#include "app/library/FactoryPatches.h"
#include "app/library/PatchStore.h"
#include "app/manual/ManualFocus.h"
#include "app/manual/ManualLink.h"
#include "app/songs/DemoSongs.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <QPointer>
#include <QString>

#include <exception>

namespace vl {

namespace {

// How long a link's spotlight stays, in seconds.
constexpr double manualSpotlightSeconds = 6;

// Compares two UTF-8 names without regard to case by way of QString, so "init", "INIT" and "Init"
// all match. The lengths come from the views, so neither text needs a terminating zero.
bool sameName(std::string_view a, std::string_view b) {
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive) == 0;
}

} // namespace

// Main thread only; renders reach it through a weak pointer, on the main thread.
struct SynthModel::ListenState {
    std::uint64_t requested = 0; // the newest phrase asked for
    int pending = 0;             // renders still running
};

// listen_ is created only by the first Listen link, so until then no render can be running and the
// count is 0.
int SynthModel::pendingListenRenders() const {
    return listen_ ? listen_->pending : 0;
}

void SynthModel::stopListenPhrase() {
    // Raising the counter makes every render already under way stale, so its result is dropped
    // when it reaches the main thread. The preview that is playing now is stopped separately.
    if (listen_) ++listen_->requested;
    audio_.stopPreview();
}

// Searches in a fixed order: the built-in "Init" name, then the factory patches, then the library
// when one is attached. The first match without regard to case wins, so a factory sound hides a
// library sound with the same name.
std::optional<Patch> SynthModel::manualPatch(std::string_view name) const {
    if (sameName(name, "Init")) {
        Patch patch = Patch::defaultPatch();
        patch.name = "Init";
        return patch;
    }
    for (const Patch& patch : factoryPatches())
        if (sameName(patch.name, name)) return patch;
    if (library_ != nullptr)
        for (const LibraryItem& item : library_->patches())
            if (sameName(item.patch().name, name)) return item.patch();
    return std::nullopt;
}

// Only Listen links give a patch: the named sound, with the link's listen settings applied through
// the shared catalog.
std::optional<Patch> SynthModel::listenPatch(const ManualLink& link) const {
    const auto* listen = std::get_if<ManualLink::Listen>(&link.action);
    if (listen == nullptr) return std::nullopt;
    std::optional<Patch> patch = manualPatch(listen->patch);
    if (!patch) return std::nullopt;
    return withListenSettings(std::move(*patch), listen->settings, ModuleCatalog::shared());
}

std::optional<Spotlight> SynthModel::manualFocusTarget(const ManualLink& link) const {
    return vl::manualFocusTarget(patch(), link);
}

// Returns whether the link acted. It returns false for names that are not found, for missing
// callbacks, and for link kinds that this code does not carry out.
bool SynthModel::performManualLink(const ManualLink& link) {
    // Returns true once the sound is found, even when open throws. Any listen phrase is stopped
    // before the sound is swapped.
    const auto openNamed = [this](std::string_view name) {
        std::optional<Patch> sound = manualPatch(name);
        if (!sound) return false;
        stopListenPhrase();
        try {
            open(std::move(*sound));
        } catch (const std::exception&) {
            // A sound that cannot be opened (a refused picture, an engine that will not load it)
            // leaves the open sound as it was; the link still acted.
        }
        return true;
    };

    if (const auto* open = std::get_if<ManualLink::OpenPatch>(&link.action)) return openNamed(open->name);
    if (const auto* show = std::get_if<ManualLink::Show>(&link.action)) {
        // Only the song screen is handled, and only when a showSong callback is set.
        if (show->screen != ManualLink::Screen::song || !showSong) return false;
        showSong();
        return true;
    }
    if (const auto* song = std::get_if<ManualLink::PlaySong>(&link.action)) {
        // Plays the first demo song whose name matches without regard to case. When no song
        // matches, the result is false.
        for (const Song& candidate : demoSongs())
            if (sameName(candidate.name, song->name)) {
                if (!playSong) return false;
                playSong(candidate);
                return true;
            }
        return false;
    }
    if (std::holds_alternative<ManualLink::Focus>(link.action) ||
        std::holds_alternative<ManualLink::FocusPanel>(link.action)) {
        std::optional<Spotlight> target = manualFocusTarget(link);
        if (!target) return false;
        showSpotlight(std::move(target), manualSpotlightSeconds);
        return true;
    }
    // If the inner link finds no target in the open sound, the named patch is opened first. The
    // inner link is then performed against whatever sound is open, and its result decides; whether
    // the open worked is not checked.
    if (const auto* focusIn = std::get_if<ManualLink::FocusIn>(&link.action)) {
        if (!focusIn->link) return false;
        if (!manualFocusTarget(*focusIn->link)) openNamed(focusIn->patch);
        return performManualLink(*focusIn->link);
    }
    if (const auto* listen = std::get_if<ManualLink::Listen>(&link.action)) {
        std::optional<Patch> sound = listenPatch(link);
        if (!sound) return false;
        // The sample rate is read here on the main thread, and the render uses this copy.
        const double rate = audio_.engine()->sampleRate();
        stopListenPhrase();
        // request is read after stopListenPhrase raised the counter, so it marks this render as
        // the newest. Example: the first click finds no state and takes request 0; a second click
        // raises the counter to 1 and takes 1, so the first render's result is dropped.
        if (!listen_) listen_ = std::make_shared<ListenState>();
        const std::uint64_t request = listen_->requested;
        ++listen_->pending;
        // The pool task and its reply hold only weak references. If the model or its listen state
        // is gone when the render ends, the result is thrown away without touching them.
        std::weak_ptr<ListenState> weakState = listen_;
        QPointer<SynthModel> model(this);
        runOnPool([weakState, model, sound = std::move(*sound), kind = listen->phrase, rate,
                                              request]() mutable {
            // samples stays empty when rendering throws. The reply still goes to the main thread
            // so that pending is decremented.
            std::optional<StereoSamples> samples;
            try {
                samples = renderAudition(sound, kind, rate);
            } catch (const std::exception&) {
                // A sound that does not render plays nothing.
            }
            postToMain([weakState, model, samples = std::move(samples), rate, request]() mutable {
                const std::shared_ptr<ListenState> state = weakState.lock();
                if (!state || !model) return;
                // The decrement comes before the stale and empty checks, so every finished render
                // leaves the count, whether it plays or not.
                --state->pending;
                if (!samples || request != state->requested) return;
                const std::optional<PcmBuffer> buffer =
                    makePCMBuffer(std::move(samples->left), std::move(samples->right), rate);
                if (!buffer) return;
                model->audio().playPreview(*buffer);
                if (model->onListenPhrase) model->onListenPhrase(*buffer);
            });
        });
        return true;
    }
    // Links of any other kind do nothing here and return false.
    return false; // tutorial links: the session starts tutorials
}

} // namespace vl
