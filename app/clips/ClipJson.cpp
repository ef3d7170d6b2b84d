// The clip file: reading and writing the JSON form of a Clip.
//
// The reader takes the file's events as they come and keeps only what a clip holds: the scalars of
// its known keys and its notes. It checks them afterwards in the order a clip is read (the version
// first, then every field, then the notes one by one), so that what is refused, and with which
// message, does not depend on the order of the keys in the file.
#include "app/clips/Clip.h"
#include "app/clips/ClipMessages.h"
#include "app/clips/JsonNumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

namespace vl {

namespace {

using Json = nlohmann::json;

// Refuses what a clip file may not hold, with the reason; Clip::decode puts "not a valid clip: "
// before it.
class ReadFailure : public std::exception {
public:
    explicit ReadFailure(std::string reason) : reason_(std::move(reason)) {}
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    std::string reason_;
};

std::string numberJson(double value) {
    std::string out;
    appendJsonNumber(out, value);
    return out;
}

// One value of the file under a key the reader knows: its JSON type, and its value when it is a
// number or a string.
struct Value {
    enum class Type { absent, null, boolean, integer, unsignedInteger, floating, string, object, array };
    Type type = Type::absent;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string text;

    // Missing and null are both absent for the optional keys.
    bool present() const { return type != Type::absent && type != Type::null; }
    const char* typeName() const {
        switch (type) {
        case Type::null:
            return "null";
        case Type::boolean:
            return "boolean";
        case Type::string:
            return "string";
        case Type::object:
            return "object";
        case Type::array:
            return "array";
        default:
            return "number";
        }
    }
};

// Where a value sits: "" for the document, "tempo", "notes[3]", "notes[3].pitch".
struct Place {
    std::string_view key;
    std::size_t note = std::numeric_limits<std::size_t>::max(); // an index into "notes", if any

    [[noreturn]] void fail(const std::string& message) const {
        std::string where;
        if (note != std::numeric_limits<std::size_t>::max()) where = "notes[" + std::to_string(note) + "]";
        if (!key.empty()) where += (where.empty() ? "" : ".") + std::string(key);
        throw ReadFailure((where.empty() ? std::string("The document") : where) + ": " + message);
    }
    [[noreturn]] void failType(std::string_view expected, const Value& found) const {
        fail("expected " + std::string(expected) + ", found " + found.typeName() + ".");
    }
};

// A value that must be there: a missing key fails at its owner, null at the value.
const Value& required(const Value& value, Place place) {
    if (value.type == Value::Type::absent)
        Place{{}, place.note}.fail("the key \"" + std::string(place.key) + "\" is missing.");
    if (value.type == Value::Type::null) place.fail("a value is required, found null.");
    return value;
}

// An integer: a JSON integer, or a number with no fractional part (4.0), as some JSON writers put
// whole numbers; within 64 bits.
std::int64_t readInt64(const Value& value, Place place) {
    switch (value.type) {
    case Value::Type::integer:
        return value.integer;
    case Value::Type::unsignedInteger:
        if (value.unsignedInteger <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::int64_t(value.unsignedInteger);
        place.fail("the number " + std::to_string(value.unsignedInteger) +
                   " does not fit in a 64-bit integer.");
    case Value::Type::floating:
        if (value.floating != std::trunc(value.floating)) place.failType("an integer", value);
        if (std::fabs(value.floating) >= 0x1p63)
            place.fail("the number " + numberJson(value.floating) + " does not fit in a 64-bit integer.");
        return std::int64_t(value.floating);
    default:
        place.failType("an integer", value);
    }
}

int readInt(const Value& value, Place place) {
    const std::int64_t number = readInt64(value, place);
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        place.fail("the number " + std::to_string(number) + " does not fit in a 32-bit integer.");
    return int(number);
}

double readDouble(const Value& value, Place place) {
    switch (value.type) {
    case Value::Type::integer:
        return double(value.integer);
    case Value::Type::unsignedInteger:
        return double(value.unsignedInteger);
    case Value::Type::floating:
        return value.floating;
    default:
        place.failType("a number", value);
    }
}

std::string readString(const Value& value, Place place) {
    if (value.type != Value::Type::string) place.failType("a string", value);
    return value.text;
}

std::optional<std::string> readOptionalString(const Value& value, std::string_view key) {
    if (!value.present()) return std::nullopt;
    return readString(value, {key});
}

// What the file holds of a clip, as it was given.
struct ClipValues {
    Value root; // the type of the top-level value
    Value schemaVersion, name, lengthBars, beatsPerBar, tempo, key, scale, prompt, notes;
    std::vector<Clip::Note> readNotes; // the notes up to the first that does not read
    std::string noteFailure;           // why that one does not read; empty when all do

    Value* field(std::string_view which) {
        if (which == "schemaVersion") return &schemaVersion;
        if (which == "name") return &name;
        if (which == "lengthBars") return &lengthBars;
        if (which == "beatsPerBar") return &beatsPerBar;
        if (which == "tempo") return &tempo;
        if (which == "key") return &key;
        if (which == "scale") return &scale;
        if (which == "prompt") return &prompt;
        if (which == "notes") return &notes;
        return nullptr;
    }
};

// The fields of one note object while it is read.
struct NoteValues {
    Value start, length, pitch, velocity;

    Value* field(std::string_view which) {
        if (which == "start") return &start;
        if (which == "length") return &length;
        if (which == "pitch") return &pitch;
        if (which == "velocity") return &velocity;
        return nullptr;
    }
};

// Takes the parser's events into ClipValues, refusing a file nested too deep on the way.
class ClipEvents : public nlohmann::json_sax<Json> {
public:
    explicit ClipEvents(ClipValues& out) : out_(out) {}

    bool null() override { return scalar(typed(Value::Type::null)); }
    bool boolean(bool) override { return scalar(typed(Value::Type::boolean)); }
    bool number_integer(number_integer_t number) override {
        Value value = typed(Value::Type::integer);
        value.integer = number;
        return scalar(std::move(value));
    }
    bool number_unsigned(number_unsigned_t number) override {
        Value value = typed(Value::Type::unsignedInteger);
        value.unsignedInteger = number;
        return scalar(std::move(value));
    }
    bool number_float(number_float_t number, const string_t&) override {
        Value value = typed(Value::Type::floating);
        value.floating = number;
        return scalar(std::move(value));
    }
    bool string(string_t& text) override {
        Value value = typed(Value::Type::string);
        // Only the strings of the clip object itself are kept.
        if (levels_.size() == 1) value.text = std::move(text);
        return scalar(std::move(value));
    }
    bool binary(binary_t&) override { return scalar(typed(Value::Type::string)); } // JSON text has none

    bool start_object(std::size_t) override { return open(Value::Type::object); }
    bool start_array(std::size_t) override { return open(Value::Type::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (levels_.back() == Level::clip) target_ = out_.field(name);
        if (levels_.back() == Level::note) target_ = note_.field(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // The library's messages start with "[json.exception.parse_error.101] "; people need the rest.
        std::string_view what = error.what();
        const auto end = what.find("] ");
        if (what.starts_with("[json.exception.") && end != std::string_view::npos)
            what.remove_prefix(end + 2);
        throw ReadFailure(std::string(what));
    }

private:
    static Value typed(Value::Type type) {
        Value value;
        value.type = type;
        return value;
    }

    // What an open container is to the clip.
    enum class Level { clip, notes, note, other };

    // A value where a scalar or a container begins: at the top, in the clip object, as an element
    // of "notes" or in a note object.
    bool scalar(Value value) {
        if (levels_.empty()) {
            out_.root = std::move(value);
        } else if (levels_.back() == Level::notes) {
            failNote(Place{{}, noteIndex_++}, value);
        } else if (target_ != nullptr && (levels_.back() == Level::clip || levels_.back() == Level::note)) {
            *target_ = std::move(value);
            target_ = nullptr;
        }
        return true;
    }

    bool open(Value::Type type) {
        if (levels_.size() >= std::size_t(Clip::maxFileDepth))
            throw ReadFailure("The document nests deeper than " + std::to_string(Clip::maxFileDepth) +
                              " levels.");
        Level level = Level::other;
        if (levels_.empty()) {
            out_.root.type = type;
            if (type == Value::Type::object) level = Level::clip;
        } else if (levels_.back() == Level::notes) {
            if (type == Value::Type::object) {
                note_ = {};
                level = Level::note;
            } else {
                failNote(Place{{}, noteIndex_++}, typed(type));
            }
        } else if (target_ != nullptr && (levels_.back() == Level::clip || levels_.back() == Level::note)) {
            target_->type = type;
            // A later "notes" replaces an earlier one, as a later key does everywhere.
            if (target_ == &out_.notes && type == Value::Type::array) {
                level = Level::notes;
                out_.readNotes.clear();
                out_.noteFailure.clear();
                noteIndex_ = 0;
            }
            target_ = nullptr;
        }
        levels_.push_back(level);
        return true;
    }

    bool close() {
        const Level closed = levels_.back();
        levels_.pop_back();
        if (closed == Level::note) {
            const Place place{{}, noteIndex_++};
            if (!out_.noteFailure.empty()) return true;
            try {
                out_.readNotes.push_back(
                    {readDouble(required(note_.start, {"start", place.note}), {"start", place.note}),
                     readDouble(required(note_.length, {"length", place.note}), {"length", place.note}),
                     readInt(required(note_.pitch, {"pitch", place.note}), {"pitch", place.note}),
                     readDouble(required(note_.velocity, {"velocity", place.note}),
                                {"velocity", place.note})});
            } catch (const ReadFailure& failure) {
                out_.noteFailure = failure.what();
            }
        }
        return true;
    }

    // An element of "notes" that is no note object.
    void failNote(Place place, const Value& found) {
        if (!out_.noteFailure.empty()) return;
        try {
            place.failType("an object", found);
        } catch (const ReadFailure& failure) {
            out_.noteFailure = failure.what();
        }
    }

    ClipValues& out_;
    std::vector<Level> levels_; // the open containers, outermost first
    Value* target_ = nullptr;   // where the value after the last key goes, if the clip keeps it
    NoteValues note_;           // the note object being read
    std::size_t noteIndex_ = 0; // of the next element of "notes"
};

Clip readClip(ClipValues& values) {
    if (values.root.type != Value::Type::object) Place{}.failType("an object", values.root);
    Clip clip;
    const std::int64_t version =
        readInt64(required(values.schemaVersion, {"schemaVersion"}), {"schemaVersion"});
    if (version > Clip::currentSchemaVersion)
        throw ClipError(std::string(clipMessages::newerVersion) + std::to_string(version) +
                        std::string(clipMessages::newerVersionEnd));
    clip.schemaVersion = readInt(values.schemaVersion, {"schemaVersion"});
    if (values.name.present()) clip.name = readString(values.name, {"name"});
    clip.lengthBars = readInt(required(values.lengthBars, {"lengthBars"}), {"lengthBars"});
    if (values.beatsPerBar.present()) clip.beatsPerBar = readInt(values.beatsPerBar, {"beatsPerBar"});
    clip.tempo = readDouble(required(values.tempo, {"tempo"}), {"tempo"});
    clip.key = readOptionalString(values.key, "key");
    clip.scale = readOptionalString(values.scale, "scale");
    clip.prompt = readOptionalString(values.prompt, "prompt");
    if (values.notes.present()) {
        if (values.notes.type != Value::Type::array) Place{"notes"}.failType("an array", values.notes);
        if (!values.noteFailure.empty()) throw ReadFailure(values.noteFailure);
        clip.notes = std::move(values.readNotes);
    }
    return clip;
}

// The lines of an object: indentation, the key, the value, and a comma unless it is the last.
class JsonLines {
public:
    explicit JsonLines(std::string& out) : out_(out) {}

    void key(std::string_view indent, std::string_view name) {
        out_ += indent;
        out_ += '"';
        out_ += name;
        out_ += "\": ";
    }
    void integer(std::string_view indent, std::string_view name, std::int64_t value, bool last = false) {
        key(indent, name);
        char text[24];
        out_.append(text, std::size_t(std::to_chars(text, text + sizeof text, value).ptr - text));
        end(last);
    }
    // A number JSON cannot hold (NaN, infinity) is written as null, and refused when read.
    void number(std::string_view indent, std::string_view name, double value, bool last = false) {
        key(indent, name);
        if (std::isfinite(value))
            appendJsonNumber(out_, value);
        else
            out_ += "null";
        end(last);
    }
    // Escaped as JSON needs; bytes that are no UTF-8 become U+FFFD, so the file always reads.
    void string(std::string_view indent, std::string_view name, const std::string& value) {
        key(indent, name);
        out_ += Json(value).dump(-1, ' ', false, Json::error_handler_t::replace);
        end(false);
    }
    void end(bool last) { out_ += last ? "\n" : ",\n"; }

private:
    std::string& out_;
};

} // namespace

std::string Clip::jsonData() const {
    // Keys in sorted order, two spaces a level, as the clip store, the saved tracks and the sound
    // assistant all take them.
    std::string out;
    out.reserve(256 + notes.size() * 112);
    JsonLines lines(out);
    out += "{\n";
    lines.integer("  ", "beatsPerBar", beatsPerBar);
    if (key) lines.string("  ", "key", *key);
    lines.integer("  ", "lengthBars", lengthBars);
    if (!name.empty()) lines.string("  ", "name", name);
    lines.key("  ", "notes");
    out += notes.empty() ? "[]" : "[\n";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        out += "    {\n";
        lines.number("      ", "length", notes[i].length);
        lines.integer("      ", "pitch", notes[i].pitch);
        lines.number("      ", "start", notes[i].start);
        lines.number("      ", "velocity", notes[i].velocity, true);
        out += i + 1 < notes.size() ? "    },\n" : "    }\n  ]";
    }
    lines.end(false);
    if (prompt) lines.string("  ", "prompt", *prompt);
    if (scale) lines.string("  ", "scale", *scale);
    lines.integer("  ", "schemaVersion", schemaVersion);
    lines.number("  ", "tempo", tempo, true);
    out += "}";
    return out;
}

Clip Clip::decode(std::string_view bytes) {
    try {
        if (bytes.size() > maxFileBytes)
            throw ReadFailure("The document is " + std::to_string(bytes.size()) + " bytes long; at most " +
                              std::to_string(maxFileBytes) + " are read.");
        ClipValues values;
        ClipEvents events(values);
        Json::sax_parse(bytes.begin(), bytes.end(), &events);
        return readClip(values);
    } catch (const ReadFailure& failure) {
        throw ClipError(std::string(clipMessages::notAClip) + failure.what());
    }
}

} // namespace vl
