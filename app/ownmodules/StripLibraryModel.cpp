/*
 * Backs the strip library panel by reading the control named by the request from the editing model
 * and the control sets from the library, and turning them into sections of tiles. A chosen look or
 * a picked file is passed back to the model or the library. Every query is computed anew, and the
 * constructor forwards the model's patch changes and the library's set changes as `changed`. apply
 * and importPicked record a refusal message or clear it, and `changed` is emitted only when that
 * message differs. Picked pictures are read into memory with POSIX calls before decoding, and two
 * static helpers give the timing of the moving previews.
 */
#include "app/ownmodules/StripLibraryModel.h"

#include "SynthEngine/faces/FacePictures.h"
#include "app/model/SynthModel.h"
#include "platform/foundation/OpenFile.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>

#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

using Kind = ControlSet::Control::Kind;

// A picked picture is read whole up to this size; a larger one is refused by the picture check.
constexpr std::size_t pictureReadLimit = std::size_t(64) << 20;


// The bytes of a regular file, at most one past the limit; none when it can't be read.
std::optional<Bytes> readPicked(const std::filesystem::path& path) {
    // Checking for a regular file before opening keeps a FIFO or device from being opened, and
    // O_NONBLOCK also stops the open itself from waiting. After opening, fstat checks the
    // descriptor itself, since the path may have changed in between.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd() < 0 || ::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // One byte past the size, or past the limit, lets a read show that the file is larger than
    // expected. A 100-byte file gets a 101-byte buffer, reads 100, then meets end of file. A file
    // over 64 MiB fills limit + 1 bytes, which the picture check then refuses.
    Bytes bytes(std::min(std::size_t(status.st_size), pictureReadLimit) + 1);
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t read = ::read(file.fd(), bytes.data() + got, bytes.size() - got);
        // An interrupted read is retried. A zero read is end of file, so a file that shrank since
        // fstat ends the loop early.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) return std::nullopt;
        if (read == 0) break;
        got += std::size_t(read);
    }
    // Trims the spare byte and anything left unread, so the size is exactly what was read.
    bytes.resize(got);
    return bytes;
}

} // namespace

StripLibraryModel::StripLibraryModel(SynthModel& model, ControlLibrary& library, StripLibraryRequest request,
                                     QObject* parent)
    : QObject(parent), model_(model), library_(library), request_(std::move(request)) {
    // Either source can change what sections() and fits() return, so both are passed on as
    // `changed` for the view to read again.
    connect(&model_, &SynthModel::patchChanged, this, &StripLibraryModel::changed);
    connect(&library_, &ControlLibrary::setsChanged, this, &StripLibraryModel::changed);
}

std::string StripLibraryModel::title() const {
    const PanelView* control = model_.faceControl(request_.module, request_.view);
    return control && control->kind == PanelView::Kind::switch_ ? "Switch looks" : "Knob looks";
}

bool StripLibraryModel::fits(const ControlSet::Control& control) const {
    const PanelView* face = model_.faceControl(request_.module, request_.view);
    if (!face || face->kind == PanelView::Kind::knob) return true;
    // A switch with no state count or fewer than 3 states counts as 2. A switch with 5 states
    // needs a strip of exactly 5 frames; one with 1 state or none set needs 2.
    const std::int64_t states = face->states && *face->states >= 3 ? *face->states : 2;
    return control.image.frames == states;
}

std::vector<StripSection> StripLibraryModel::sections() const {
    std::vector<StripSection> sections;
    const PanelView* face = model_.faceControl(request_.module, request_.view);
    if (!face) return sections;
    // Only strips of the same kind as the control are listed, and a set with none of them yields
    // no section.
    const Kind wanted = face->kind == PanelView::Kind::switch_ ? Kind::switchControl : Kind::knob;
    for (const ControlSet& set : library_.allSets()) {
        StripSection section;
        for (const ControlSet::Control& control : set.controls) {
            if (control.kind != wanted) continue;
            StripTile tile;
            tile.setId = set.id;
            tile.setName = set.name;
            tile.controlId = control.id;
            tile.image = control.image;
            tile.steps = control.kind == Kind::switchControl;
            tile.fits = fits(control);
            tile.wearing = face->image && *face->image == control.image.id;
            const std::string frames = std::to_string(control.image.frames);
            if (!tile.fits) tile.caption = frames + " states";
            // The identifier is lower-cased, then every '/' becomes '.', including any in the set
            // name. Set "Blue/Set" with control "K1" gives "strip.blue.set.k1".
            std::string identifier = toLowerUnicode("strip." + set.name + "/" + control.id);
            std::replace(identifier.begin(), identifier.end(), '/', '.');
            tile.identifier = identifier;
            tile.accessibleLabel = control.image.name + ", from " + set.name;
            tile.accessibleValue = tile.wearing ? "Wearing it" : "";
            tile.accessibleHint = tile.fits ? "Gives the control this look. The sound stays the same."
                                            : "It has " + frames + " states; this switch has a different number.";
            section.tiles.push_back(std::move(tile));
        }
        if (section.tiles.empty()) continue;
        section.builtIn = library_.isBuiltIn(set.id);
        section.caption = section.builtIn ? "Comes with Vellora" : "Yours";
        section.set = set;
        sections.push_back(std::move(section));
    }
    return sections;
}

void StripLibraryModel::setRefusal(std::optional<std::string> refusal) {
    // Equal values emit nothing, so one success after another does not make the view rebuild.
    if (refusal == refusal_) return;
    refusal_ = std::move(refusal);
    Q_EMIT changed();
}

void StripLibraryModel::apply(const ControlSet& set, const ControlSet::Control& control) {
    try {
        model_.applyStripLook(request_.view, request_.module, ControlSet::pictureWithOrigin(set, control));
        setRefusal(std::nullopt);
    } catch (const PatchOperationError& refusal) {
        setRefusal(refusal.message);
    } catch (const std::exception& failure) {
        setRefusal(std::string(failure.what()));
    }
}

void StripLibraryModel::importPicked(const std::filesystem::path& path) {
    try {
        // Only PatchOperationError is caught here. A file that can't be read at all gets the fixed
        // unreadable text instead.
        if (toLowerUnicode(path.extension().string()) == ".vlcontrols") {
            library_.importFile(path, unreadable);
        } else {
            const std::optional<Bytes> bytes = readPicked(path);
            if (!bytes) {
                setRefusal(std::string(unreadable));
                return;
            }
            const PanelImage picture = importFacePicture(*bytes, path.stem().string(), 0, true);
            const PanelView* face = model_.faceControl(request_.module, request_.view);
            // The picture becomes a switch strip when the requested control is a switch.
            // Otherwise, including when the control can't be found, it becomes a knob strip.
            library_.importStrips(picture,
                                  face && face->kind == PanelView::Kind::switch_ ? Kind::switchControl : Kind::knob);
        }
        setRefusal(std::nullopt);
    } catch (const PatchOperationError& refusal) {
        setRefusal(refusal.message);
    }
}

void StripLibraryModel::done() {
    model_.setStripLibrary(std::nullopt);
}

double StripLibraryModel::previewPosition(double seconds, bool steps, std::int64_t frames) {
    // A knob follows a raised cosine: it eases from 0 at 0 s to 1 at 1.5 s and back to 0 at 3 s.
    if (!steps) return 0.5 - 0.5 * std::cos(2 * std::numbers::pi * seconds / 3);
    // Fewer than two frames would make the division below use zero or a negative count, so the
    // midpoint is returned instead.
    if (frames < 2) return 0.5;
    const auto whole = std::int64_t(std::floor(seconds));
    // The double modulo keeps the state non-negative for times before the reference. With 4 frames
    // at 6.3 s, whole is 6, the state is 2 and the position is 2/3. At -1.2 s, whole is -2 and the
    // state is again 2.
    const std::int64_t state = ((whole % frames) + frames) % frames;
    return double(state) / double(frames - 1);
}

double StripLibraryModel::secondsSinceReferenceDate(std::chrono::system_clock::time_point wall) {
    using namespace std::chrono;
    // sys_days counts days from the system clock's epoch. Subtracting it gives the wall time
    // measured from the reference day, as fractional seconds.
    constexpr sys_days reference = year{2001} / January / 1;
    return duration<double>(wall - reference).count();
}

} // namespace vl
