/*
 * Reads, writes and checks control-set files. checkControlsFile refuses oversized input, then
 * swaps long Base64 strings for short markers so the JSON reader stays fast. It parses through
 * JsonField readers that fetch the real text back through a thread-local table, and turns any
 * parse failure into one message. validateControlSet and checkControl then apply the set and
 * per-control rules in a fixed order, returning the first problem. fileData goes the other way,
 * emitting keys in alphabetical order.
 */
#include "app/controls/ControlSet.h"

#include "SynthEngine/faces/FacePictures.h"
#include "SynthEngine/json/CompactJson.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/json/JsonWriter.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace vl {

namespace {

using Control = ControlSet::Control;
using Limits = ControlSetLimits;

PatchOperationError problem(std::string message) {
    return PatchOperationError(std::move(message));
}

// A picture named between typographic quotes.
std::string label(const PanelImage& picture) {
    return "\u201C" + picture.name + "\u201D";
}

std::string megabytes(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", value); // digits and a point: no locale reaches here
    // snprintf follows LC_NUMERIC; the process never sets it away from "C", but keep the point sure.
    for (char& c : text)
        if (c == ',') c = '.';
    return text;
}

// Standard Base64, strictly: the alphabet alone, padded to a multiple of four, "=" only at the end.
std::optional<Bytes> strictBase64(std::string_view text) {
    // Every byte maps to -1 except the 64 alphabet characters, so '=' and any other byte outside
    // the alphabet are refused wherever they are decoded.
    static constexpr auto table = [] {
        std::array<std::int8_t, 256> values{};
        values.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) values[std::uint8_t(alphabet[i])] = std::int8_t(i);
        return values;
    }();
    // The length must be a multiple of four; whitespace and line breaks are refused like any other
    // byte outside the table.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Only the final one or two characters may be padding; an '=' anywhere earlier reaches the
    // table lookup and fails. For example, "TWE=" has padding 1, so out holds 4/4*3-1 = 2 bytes.
    if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    Bytes out;
    out.resize(text.size() / 4 * 3 - padding);
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        const bool last = at + 4 == text.size();
        std::uint32_t quad = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[at + k];
            // Padding positions in the last quad contribute zero bits, keeping the 24-bit layout
            // so the real bytes sit at the top of quad.
            if (last && k >= 4 - padding) {
                quad <<= 6;
                continue;
            }
            const std::int8_t value = table[std::uint8_t(c)];
            if (value < 0) return std::nullopt;
            quad = (quad << 6) | std::uint32_t(value);
        }
        const std::size_t bytes = last ? 3 - padding : 3;
        // Bytes come from the top down, with shifts of 16, 8 and 0; for "QQ==" only the shift of
        // 16 is taken, giving one byte.
        for (std::size_t k = 0; k < bytes; ++k) out[written++] = std::uint8_t(quad >> (16 - 8 * k));
    }
    return out;
}

// Reading a file whose pictures are megabytes of Base64: a JSON lexer builds every string a
// character at a time, so before parsing, every long string made only of the Base64 alphabet is
// taken out of the text (kept as a view of the original bytes) and a short stand-in put in its
// place: a control character no Base64 text holds, and the string's number. A file that holds that
// character itself is read as it stands. Strings hold no quotes or backslashes in Base64, so the
// stand-ins change the document's structure in no way.
struct ExtractedStrings {
    std::string text;                    // the document with stand-ins
    std::vector<std::string_view> views; // the strings taken out, by number
};

// Strings shorter than this stay in the text; only strings of 4096 or more characters are swapped
// out.
constexpr std::size_t extractedLength = 4096;
// Written escaped so the text stays valid JSON; the reader turns it into the byte 0x01 that
// readBase64 looks for, followed by the decimal index.
constexpr std::string_view standIn = "\\u0001";

std::optional<ExtractedStrings> extractLongStrings(std::string_view bytes) {
    // A document that already holds this escape keeps all its strings, so its own text can never
    // be mistaken for an index.
    if (bytes.find("\\u0001") != std::string_view::npos) return std::nullopt;
    static constexpr auto isBase64 = [] {
        std::array<bool, 256> yes{};
        for (int c = 'A'; c <= 'Z'; ++c) yes[std::size_t(c)] = true;
        for (int c = 'a'; c <= 'z'; ++c) yes[std::size_t(c)] = true;
        for (int c = '0'; c <= '9'; ++c) yes[std::size_t(c)] = true;
        yes['+'] = yes['/'] = yes['='] = true;
        return yes;
    }();
    ExtractedStrings out;
    // At most 1 MiB is reserved up front; the copy shrinks by every string taken out.
    out.text.reserve(std::min<std::size_t>(bytes.size(), 1 << 20));
    std::size_t copiedUpTo = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t quote = bytes.find('"', at);
        if (quote == std::string_view::npos) break;
        // Inside a string: its end is the next quote without a backslash before it.
        std::size_t end = quote + 1;
        bool plain = true;
        while (end < bytes.size() && bytes[end] != '"') {
            // A backslash skips the character after it, so an escaped quote doesn't end the
            // string; any escape also rules the string out of extraction.
            if (bytes[end] == '\\') {
                plain = false;
                end += 2;
                continue;
            }
            if (plain && !isBase64[std::uint8_t(bytes[end])]) plain = false;
            ++end;
        }
        // An unterminated string ends the scan, and the remainder is copied unchanged below.
        if (end >= bytes.size()) break;
        const std::size_t length = end - quote - 1;
        if (plain && length >= extractedLength) {
            out.text.append(bytes.substr(copiedUpTo, quote + 1 - copiedUpTo));
            out.text.append(standIn);
            out.text.append(std::to_string(out.views.size()));
            out.views.push_back(bytes.substr(quote + 1, length));
            copiedUpTo = end;
        }
        at = end + 1;
    }
    // If nothing was extracted there is nothing to gain, so the caller parses the original bytes.
    if (out.views.empty()) return std::nullopt;
    out.text.append(bytes.substr(copiedUpTo));
    return out;
}

// The views a stand-in refers to while a document is read; empty without stand-ins.
thread_local const std::vector<std::string_view>* extracted = nullptr;

Bytes readBase64(const JsonField& field) {
    std::string_view text = field.text();
    // A field of 0x01 followed by digits is only an index while checkControlsFile has set
    // extracted; the digits must fill the rest of the text and name an existing view.
    if (extracted && !text.empty() && text.front() == '\x01') {
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), index);
        if (error != std::errc() || end != text.data() + text.size() || index >= extracted->size())
            field.fail("the text is not Base64.");
        text = (*extracted)[index];
    }
    // Direct text and extracted views pass the same strict decoding, so a long string with an
    // inner '=' is still refused here.
    auto bytes = strictBase64(text);
    if (!bytes) field.fail("the text is not padded Base64.");
    return std::move(*bytes);
}

PanelImage readPicture(const JsonField& field) {
    PanelImage image;
    // Every key except slice and origin is required, and an origin needs all three of its parts
    // when present.
    image.id = field.required("id").string();
    image.name = field.required("name").string();
    image.data = readBase64(field.required("data"));
    image.width = field.required("width").int64();
    image.height = field.required("height").int64();
    image.frames = field.required("frames").int64();
    if (const auto slice = field.optional("slice"))
        image.slice = slice->list([](const JsonField& inset) { return inset.int64(); });
    if (const auto origin = field.optional("origin"))
        image.origin = PanelImage::Origin{origin->required("set").string(), origin->required("setName").string(),
                                          origin->required("control").string()};
    return image;
}

Control readControl(const JsonField& field) {
    Control control;
    control.id = field.required("id").string();
    // Kind and camera must be their exact lowercase words; anything else fails the field, which
    // checkControlsFile reports as not a controls file.
    const auto kind = controlKindFromText(field.required("kind").text());
    if (!kind) field.fail("unknown kind.");
    control.kind = *kind;
    if (const auto sweep = field.optional("sweep")) control.sweep = sweep->float32();
    if (const auto camera = field.optional("camera")) {
        const std::string_view text = camera->text();
        if (text == "top") control.camera = Control::Camera::top;
        else if (text == "iso") control.camera = Control::Camera::iso;
        else camera->fail("unknown camera.");
    }
    if (const auto size = field.optional("size")) control.size = size->float32();
    control.image = readPicture(field.required("image"));
    return control;
}

ControlSet readSet(const JsonField& root) {
    ControlSet set;
    set.schemaVersion = root.required("schemaVersion").int64();
    set.id = root.required("id").string();
    set.name = root.required("name").string();
    if (const auto author = root.optional("author")) set.author = author->string();
    // Every control must read; a single bad entry fails the whole set rather than being skipped.
    set.controls = root.required("controls").list(readControl);
    return set;
}

// An empty name has no character to disagree, so it counts as blank, while a line break makes a
// name not blank.
bool isBlank(std::string_view name) {
    // Spaces and tabs of every kind (Unicode's space separators and the tab), no line breaks.
    const QString text = QString::fromUtf8(name.data(), qsizetype(name.size()));
    for (const QChar c : text)
        if (c != u'\t' && c.category() != QChar::Separator_Space) return false;
    return true;
}

} // namespace

std::string_view controlKindText(Control::Kind kind) {
    switch (kind) {
    case Control::Kind::knob: return "knob";
    case Control::Kind::switchControl: return "switch";
    case Control::Kind::image: return "image";
    }
    // Reached only for a value outside the three enumerators, which is then written as knob.
    return "knob";
}

std::optional<Control::Kind> controlKindFromText(std::string_view text) {
    if (text == "knob") return Control::Kind::knob;
    if (text == "switch") return Control::Kind::switchControl;
    if (text == "image") return Control::Kind::image;
    return std::nullopt;
}

std::string_view cameraText(Control::Camera camera) {
    return camera == Control::Camera::top ? "top" : "iso";
}

std::string controlFloatText(float value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[48];
    // to_chars without a format gives the shortest text that reads back as the same float,
    // independent of locale; 48 characters cover any float.
    const auto written = std::to_chars(text, text + sizeof text, value);
    std::string out(text, written.ptr);
    // Whole numbers gain a fraction, so 30.0f gives "30" and then "30.0", while exponent forms
    // such as "1e+20" stay as they are.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

std::size_t perceivedLength(std::string_view text) {
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Counts the grapheme boundaries after the start, so an e with a combining accent counts as
    // one, and empty text counts as zero.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

const Control* ControlSet::control(std::string_view controlId) const {
    // A linear search that takes the first match; the pointer points into controls and holds only
    // while that vector is unchanged.
    for (const Control& control : controls)
        if (control.id == controlId) return &control;
    return nullptr;
}

PanelImage ControlSet::pictureWithOrigin(const ControlSet& set, const Control& control) {
    PanelImage picture = control.image;
    // Any origin already on the picture is replaced.
    picture.origin = PanelImage::Origin{set.id, set.name, control.id};
    return picture;
}

std::string ControlSet::fileData(const ControlSet& set) {
    // All numbers are checked before writing starts, so a failure leaves no partial output.
    for (const Control& control : set.controls) {
        if ((control.sweep && !std::isfinite(*control.sweep)) || (control.size && !std::isfinite(*control.size)))
            throw std::runtime_error("The control \u201C" + control.id + "\u201D has a number that isn't finite.");
    }
    std::string out;
    std::size_t reserve = 256;
    // Base64 makes data 4/3 as long, and 512 bytes per control leaves room for everything else
    // about the control.
    for (const Control& control : set.controls) reserve += control.image.data.size() * 4 / 3 + 512;
    out.reserve(reserve);
    JsonStringSink sink(out);
    JsonWriter writer(sink, JsonWriter::Style::compact);
    writer.beginObject();
    // Keys go out in alphabetical order, both in the set and in each control, and a new key must
    // be placed by hand to keep that order. Absent optional fields are left out entirely.
    if (set.author) writer.key("author").string(*set.author);
    writer.key("controls").beginArray();
    for (const Control& control : set.controls) {
        writer.beginObject();
        if (control.camera) writer.key("camera").string(cameraText(*control.camera));
        writer.key("id").string(control.id);
        writer.key("image");
        control.image.write(writer);
        writer.key("kind").string(controlKindText(control.kind));
        if (control.size) writer.key("size").number(*control.size);
        if (control.sweep) writer.key("sweep").number(*control.sweep);
        writer.endObject();
    }
    writer.endArray();
    writer.key("id").string(set.id);
    writer.key("name").string(set.name);
    writer.key("schemaVersion").integer(set.schemaVersion);
    writer.endObject();
    writer.finish();
    return out;
}

std::optional<PatchOperationError> checkControlsFileSize(std::int64_t bytes) {
    // A file of exactly the limit is accepted; one byte more is refused.
    if (bytes <= Limits::fileBytes) return std::nullopt;
    return problem("That controls file is " + byteCountText(bytes) + "; a set may be up to " + megabytes(8.0) +
                   " of pictures.");
}

ControlSet checkControlsFile(std::string_view bytes) {
    // Thrown before the try, so the size message is kept instead of being replaced by the generic
    // one.
    if (auto tooLarge = checkControlsFileSize(std::int64_t(bytes.size()))) throw std::move(*tooLarge);
    ControlSet set;
    try {
        // Room for every value a set of 32 controls needs, and for many unknown keys besides.
        static constexpr JsonLimits limits{std::size_t(Limits::fileBytes), 32, 1'000'000};
        // light owns the marker text and the views; the views point into bytes, which must outlive
        // the parse.
        const std::optional<ExtractedStrings> light = extractLongStrings(bytes);
        const CompactJson document = CompactJson::read(light ? std::string_view(light->text) : bytes, limits);
        // Declared after light, so it is destroyed first and clears the pointer, even when readSet
        // throws, before the views go away.
        struct Scope {
            explicit Scope(const std::vector<std::string_view>* views) { extracted = views; }
            ~Scope() { extracted = nullptr; }
        } scope(light ? &light->views : nullptr);
        set = readSet(JsonField(document));
    } catch (const std::exception&) {
        // Every parse or field failure, whatever its text, becomes the single not-a-controls-file
        // message.
        throw problem(std::string(controlMessages::notAControlsFile));
    }
    // Validation problems are thrown outside the try, so their own messages survive.
    if (auto found = validateControlSet(set)) throw std::move(*found);
    return set;
}

std::optional<PatchOperationError> validateControlSet(const ControlSet& set) {
    // Only version 1 is read; any other value, lower or higher, gets the newer-version message.
    if (set.schemaVersion != 1) return problem(std::string(controlMessages::newerVersion));
    // The id only has to be non-empty, and the name is measured in grapheme clusters, so 60
    // accented letters pass however many bytes they take.
    if (set.id.empty() || isBlank(set.name) || perceivedLength(set.name) > Limits::nameCharacters)
        return problem(std::string(controlMessages::needsName));
    if (set.controls.empty() || set.controls.size() > Limits::controls)
        return problem("A controls set holds 1 to " + std::to_string(Limits::controls) + " controls.");
    std::set<std::string_view> ids;
    // The set holds views into the controls' ids, valid while set lives; an insert that returns
    // false marks the first repeat.
    for (const Control& control : set.controls)
        if (!ids.insert(control.id).second) return problem("Two controls in \u201C" + set.name + "\u201D share an id.");
    std::int64_t total = 0;
    // Each control is checked in full before its bytes count, so one oversized picture is reported
    // as such; 32 pictures of 1.5 MB each would pass one by one, which is why the total is
    // checked.
    for (const Control& control : set.controls) {
        if (auto found = checkControl(control)) return found;
        total += std::int64_t(control.image.data.size());
    }
    if (total > Limits::setPictureBytes)
        return problem("\u201C" + set.name + "\u201D holds " + byteCountText(total) +
                       " of pictures; a set may hold up to " + megabytes(8.0) + ".");
    return std::nullopt;
}

std::optional<PatchOperationError> checkControl(const Control& control) {
    const PanelImage& image = control.image;
    const std::optional<PictureFormat> format = pictureFormat(image.data);
    // JPEG is recognised by pictureFormat but refused here, so only PNG and HEIC pass.
    if (!format || *format == PictureFormat::jpeg) return problem(label(image) + " isn't a PNG or HEIC picture.");
    const auto bytes = std::int64_t(image.data.size());
    if (bytes > Limits::pictureBytes)
        return problem(label(image) + " is " + byteCountText(bytes) + "; a picture may be up to " + megabytes(1.5) + ".");
    // The width and height read from the picture's header must equal the declared pair exactly.
    if (pictureSize(image.data) != std::pair(image.width, image.height))
        return problem(label(image) + " isn't the size its settings say.");
    // The header gave these sizes, so they are positive and each fits a face's side.
    if (image.frames < 1 || image.frames > Limits::frames || image.height % image.frames != 0 ||
        image.width * image.height > Limits::pixels)
        return problem(label(image) + ": " + std::to_string(image.frames) + " frames don't divide a " +
                       std::to_string(image.height) + " pixel tall strip evenly.");
    // For example, a 64 × 640 strip of 10 frames has frames 64 tall.
    const std::int64_t frameHeight = image.height / image.frames;
    if (control.kind == Control::Kind::image) {
        if (image.frames != 1) return problem(label(image) + " is a picture; it shows one frame.");
    } else {
        const std::string kind(controlKindText(control.kind));
        if (image.frames < 2) return problem(label(image) + " is one picture; a " + kind + " needs a filmstrip.");
        // For that strip the aspect is 64/64 = 1.0; a strip 200 wide gives 3.125 and is refused as
        // too long and thin.
        const double aspect = double(image.width) / double(frameHeight);
        if (aspect < 0.5 || aspect > 2.0)
            return problem(label(image) + "'s frames are " + std::to_string(image.width) + " \u00D7 " +
                           std::to_string(frameHeight) + ": too long and thin for a " + kind + ".");
        // With at least 2 frames already required, a switch shows 2 to 16 states.
        if (control.kind == Control::Kind::switchControl && image.frames > Limits::switchStates)
            return problem("A switch has up to " + std::to_string(Limits::switchStates) + " states.");
    }
    if (auto slice = checkPictureSlice(image)) return slice;
    // Written as a negated range so that NaN, which fails both comparisons, is refused too; the
    // sweep is checked whatever the kind.
    if (control.sweep && !(*control.sweep >= 30 && *control.sweep <= 360))
        return problem(label(image) + "'s sweep is " + controlFloatText(*control.sweep) +
                       "\u00B0; a knob turns 30\u00B0 to 360\u00B0.");
    if (control.size && !(*control.size >= 16 && *control.size <= 512))
        return problem(label(image) + "'s size is " + controlFloatText(*control.size) + " points; 16 to 512 fit a face.");
    // The id must be the one pictureID derives from the bytes, and it is compared only after every
    // other rule has passed.
    if (pictureID(image.data) != image.id) return problem(label(image) + "'s picture doesn't match its id.");
    return std::nullopt;
}

} // namespace vl
