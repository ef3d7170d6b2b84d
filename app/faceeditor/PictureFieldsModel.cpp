/*
 * Answers the picture section's questions by looking up, on each call, the module's group and the
 * view named by viewID_ in it, so nothing about the view is cached and every answer follows the
 * open patch. Patch and strip-library changes of the SynthModel are passed on as changed(), as are
 * a new view id and a new refusal. Picture operations run through pictureOperation, which turns
 * their exceptions into the refusal line, while stepper changes swallow theirs. A file import goes
 * readPictureFile, then preparePicture (inline or on the pool), then finishImport on the main
 * thread, with importing_ set while the pool works.
 */
#include "app/faceeditor/PictureFieldsModel.h"

#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/patch/PatchOperationError.h"
#include "app/controls/ControlLibrary.h"
#include "app/faceeditor/FaceText.h"
#include "app/model/FaceEditing.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PoolWork.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <fstream>
#include <sys/stat.h>

namespace vl {

namespace {
using Kind = PanelView::Kind;
} // namespace

PictureFieldsModel::PictureFieldsModel(SynthModel& model, ControlLibrary& library, std::string module,
                                       std::string viewID, QObject* parent)
    : QObject(parent), model_(model), library_(library), module_(std::move(module)), viewID_(std::move(viewID)) {
    // Any patch edit or strip-library request may change the view, its picture or
    // showsStripLibrary, so both simply announce changed() again.
    connect(&model_, &SynthModel::patchChanged, this, &PictureFieldsModel::changed);
    connect(&model_, &SynthModel::stripLibraryChanged, this, &PictureFieldsModel::changed);
}

void PictureFieldsModel::setViewID(std::string viewID) {
    // The same id changes nothing, so no changed() fires and listeners need not react.
    if (viewID == viewID_) return;
    viewID_ = std::move(viewID);
    Q_EMIT changed();
}

// The bool parameter serves only to tell this overload apart from the public group(), which
// returns the Group kind. The result points into the patch the model holds and is null when the
// module is missing or is not a group.
const Patch::Group* PictureFieldsModel::group(bool) const {
    const Patch::Node* node = model_.node(module_);
    return node != nullptr && node->group() ? &*node->group() : nullptr;
}

const PanelView* PictureFieldsModel::view() const {
    const Patch::Group* found = group(true);
    // Null when the group has no panel or the panel has no view of this id.
    return found != nullptr && found->panel ? found->panel->view(viewID_) : nullptr;
}

// Containers are tested before controls, and any other kind that is not an image falls through to
// none.
PictureFieldsModel::Group PictureFieldsModel::group() const {
    const PanelView* shown = view();
    if (shown == nullptr) return Group::none;
    if (PanelView::isContainer(shown->kind)) return Group::stack;
    if (PanelView::isControl(shown->kind)) return Group::control;
    if (shown->kind == Kind::image) return Group::image;
    return Group::none;
}

bool PictureFieldsModel::isSwitch() const {
    const PanelView* shown = view();
    return shown != nullptr && shown->kind == Kind::switch_;
}

std::string PictureFieldsModel::title() const {
    switch (group()) {
    case Group::stack: return "Background picture";
    case Group::image: return "Picture";
    case Group::control: return "Filmstrip";
    case Group::none: break;
    }
    return {};
}

const PanelImage* PictureFieldsModel::currentPicture() const {
    const Patch::Group* pictures = group(true);
    const PanelView* shown = view();
    if (pictures == nullptr || shown == nullptr) return nullptr;
    // A stack takes the first backgroundImage modifier whose text names an image of the group; a
    // modifier naming a missing image is skipped, not taken as absence.
    if (PanelView::isContainer(shown->kind)) {
        for (const PanelModifier& modifier : shown->modifiers)
            if (modifier.kind() == PanelModifier::Kind::backgroundImage)
                if (const PanelImage* found = pictures->image(modifier.text())) return found;
        return nullptr;
    }
    if (!shown->image) return nullptr;
    return pictures->image(*shown->image);
}

std::string PictureFieldsModel::absenceText() const {
    if (group() != Group::control) return "None yet.";
    // Only controls name a stock drawing; e.g. a Switch without a filmstrip reads "None: the stock
    // switch is drawn.", and a Knob reads the same with "knob".
    return std::string("None: the stock ") + (isSwitch() ? "switch" : "knob") + " is drawn.";
}

std::string PictureFieldsModel::sizeLine(const PanelImage& picture) {
    const std::string bytes = byteCountText(std::int64_t(picture.data.size()));
    // Fewer than two frames counts as a still picture, so its pixel dimensions are shown; a strip
    // shows its frame count instead. Both end with the byte count of its data.
    if (picture.frames < 2)
        return std::to_string(picture.width) + " \u00D7 " + std::to_string(picture.height) + " \u00B7 " + bytes;
    return std::to_string(picture.frames) + " frames \u00B7 " + bytes;
}

std::optional<std::string> PictureFieldsModel::originLine() const {
    const PanelImage* picture = currentPicture();
    if (picture == nullptr || !picture->origin) return std::nullopt;
    return "From the set \u201C" + picture->origin->setName + "\u201D";
}

std::optional<ControlSet> PictureFieldsModel::originSet() const {
    const PanelImage* picture = currentPicture();
    if (picture == nullptr || !picture->origin) return std::nullopt;
    // Matched by set id, not by name; a set the library no longer holds gives none, which the view
    // reads as no share button.
    for (ControlSet& set : library_.allSets())
        if (set.id == picture->origin->set) return std::move(set);
    return std::nullopt;
}

bool PictureFieldsModel::offersStripLibrary() const { return group() == Group::control; }

std::vector<LibraryPicture> PictureFieldsModel::libraryPictures() const {
    std::vector<LibraryPicture> entries;
    const Group kind = group();
    // Controls get their pictures from the strip library instead, and views without a section get
    // an empty list.
    if (kind != Group::stack && kind != Group::image) return entries;
    // Only image controls qualify, listed in library order, set by set.
    for (const ControlSet& set : library_.allSets())
        for (const ControlSet::Control& control : set.controls)
            if (control.kind == ControlSet::Control::Kind::image)
                entries.push_back({set.name + " \u203A " + control.image.name, ControlSet::pictureWithOrigin(set, control)});
    return entries;
}

bool PictureFieldsModel::offersRemove() const { return group() == Group::stack && currentPicture() != nullptr; }

bool PictureFieldsModel::offersStock() const { return group() == Group::control && currentPicture() != nullptr; }

std::optional<std::string> PictureFieldsModel::sizeTitle() const {
    if (!offersStock()) return std::nullopt;
    const PanelView* shown = view();
    // offersStock implies a picture and so a view, so shown is not null here. An unset size reads
    // as 64, and a size of 72.9 would read "Size 72 pt" because wholeNumberText cuts toward zero.
    return "Size " + wholeNumberText(shown->size ? double(*shown->size) : 64.0) + " pt";
}

void PictureFieldsModel::stepSize(int direction) {
    if (!offersStock()) return;
    const PanelView* shown = view();
    const double value = shown->size ? double(*shown->size) : 64.0;
    // Steps from the shown value; e.g. an unset size (64) stepped down becomes 56, and 252 stepped
    // up becomes 256.
    const float next = float(std::clamp(value + (direction < 0 ? -8.0 : 8.0), 24.0, 256.0));
    try {
        // A single face operation named "Size"; a refusal is swallowed and the title stays as it
        // was.
        model_.changeFaceView(viewID_, module_, "Size", {}, [next](PanelView& view) { view.size = next; });
    } catch (const std::exception&) {
        // A refused step shows nothing.
    }
}

std::optional<std::string> PictureFieldsModel::statesTitle() const {
    // view() is not null once offersStock holds; an unset state count reads as 2.
    if (!offersStock() || !isSwitch()) return std::nullopt;
    return "States " + std::to_string(view()->states.value_or(2));
}

void PictureFieldsModel::stepStates(int direction) {
    // Uses statesTitle as the guard, so the stepper acts exactly when it is shown.
    if (!statesTitle()) return;
    const std::int64_t value = view()->states.value_or(2);
    // E.g. 2 stepped down stays 2, and 16 stepped up stays 16.
    const std::int64_t next = std::clamp<std::int64_t>(value + (direction < 0 ? -1 : 1), 2, 16);
    try {
        model_.changeFaceView(viewID_, module_, "States", {}, [next](PanelView& view) {
            view.states = next;
            // A stored switch value is snapped to the new state count inside the same operation,
            // so the change and its snap are undone together.
            if (view.value) view.value = float(snapToSwitchStates(*view.value, next));
        });
    } catch (const std::exception&) {
        // A refused step shows nothing.
    }
}

bool PictureFieldsModel::showsStripLibrary() const {
    // The model's current strip-library request must name both this module and this view.
    return model_.stripLibrary() == StripLibraryRequest{module_, viewID_};
}

// ---- Operations ---------------------------------------------------------------------------

void PictureFieldsModel::setRefusal(std::optional<std::string> refusal) {
    // An unchanged refusal, none to none included, emits nothing, so several successful operations
    // in a row cause no rebuild.
    if (refusal == refusal_) return;
    refusal_ = std::move(refusal);
    Q_EMIT changed();
}

template <class Operation>
void PictureFieldsModel::pictureOperation(Operation&& operation) {
    // Success clears any earlier refusal. PatchOperationError is caught first so that its message,
    // not what(), becomes the refusal line; exceptions not derived from std::exception propagate.
    try {
        operation();
        setRefusal(std::nullopt);
    } catch (const PatchOperationError& error) {
        setRefusal(error.message);
    } catch (const std::exception& error) {
        setRefusal(std::string(error.what()));
    }
}

void PictureFieldsModel::usePicture(const PanelImage& picture) {
    // The current group decides at call time: a stack gets the picture as its background, and
    // every other kind gets it as its own picture.
    if (group() == Group::stack) model_.setViewBackground(viewID_, module_, picture);
    else model_.setViewPicture(viewID_, module_, picture);
}

void PictureFieldsModel::choose(const LibraryPicture& entry) {
    pictureOperation([&] { usePicture(entry.picture); });
}

void PictureFieldsModel::remove() {
    // Passing no picture clears the background; stock does the same for a control's picture.
    pictureOperation([&] { model_.setViewBackground(viewID_, module_, std::nullopt); });
}

void PictureFieldsModel::stock() {
    pictureOperation([&] { model_.setViewPicture(viewID_, module_, std::nullopt); });
}

void PictureFieldsModel::openStripLibrary() { model_.setStripLibrary(StripLibraryRequest{module_, viewID_}); }

std::variant<PictureFieldsModel::FileRead, std::string> PictureFieldsModel::readPictureFile(
    const std::filesystem::path& path) {
    // Stat'ed through any link: a regular file of a size a face could take, else nothing is read.
    struct stat info {};
    // The checks come before the file is opened, so a directory, device or oversized file is never
    // read; every failure gives the same unreadable text.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || std::uintmax_t(info.st_size) > largestFile)
        return std::string(unreadable);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string(unreadable);
    FileRead file;
    // The buffer is sized from stat, and the read must then fill it exactly and leave the stream
    // at end of file, so a file that shrank or grew since the stat is refused.
    file.bytes.resize(std::size_t(info.st_size));
    in.read(reinterpret_cast<char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    if (in.gcount() != std::streamsize(file.bytes.size()) || in.peek() != std::char_traits<char>::eof())
        return std::string(unreadable);
    // stem drops the directory and the last extension; e.g. "/tmp/dial.png" names the picture
    // "dial".
    file.name = path.stem().string();
    return file;
}

// Static and touching no member, so the pool can call it; exceptions become the refusal text as
// they do in pictureOperation.
std::variant<PanelImage, std::string> PictureFieldsModel::preparePicture(const FileRead& file, Group group) {
    try {
        if (group == Group::control) return importFacePicture(file.bytes, file.name, 0, true);
        return importFacePicture(file.bytes, file.name, 1, false);
    } catch (const PatchOperationError& error) {
        return error.message;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

void PictureFieldsModel::finishImport(const std::variant<PanelImage, std::string>& prepared) {
    // A preparation refusal is shown as it is. A prepared picture still goes through
    // pictureOperation, because the model may refuse it too.
    if (const std::string* refused = std::get_if<std::string>(&prepared)) setRefusal(*refused);
    else pictureOperation([&] { usePicture(std::get<PanelImage>(prepared)); });
}

void PictureFieldsModel::importFile(const std::filesystem::path& path) {
    std::variant<FileRead, std::string> read = readPictureFile(path);
    if (const std::string* refused = std::get_if<std::string>(&read)) {
        setRefusal(*refused);
        return;
    }
    // group() is read at this moment, so the picture is prepared for the view's current kind.
    finishImport(preparePicture(std::get<FileRead>(read), group()));
}

void PictureFieldsModel::importFileInBackground(const std::filesystem::path& path) {
    std::variant<FileRead, std::string> read = readPictureFile(path);
    if (const std::string* refused = std::get_if<std::string>(&read)) {
        // importFinished fires even after a read refusal, so a caller waiting on it always hears
        // back.
        setRefusal(*refused);
        Q_EMIT importFinished();
        return;
    }
    // The file is read on the main thread and only the preparation goes to the pool; importing_
    // and changed() let the view show its reading line meanwhile.
    importing_ = true;
    Q_EMIT changed();
    QPointer<PictureFieldsModel> self(this);
    // The kind is captured here, before leaving the main thread, because group() reads the patch,
    // which belongs to the main thread.
    const Group kind = group();
    // The bytes move into a shared_ptr, so the pool lambda can be copied without copying the file.
    auto file = std::make_shared<FileRead>(std::move(std::get<FileRead>(read)));
    runOnPool([self, kind, file] {
        auto prepared = std::make_shared<std::variant<PanelImage, std::string>>(preparePicture(*file, kind));
        // The result travels back in a shared_ptr for the same reason, and the QPointer drops it
        // when the model was destroyed meanwhile.
        postToMain([self, prepared] {
            if (!self) return;
            self->importing_ = false;
            self->finishImport(*prepared);
            // changed() fires again because importing_ went false, even when finishImport left the
            // refusal as it was.
            Q_EMIT self->changed();
            Q_EMIT self->importFinished();
        });
    });
}

} // namespace vl
