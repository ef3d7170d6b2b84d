/*
 * The request behind the sheet. make sends the trimmed description to the model's inventSound hook
 * and keeps the stop function it returns. Each request carries a generation number, so an answer
 * after cancel or destruction is dropped. take turns a design into a stored, opened patch, or
 * turns a failure into the sheet's sentence. Every state change goes through setState, which emits
 * changed so the sheet redraws.
 */
#include "app/commands/NewSoundFromDescription.h"

#include "app/designs/SoundDesign.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/values/SoundID.h"

#include <QPointer>

namespace vl {

NewSoundFromDescription::NewSoundFromDescription(SynthModel& model, QObject* parent) : QObject(parent), model_(model) {}

NewSoundFromDescription::~NewSoundFromDescription() {
    // Raising the number before calling stop_ means an answer delivered from inside stop_ itself,
    // while self still points here, is ignored.
    ++generation_;
    if (stop_) stop_();
}

void NewSoundFromDescription::setDescription(const QString& text) {
    if (text == description_) return;
    description_ = text;
    // Typing after a failure goes back to editing, which also clears the failure's sentence;
    // setState emits changed itself.
    if (state_ == State::failed) setState(State::editing);
    else Q_EMIT changed();
}

bool NewSoundFromDescription::canMake() const { return !isWorking() && !description_.trimmed().isEmpty(); }

void NewSoundFromDescription::setState(State state, QString message) {
    state_ = state;
    message_ = std::move(message);
    Q_EMIT changed();
}

void NewSoundFromDescription::make() {
    if (!canMake()) return;
    if (!model_.inventSound) {
        setState(State::failed, QString::fromUtf8(NewSoundText::unavailable));
        return;
    }
    // Each Make takes a new number, and cancel raises it again, so the callback below can tell an
    // answer to an abandoned request.
    const int generation = ++generation_;
    setState(State::working);
    QPointer<NewSoundFromDescription> self(this);
    auto stop = model_.inventSound(description_.trimmed().toStdString(), [self, generation](InventedSound result) {
        if (!self || self->generation_ != generation) return;
        self->stop_ = nullptr;
        self->take(std::move(result));
    });
    // The answer may have come before the hook returned.
    if (self && generation_ == generation && isWorking()) stop_ = std::move(stop);
}

void NewSoundFromDescription::cancel() {
    if (isWorking()) {
        ++generation_;
        // stop_ is cleared before it is called, so it can run at most once.
        if (const std::function<void()> stop = std::exchange(stop_, nullptr)) stop();
        setState(State::editing);
    }
    // finished(false) is emitted whether or not a request was running.
    Q_EMIT finished(false);
}

void NewSoundFromDescription::take(InventedSound result) {
    if (const auto* failure = std::get_if<AIFailure>(&result)) {
        setState(State::failed, QString::fromStdString(failure->message));
        return;
    }
    const SoundDesign& design = std::get<SoundDesign>(result);
    Patch patch = design.makePatch();
    // A sound of the user's: the compiler's "factory." id never reaches the library.
    patch.id = newSoundID();
    patch.name = design.name;
    try {
        // The library's add gives back the stored patch, which replaces the one made, so the name
        // kept and opened is the stored one.
        if (PatchStore* library = model_.library()) patch = library->add(patch);
        madeName_ = patch.name;
        model_.open(std::move(patch));
    } catch (const std::exception& error) {
        setState(State::failed, QString::fromUtf8(error.what()));
        return;
    }
    // Back to editing with an empty message before the sheet is told to close.
    setState(State::editing);
    Q_EMIT finished(true);
}

} // namespace vl
