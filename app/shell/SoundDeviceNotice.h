// The line across the top of the main window's detail column while no sound device plays: the audio
// host could not open the default output, plays on its null output and looks for the device again.
// It says so in plain words and what to do, in the theme, and goes by itself once the host plays on
// a device again. It follows AudioHost::outputState(); nothing is asked of the user.
//
// Threads: main thread.
#pragma once

#include <QWidget>

class QLabel;

namespace vl {

class AudioHost;

class SoundDeviceNotice : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "No sound device is playing";
    static constexpr const char* advice =
        "Vellora keeps running silently and plays again as soon as a device opens. Check that your "
        "speakers or headphones are connected and that the system's sound server (PipeWire or "
        "PulseAudio) is running; choose the output in your system's sound settings.";

    explicit SoundDeviceNotice(AudioHost& audio, QWidget* parent = nullptr);

    // Whether the host's state asks for the notice (it is visible when its window is).
    bool isShown() const { return shown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    AudioHost& audio_;
    QLabel* title_ = nullptr;
    QLabel* advice_ = nullptr;
    bool shown_ = false;
};

} // namespace vl
