// New Sound from Description…, without widgets: the sheet's one field, what Make and Cancel do, and
// what it shows meanwhile. Make hands the description to the editing model's inventSound hook; the
// design that comes back is compiled, added to the library as a sound of the user's (a new id, never
// the compiler's "factory." one) under the recipe's name, and opened; a failure's sentence stays in
// the sheet. Cancel during a request stops it, and its late answer is dropped. Main thread.
#pragma once

#include "app/model/AIFailure.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace vl {

class SynthModel;

namespace NewSoundText {
inline constexpr char title[] = "New Sound from Description";
inline constexpr char field[] = "Describe the sound";
inline constexpr char placeholder[] = "a warm pad, a glassy bell, an acid bass…";
inline constexpr char make[] = "Make";
inline constexpr char cancel[] = "Cancel";
inline constexpr char working[] = "Designing the sound and matching its loudness…";
inline constexpr char unavailable[] = "The AI isn't ready yet.";
} // namespace NewSoundText

class NewSoundFromDescription : public QObject {
    Q_OBJECT

public:
    enum class State { editing, working, failed };

    explicit NewSoundFromDescription(SynthModel& model, QObject* parent = nullptr);
    ~NewSoundFromDescription() override;

    const QString& description() const { return description_; }
    void setDescription(const QString& text);
    State state() const { return state_; }
    bool isWorking() const { return state_ == State::working; }
    // The failure sentence while failed; empty otherwise.
    const QString& message() const { return message_; }
    // Make is on for a description with more than blanks, while no request runs.
    bool canMake() const;
    // Sends the description as typed (blanks at the ends trimmed). Without the hook it fails at once
    // with "The AI isn't ready yet.".
    void make();
    // Stops the request under way (the sheet closes); closes the sheet otherwise.
    void cancel();
    // The name of the sound made by the last Make that succeeded.
    const std::optional<std::string>& madeName() const { return madeName_; }

Q_SIGNALS:
    void changed();
    // The sound was made and opened, or Cancel was chosen: the sheet closes.
    void finished(bool made);

private:
    void take(InventedSound result);
    void setState(State state, QString message = {});

    SynthModel& model_;
    QString description_;
    State state_ = State::editing;
    QString message_;
    std::optional<std::string> madeName_;
    std::function<void()> stop_;
    int generation_ = 0; // a cancelled request's answer carries an older number
};

} // namespace vl
