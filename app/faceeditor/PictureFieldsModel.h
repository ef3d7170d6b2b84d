// The picture section of the view inspector without widgets: for a stack (its background picture),
// an Image (its picture) or a Knob or Switch (its filmstrip), the picture shown, the words of its
// absence, its size line and origin, which buttons show, the Size and States steppers, the library
// pictures of "Your pictures", the last refusal, and the operations: a library picture, a picture
// file, "Remove", "Stock", the steppers and opening the strip library. Each change is one face
// operation of the editing model (one undo step); a refused picture operation is kept as the refusal
// line until the next picture operation succeeds; a refused step is dropped.
//
// Picture files come from anyone: a file is stat'ed before it is read (a regular file, at most
// 64 MiB). Making a picture of its bytes (which may re-encode it as HEIC) runs off the main thread
// when asked to; the result is used on the main thread.
//
// Threads: main thread, except preparePicture (any thread).
#pragma once

#include "app/controls/ControlSet.h"

#include <QObject>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vl {

class ControlLibrary;
class SynthModel;
class PatchOperationError;

// One picture of "Your pictures": a picture control of a set of the library.
struct LibraryPicture {
    std::string title;  // "<set name> › <picture name>"
    PanelImage picture; // stamped with its origin
};

class PictureFieldsModel : public QObject {
    Q_OBJECT

public:
    enum class Group { none, stack, image, control };
    static constexpr const char* unreadable = "That file couldn't be read.";
    static constexpr std::uintmax_t largestFile = 64ull * 1024 * 1024;

    PictureFieldsModel(SynthModel& model, ControlLibrary& library, std::string module, std::string viewID,
                       QObject* parent = nullptr);

    SynthModel& model() const { return model_; }
    const std::string& module() const { return module_; }
    const std::string& viewID() const { return viewID_; }
    void setViewID(std::string viewID);

    // What the view's kind makes of it; none for Text, Spacer and Divider (no section) or no view.
    Group group() const;
    bool isSwitch() const;
    // "Background picture", "Picture" or "Filmstrip".
    std::string title() const;
    // The picture shown: the first background picture the module holds (a stack), else the
    // picture its `image` names; null without one. Points into the open sound.
    const PanelImage* currentPicture() const;
    // "None yet." or "None: the stock knob is drawn." / "… switch …".
    std::string absenceText() const;
    // "64 × 64 · 12 KB", or "30 frames · 340 KB" for a strip.
    static std::string sizeLine(const PanelImage& picture);
    // "From the set “<set name>”" when the picture has an origin.
    std::optional<std::string> originLine() const;
    // The set of the picture's origin while the library holds it (its share button).
    std::optional<ControlSet> originSet() const;

    // Buttons.
    bool offersStripLibrary() const; // a Knob or Switch
    std::vector<LibraryPicture> libraryPictures() const; // for a stack or an Image
    bool offersRemove() const;       // a stack with a picture
    bool offersStock() const;        // a control with a picture
    // "Size <n> pt" for a control with a picture; none otherwise.
    std::optional<std::string> sizeTitle() const;
    void stepSize(int direction); // ±8 within 24…256
    // "States <n>" for a Switch with a picture; none otherwise.
    std::optional<std::string> statesTitle() const;
    void stepStates(int direction); // ±1 within 2…16

    const std::optional<std::string>& refusal() const { return refusal_; }
    // Whether the strip library shows inline: its request names this module and view.
    bool showsStripLibrary() const;

    // Gives the view the picture; throws PatchOperationError when the model refuses.
    void usePicture(const PanelImage& picture);
    // A picture operation started here: success clears the refusal, a refusal sets it.
    void choose(const LibraryPicture& entry);
    void remove();
    void stock();
    void openStripLibrary();

    // A chosen file read whole after its checks: its bytes and its name without extension, or the
    // refusal "That file couldn't be read.".
    struct FileRead {
        std::vector<std::uint8_t> bytes;
        std::string name;
    };
    static std::variant<FileRead, std::string> readPictureFile(const std::filesystem::path& path);
    // The picture made of a file's bytes: one frame for a stack or an Image, frames guessed for a
    // control. A refusal's message on failure. Any thread.
    static std::variant<PanelImage, std::string> preparePicture(const FileRead& file, Group group);
    // The whole import at once, on this thread.
    void importFile(const std::filesystem::path& path);
    // The same with the picture made off the main thread; `importFinished` when it is used.
    void importFileInBackground(const std::filesystem::path& path);
    bool isImporting() const { return importing_; }
    // The picture made (or its refusal) used for the view: on the main thread.
    void finishImport(const std::variant<PanelImage, std::string>& prepared);

Q_SIGNALS:
    void changed();
    void importFinished();

private:
    SynthModel& model_;
    ControlLibrary& library_;
    std::string module_;
    std::string viewID_;
    std::optional<std::string> refusal_;
    bool importing_ = false;

    const PanelView* view() const;
    const Patch::Group* group(bool) const;
    void setRefusal(std::optional<std::string> refusal);
    template <class Operation>
    void pictureOperation(Operation&& operation);
};

} // namespace vl
