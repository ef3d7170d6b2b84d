// The picture section of the view inspector on screen: its title, the picture's name and size line
// (or the words of its absence) and origin, the buttons ("Choose file…", "Strip library…" or "Your
// pictures", "Remove", "Stock"), the Size and States steppers, the refusal line in orange, and the
// strip library inline while it is open for this view. "Choose file…" asks for a PNG, JPEG or HEIC
// file; the picture is made of it off the main thread and the window stays responsive meanwhile.
//
// Threads: main thread.
#pragma once

#include "app/faceeditor/PictureFieldsModel.h"

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace vl {

class ControlLibrary;
class StripLibraryModel;

class PictureFieldsView : public QWidget {
    Q_OBJECT

public:
    using FileChooser = std::function<std::optional<std::filesystem::path>()>;
    // Asks where to save a shared set, given the suggested file name; none when cancelled.
    using SaveChooser = std::function<std::optional<std::filesystem::path>(const QString& suggestedName)>;

    PictureFieldsView(SynthModel& model, ControlLibrary& library, std::string module, std::string viewID,
                      QWidget* parent = nullptr);
    ~PictureFieldsView() override;

    PictureFieldsModel& fields() { return fields_; }
    // In place of the desktop's file dialog (tests and the probe).
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void setSaveChooser(SaveChooser chooser) { chooseSave_ = std::move(chooser); }
    // "Share set…" of a picture's set: its controls file written where the user says, off the main
    // thread.
    void shareSet(const ControlSet& set);
    // "Choose file…" as the user would press it.
    void chooseFile();
    // The texts shown, top to bottom (tests and the probe).
    QStringList texts() const;
    // Builds the section again from the model now (it does so by itself on the next turn).
    void rebuild();

Q_SIGNALS:
    // A shared set's file was written (or failed: the text says why).
    void shareFinished(QString path, std::optional<QString> failure);

private:
    PictureFieldsModel fields_;
    ControlLibrary& library_;
    FileChooser chooseFile_;
    SaveChooser chooseSave_;
    QVBoxLayout* layout_;
    std::unique_ptr<StripLibraryModel> strips_;
    bool pending_ = false;

    void schedule();
};

} // namespace vl
