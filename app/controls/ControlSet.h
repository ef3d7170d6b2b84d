// Control sets: named collections of ready-made knobs, switches and pictures, each with its picture
// strip, as they travel in ".vlcontrols" files. The records, the file's JSON form, its writer
// (compact, keys sorted, "/" unescaped) and reader, and every check a set and a control pass before
// they are taken in, in a fixed order with exact messages. Files come from anyone: the size of a file
// is refused before anything is parsed, Base64 is read strictly, and pixel sizes are read from the
// pictures' headers, never by decoding pixels. Pure functions; any thread.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/patch/PatchOperationError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ControlSet {
    struct Control {
        enum class Kind { knob, switchControl, image };
        enum class Camera { top, iso };

        std::string id; // unique within its set; no character rule
        Kind kind = Kind::knob;
        std::optional<float> sweep; // degrees from lowest to highest; 30 to 360
        std::optional<Camera> camera;
        std::optional<float> size; // points on a face; 16 to 512
        PanelImage image;

        bool operator==(const Control&) const = default;
    };

    std::int64_t schemaVersion = 1;
    std::string id;
    std::string name;
    std::optional<std::string> author; // none for the user's own strip set
    std::vector<Control> controls;

    bool operator==(const ControlSet&) const = default;

    // The bytes of the set's controls file. Throws std::runtime_error when a sweep or size is not a
    // finite number (nothing else can fail).
    static std::string fileData(const ControlSet& set);
    // A control's picture as it goes onto a face: stamped with the set and control it came from.
    static PanelImage pictureWithOrigin(const ControlSet& set, const Control& control);

    // The control with the id, or null.
    const Control* control(std::string_view controlId) const;
};

// The limits of control sets.
struct ControlSetLimits {
    static constexpr std::int64_t fileBytes = 11'250'346;    // a whole controls file
    static constexpr std::int64_t setPictureBytes = 8'388'608; // the pictures of one set (8.0 MB)
    static constexpr std::int64_t pictureBytes = 1'572'864;  // one picture (1.5 MB)
    static constexpr std::int64_t pixels = 16'777'216;
    static constexpr std::int64_t frames = 256;
    static constexpr std::int64_t switchStates = 16;
    static constexpr std::size_t controls = 32;
    static constexpr std::size_t nameCharacters = 60;
};

// "knob", "switch" or "image"; "top" or "iso".
std::string_view controlKindText(ControlSet::Control::Kind kind);
std::optional<ControlSet::Control::Kind> controlKindFromText(std::string_view text);
std::string_view cameraText(ControlSet::Control::Camera camera);

// The refusal of a file of this many bytes when it is past the limit, else none: checked before a
// file is read, so that a huge file is never loaded.
std::optional<PatchOperationError> checkControlsFileSize(std::int64_t bytes);
// Reads and checks a controls file: its size, its JSON form, then validateControlSet. Throws
// PatchOperationError with the first problem.
ControlSet checkControlsFile(std::string_view bytes);
// The first problem of a set, or none: schema version, id and name, number of controls, distinct
// control ids, each control, then the bytes of all pictures together.
std::optional<PatchOperationError> validateControlSet(const ControlSet& set);
// The first problem of one control, or none: format, bytes, pixel size, strip shape, kind, nine-slice
// insets, sweep, size, and last the picture's id.
std::optional<PatchOperationError> checkControl(const ControlSet::Control& control);

// The shortest decimal that reads back as the same float, always with a fraction ("12.5", "30.0"),
// whatever the locale.
std::string controlFloatText(float value);
// The number of user-perceived characters (grapheme clusters) of UTF-8 text.
std::size_t perceivedLength(std::string_view text);

// Messages that other parts word the same way.
namespace controlMessages {
inline constexpr std::string_view notAControlsFile = "That isn't a Vellora controls file.";
inline constexpr std::string_view newerVersion =
    "That controls file was made by a newer Vellora; update the app to open it.";
inline constexpr std::string_view needsName = "A controls set needs a name (up to 60 letters).";
} // namespace controlMessages

} // namespace vl
