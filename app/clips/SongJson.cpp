// The song file: reading and writing the JSON form of a Song.
//
// A song embeds whole sounds, whose reader takes the host's JSON trees (numbers as 32-bit floats), and
// clips, tempos and volumes, which are doubles that must read back exactly. So the reader reads the
// file twice: once into the host's tree, with the limits that keep an outside file from costing
// more than it should, for the structure, the sounds and the visual; and once more, only when that
// succeeded, with doubles and without the sounds and the visual, for the exact numbers and the clips
// (each handed to the clip reader, with its own version check and limits).
#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/json/JsonField.h"
#include "SynthEngine/json/JsonTreeReader.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/clips/ClipMessages.h"
#include "app/clips/JsonNumber.h"
#include "app/clips/Song.h"
#include "app/clips/SongMessages.h"
#include "platform/foundation/TextUtilities.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <vector>
#include <nlohmann/json.hpp>

namespace vl {

namespace {

using ExactJson = nlohmann::json;

constexpr JsonLimits songLimits{Song::maxFileBytes, Song::maxFileDepth, Song::maxFileValues};

// The second reading: numbers as doubles; the sounds ("patch" of a track object, three levels down)
// and the visual are passed over.
bool soundOrVisual(std::size_t depth, std::string_view key) {
    return (depth == 3 && key == "patch") || (depth == 1 && key == "visual");
}

ExactJson readExact(std::string_view bytes) {
    return readJsonTree<ExactJson>(bytes, songLimits, soundOrVisual);
}

// A number of the file, exactly: the first reading checks that it is one, the second gives it.
double exactNumber(const JsonField& field, const ExactJson& exact) {
    (void)field.float32();
    return exact.get<double>();
}

// A UUID in the standard form of 36 characters, in either case; the upper-case text of it.
std::optional<std::string> uuidText(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen != (out[i] == '-')) return std::nullopt;
        if (hyphen) continue;
        if (!std::isxdigit(static_cast<unsigned char>(out[i]))) return std::nullopt;
        out[i] = toUpperAscii(out[i]);
    }
    return out;
}

Patch readPatch(const JsonField& field) {
    try {
        return Patch::initFromDecoder(field);
    } catch (const PatchError& error) {
        // The reader throws only this case; every other fault is a JsonReadError with its place.
        field.fail(std::string(songMessages::newerSound) + std::to_string(error.version()) +
                   std::string(songMessages::newerVersionEnd));
    }
}

// The clip reader's message, placed inside the song: "tracks[0].clip.notes[3].pitch: …".
Clip readClip(const JsonField& field, const ExactJson& exact) {
    try {
        return Clip::decode(exact.dump(-1, ' ', false, ExactJson::error_handler_t::replace));
    } catch (const ClipError& error) {
        std::string_view message = error.message();
        if (!message.starts_with(clipMessages::notAClip)) field.fail(message);
        message.remove_prefix(clipMessages::notAClip.size());
        constexpr std::string_view whole = "The document";
        if (message.starts_with(whole)) {
            if (message.starts_with("The document: ")) message.remove_prefix(whole.size() + 2);
            field.fail(message);
        }
        throw JsonReadError(field.path() + "." + std::string(message));
    }
}

Song::Track readTrack(const JsonField& field, const ExactJson& exact) {
    Song::Track track;
    if (const auto id = field.optional("id")) {
        const std::string text = id->string();
        const std::optional<std::string> uuid = uuidText(text);
        if (!uuid) id->fail(quotedJson(text) + std::string(songMessages::notAUUID));
        track.id = *uuid;
    }
    track.name = field.required("name").string();
    track.patch = readPatch(field.required("patch"));
    const JsonField clip = field.required("clip");
    track.clip = readClip(clip, exact.at("clip"));
    if (const auto volume = field.optional("volume")) track.volume = exactNumber(*volume, exact.at("volume"));
    if (const auto muted = field.optional("muted")) track.muted = muted->boolean();
    if (const auto solo = field.optional("solo")) track.solo = solo->boolean();
    if (const auto seed = field.optional("seed")) track.seed = seed->uint32();
    return track;
}

// Everything after the version, which the caller has read and accepted.
Song readSong(const JsonField& root, std::int64_t version, const ExactJson& exact) {
    Song song;
    if (version < std::numeric_limits<int>::min())
        root.required("schemaVersion").fail("the number " + std::to_string(version) +
                                            " does not fit in a 32-bit integer.");
    song.schemaVersion = int(version);
    if (const auto name = root.optional("name")) song.name = name->string();
    const JsonField tempo = root.required("tempo");
    song.tempo = exactNumber(tempo, exact.at("tempo"));
    if (const auto key = root.optional("key")) song.key = key->string();
    if (const auto scale = root.optional("scale")) song.scale = scale->string();
    if (const auto chords = root.optional("chords"))
        song.chords = chords->list([](const JsonField& chord) { return chord.string(); });
    if (const auto visual = root.optional("visual")) song.visual = Visual::fromJson(*visual);
    const JsonField tracks = root.required("tracks");
    const ExactJson& exactTracks = exact.at("tracks");
    std::size_t index = 0;
    song.tracks = tracks.list(
        [&](const JsonField& track) { return readTrack(track, exactTracks.at(index++)); });
    return song;
}

// ---- Writing ----------------------------------------------------------------------------------

// A value's text placed at a depth: every line after its first indented by that much.
std::string indented(const std::string& text, std::string_view indent) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// One object's members, written in the order added (callers add them in key order).
class ObjectText {
public:
    explicit ObjectText(std::string indent) : indent_(std::move(indent)) {}

    void add(std::string_view key, std::string_view value) {
        if (!members_.empty()) members_ += ",\n";
        members_ += indent_;
        members_ += "  ";
        members_ += quotedJson(key);
        members_ += ": ";
        members_ += value;
    }
    // A value written by another writer at the top level, moved in to the member's depth.
    void addNested(std::string_view key, const std::string& topLevelText) {
        add(key, indented(topLevelText, indent_ + "  "));
    }
    std::string text() const { return members_.empty() ? "{}" : "{\n" + members_ + "\n" + indent_ + "}"; }
    const std::string& indent() const { return indent_; }

private:
    std::string indent_;
    std::string members_;
};

std::string jsonNumberText(double value) {
    std::string out;
    appendJsonNumber(out, value);
    return out;
}

// Elements already written for their depth, in an array at `indent`.
std::string arrayText(const std::vector<std::string>& elements, std::string_view indent) {
    if (elements.empty()) return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out += indent;
        out += "  ";
        out += elements[i];
        out += i + 1 < elements.size() ? ",\n" : "\n";
    }
    out += indent;
    out += "]";
    return out;
}

bool isFinite(const Clip& clip) {
    return std::isfinite(clip.tempo) && std::all_of(clip.notes.begin(), clip.notes.end(), [](const Clip::Note& n) {
               return std::isfinite(n.start) && std::isfinite(n.length) && std::isfinite(n.velocity);
           });
}

bool hasOnlyFiniteNumbers(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<float>());
    if (value.is_structured())
        return std::all_of(value.begin(), value.end(), [](const Json& inner) { return hasOnlyFiniteNumbers(inner); });
    return true;
}

void refuseNonFinite(const Song& song) {
    if (!std::isfinite(song.tempo)) throw ClipError(std::string(songMessages::tempoNotFinite));
    for (const Song::Track& track : song.tracks) {
        const std::string named = std::string(songMessages::track) + track.name;
        if (!std::isfinite(track.volume)) throw ClipError(named + std::string(songMessages::volumeNotFinite));
        if (!isFinite(track.clip)) throw ClipError(named + std::string(songMessages::clipNotFinite));
    }
}

std::string trackText(const Song::Track& track, const std::string& indent) {
    ObjectText object(indent);
    object.addNested("clip", track.clip.jsonData());
    object.add("id", quotedJson(track.id));
    object.add("muted", track.muted ? "true" : "false");
    object.add("name", quotedJson(track.name));
    object.addNested("patch", track.patch.encoded());
    if (track.seed != 0) object.add("seed", std::to_string(track.seed));
    object.add("solo", track.solo ? "true" : "false");
    object.add("volume", jsonNumberText(track.volume));
    return object.text();
}

} // namespace

Song Song::decode(std::string_view bytes) {
    try {
        // Held compactly: the sounds in a song make most of it, and a tree of the library's Json
        // would cost ten times the file and more.
        const CompactJson document = CompactJson::read(bytes, songLimits);
        const JsonField root(document);
        // The version comes first: a newer file is refused whatever else it holds.
        const std::int64_t version = root.required("schemaVersion").int64();
        if (version > currentSchemaVersion)
            throw ClipError(std::string(songMessages::newerVersion) + std::to_string(version) +
                            std::string(songMessages::newerVersionEnd));
        return readSong(root, version, readExact(bytes));
    } catch (const JsonReadError& error) {
        throw ClipError(std::string(songMessages::notASong) + error.what());
    } catch (const ExactJson::exception& error) {
        // The second reading meets only what the first accepted; should it still fail, the file
        // is no song.
        throw ClipError(std::string(songMessages::notASong) + error.what());
    }
}

std::string Song::jsonData() const {
    refuseNonFinite(*this);
    std::optional<Json> visualJson;
    if (visual) {
        visualJson = visual->toJson();
        if (!hasOnlyFiniteNumbers(*visualJson)) throw ClipError(std::string(songMessages::visualNotFinite));
    }

    ObjectText song("");
    std::vector<std::string> elements;
    for (const std::string& chord : chords) elements.push_back(quotedJson(chord));
    song.add("chords", arrayText(elements, "  "));
    if (key) song.add("key", quotedJson(*key));
    song.add("name", quotedJson(name));
    if (scale) song.add("scale", quotedJson(*scale));
    song.add("schemaVersion", std::to_string(schemaVersion));
    song.add("tempo", jsonNumberText(tempo));
    elements.clear();
    for (const Track& track : tracks) elements.push_back(trackText(track, "    "));
    song.add("tracks", arrayText(elements, "  "));
    if (visualJson) song.addNested("visual", writeJson(*visualJson));
    return song.text();
}

} // namespace vl
