// The strip library panel: a header ("Knob looks" or "Switch looks", "Add to library…", "Done"),
// the last refusal in orange, a section for every set with strips the control may wear (its name,
// "Comes with Vellora" or "Yours" with a "Share set" button) holding a grid of tiles, and a line
// that explains what a look changes. A tile shows its strip moving as a preview (a knob sweeping, a
// switch stepping through its states, in step with every other preview), the picture's name, and
// for a switch strip that doesn't fit, its state count; it is dimmed and can't be clicked then. The
// tile the control wears carries the accent fill and border. One click gives the control the look.
//
// Previews tick on the frame ticker, at most 30 times a second and only while the panel is shown;
// with reduce motion every preview shows its middle frame and nothing ticks. The tiles are painted,
// and appear to assistive technology as buttons named after the picture and its set.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/StripLibraryModel.h"
#include "app/ui/FrameTicker.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vl {

class StripGrid;

class StripLibraryView : public QWidget {
    Q_OBJECT

public:
    // Asks where to save a shared set, given the suggested file name; none when cancelled.
    using SaveChooser = std::function<std::optional<std::filesystem::path>(const QString& suggestedName)>;
    // Asks for a file to add; none when cancelled.
    using FileChooser = std::function<std::optional<std::filesystem::path>()>;

    StripLibraryView(StripLibraryModel& model, bool reduceMotion, FrameTicker& ticker = FrameTicker::shared(),
                     QWidget* parent = nullptr);
    ~StripLibraryView() override;

    // In place of the desktop's file dialogs (tests and the probe).
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void setSaveChooser(SaveChooser chooser) { chooseSave_ = std::move(chooser); }

    // Shows every moving preview at this moment (seconds since 2001-01-01 UTC), as a tick would.
    void showPreviewsAt(double seconds);
    bool isTicking() const { return subscription_.isActive(); }
    // How many times a tile's preview moved to another frame (for tests).
    int previewFrameChanges() const { return frameChanges_; }

    // Whether previews are still being made off the main thread.
    static bool previewsPending();

    // Clicks the tile with the accessibility identifier, as the user would; false when there is no
    // such tile or it is disabled.
    bool clickTile(const QString& identifier);
    // "Add to library…" with the file given.
    void importFile(const std::filesystem::path& path);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    // A shared set's file was written (or failed: the text says why).
    void shareFinished(QString path, std::optional<QString> failure);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    StripLibraryModel& model_;
    bool reduceMotion_;
    FrameTicker& ticker_;
    FrameTicker::Subscription subscription_;
    FileChooser chooseFile_;
    SaveChooser chooseSave_;
    double previewSeconds_ = 0;
    int frameChanges_ = 0;
    bool rebuildPending_ = false;

    QLabel* title_ = nullptr;
    QWidget* refusalRow_ = nullptr;
    QLabel* refusalText_ = nullptr;
    QVBoxLayout* sectionsLayout_ = nullptr;
    QWidget* sectionsBox_ = nullptr;
    std::vector<StripGrid*> grids_;

    void rebuild();

public:
    // Brings the panel up to date now (it does so by itself on the next turn of the event loop).
    void refresh() { rebuild(); }

private:
    void share(const ControlSet& set);
    void addToLibrary();
    void updateTicking();
};

} // namespace vl
