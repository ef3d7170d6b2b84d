/*
 * Builds the lesson output folder from the lesson sources. Each step's narration is spoken through
 * espeak-ng into a WAV clip, and each brace mark gets a time. The lesson copies are written with
 * those times, the .plist states are copied, and files no lesson names are removed. A JSON cache
 * records each clip's input digest, size and mark times, so an unchanged clip is not spoken again.
 * Data flows from buildLessonContent through narrationSsml and inputKey to Speaker::speakStep and
 * speak, which gather output through the collect callback via the shared `speaking` pointer, then
 * to writeWav and writeIfChanged; a Speaker must be constructed before it speaks.
 */
#include "tools/lesson-voice/LessonVoiceBuild.h"

#include "app/lessons/LessonLibrary.h"
#include "app/lessons/LessonNarration.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <system_error>

namespace vl::lessonvoice {

namespace {

using Json = nlohmann::ordered_json;

// Escapes the characters that would end or break SSML text or the double-quoted mark attribute,
// e.g. `a<b "c"` becomes `a&lt;b &quot;c&quot;`.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '[': case ']': out += ' '; break; // bracketed words are spoken, the brackets are not
        default: out += c;
        }
    }
    return out;
}

// Walks a step text as the narration rules do: a brace mark runs from "{" to the first "}"; an
// opening brace without a closing one is text. Calls `text` for each stretch of text and `mark` for
// each mark's name.
template <class Text, class Mark>
void walkMarks(std::string_view stepText, Text&& text, Mark&& mark) {
    // Example: "Turn {a}the knob" gives text("Turn "), mark("a"), text("the knob"); "x {y" gives
    // text("x {y"). Adjacent marks such as "{a}{b}" pass an empty text stretch between them, and
    // "{}" passes an empty mark name.
    std::size_t at = 0;
    while (at < stepText.size()) {
        const std::size_t open = stepText.find('{', at);
        // With no "{" left, close is set to npos too, so the rest is handed over as text.
        const std::size_t close = open == std::string_view::npos ? open : stepText.find('}', open + 1);
        if (close == std::string_view::npos) {
            text(stepText.substr(at));
            return;
        }
        text(stepText.substr(at, open - at));
        mark(stepText.substr(open + 1, close - open - 1));
        at = close + 1;
    }
}

std::string hexDigest(std::string_view bytes) {
    // SHA-1 as 40 lowercase hex characters.
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing or unreadable file reads as empty, the same as an empty file.
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

// Writes the bytes unless the file already holds exactly them, through a temporary file so that an
// interrupted build never leaves half a file under the final name.
void writeIfChanged(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code error;
    // An error while checking existence counts as absent, so the file is written; leaving an
    // unchanged file alone also leaves its modification time alone.
    if (std::filesystem::exists(file, error) && fileBytes(file) == bytes)
        return;
    const std::filesystem::path partial = file.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        if (!out)
            throw std::runtime_error("Cannot write " + partial.string() + ".");
    }
    // The throwing overload: a failed rename raises std::filesystem::filesystem_error.
    std::filesystem::rename(partial, file);
}

// The build tracks the lesson copies by their times: each pass leaves them newer than its inputs.
void touch(const std::filesystem::path& file) {
    std::error_code error;
    // Errors are ignored; the copy is still in place, only its time stays old.
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now(), error);
}

// Accepts exactly 12 lowercase hex digits plus ".wav", e.g. "0123456789ab.wav"; only such names
// are treated as clips when stale files are removed.
bool isClipName(const std::string& name) {
    if (name.size() != 16 || name.substr(12) != ".wav")
        return false;
    return std::all_of(name.begin(), name.begin() + 12,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What makes a clip: the voice's settings and the exact input, so a change to either makes it again.
std::string inputKey(const std::string& ssml) {
    // The "clip 2" prefix is part of every key, so changing it makes every cached clip out of date
    // at once.
    return hexDigest(std::string("clip 2|") + voiceName + '|' + std::to_string(wordsPerMinute) + '|' +
                     std::to_string(sampleRate) + '|' + ssml);
}

// The synthesiser's output for the line being spoken (espeak-ng calls back on the calling thread).
SpokenLine* speaking = nullptr;

int collect(short* samples, int count, espeak_EVENT* events) {
    // Output arriving while no line is being spoken is dropped.
    if (!speaking)
        return 0;
    if (samples && count > 0)
        speaking->samples.insert(speaking->samples.end(), samples, samples + count);
    // Event positions are in milliseconds and stored as seconds; emplace keeps the first time when
    // a mark name is reported twice.
    for (espeak_EVENT* event = events; event && event->type != espeakEVENT_LIST_TERMINATED; ++event)
        if (event->type == espeakEVENT_MARK && event->id.name)
            speaking->marks.emplace(event->id.name, event->audio_position / 1000.0);
        else if (event->type == espeakEVENT_WORD)
            speaking->words.emplace_back(event->text_position, event->audio_position / 1000.0);
    // Zero tells espeak-ng to continue synthesis.
    return 0;
}

} // namespace

std::string narrationSsml(std::string_view stepText) {
    // Example: "Turn {a}it" becomes `<speak>Turn  <mark name="a"/> it</speak>`, and the spaces
    // keep the mark from joining the neighbouring words.
    std::string ssml = "<speak>";
    walkMarks(
        stepText, [&](std::string_view text) { ssml += escaped(text); },
        [&](std::string_view name) { ssml += " <mark name=\"" + escaped(name) + "\"/> "; });
    ssml += "</speak>";
    return ssml;
}

std::vector<std::string> braceMarkNames(std::string_view stepText) {
    std::vector<std::string> names;
    // Names come in text order, and repeated names are kept.
    walkMarks(stepText, [](std::string_view) {}, [&](std::string_view name) { names.emplace_back(name); });
    return names;
}

Speaker::Speaker() {
    // The engine is set up once per process; a failed setup is remembered, so every later Speaker
    // throws as well.
    static const bool opened = [] {
        espeak_ng_InitializePath(nullptr);
        if (espeak_ng_Initialize(nullptr) != ENS_OK)
            return false;
        if (espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK)
            return false;
        if (espeak_ng_SetVoiceByName(voiceName) != ENS_OK)
            return false;
        espeak_SetSynthCallback(collect);
        return espeak_ng_SetParameter(espeakRATE, wordsPerMinute, 0) == ENS_OK;
    }();
    if (!opened)
        throw std::runtime_error(std::string("espeak-ng cannot speak with the voice ") + voiceName +
                                 ": is the espeak-ng package installed?");
    // writeWav and inputKey both use sampleRate, so the engine must produce audio at that rate.
    if (espeak_ng_GetSampleRate() != sampleRate)
        throw std::runtime_error("espeak-ng speaks at " + std::to_string(espeak_ng_GetSampleRate()) +
                                 " Hz, not " + std::to_string(sampleRate) + " Hz.");
}

SpokenLine Speaker::speak(std::string_view ssml) {
    SpokenLine line;
    // `collect` writes into this local line until `speaking` is reset, so speak must not run again
    // while it is speaking.
    speaking = &line;
    const std::string text(ssml);
    // The length includes the terminating NUL; in synchronous mode, Synchronize waits until all
    // callbacks are done.
    const espeak_ng_STATUS status = espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                                                         espeakCHARS_UTF8 | espeakSSML, nullptr, nullptr);
    if (status == ENS_OK)
        espeak_ng_Synchronize();
    // Cleared before any throw so that the callback never writes into a line that is gone.
    speaking = nullptr;
    if (status != ENS_OK)
        throw std::runtime_error("espeak-ng could not speak: " + text);
    // A mark is never later than the line's end, and marks keep their order.
    for (auto& [name, seconds] : line.marks)
        seconds = std::clamp(seconds, 0.0, line.seconds());
    return line;
}

// Marks the synthesiser did not report are estimated from word times. The SSML's UTF-8 characters
// are counted up to the end of the mark element, and the first word starting after that count
// gives the time. Example: an element that ends at character 20, with words at 7 and 24, takes the
// time of the word at 24; with no later word, the time is the line's end.
SpokenLine Speaker::speakStep(std::string_view stepText) {
    const std::string ssml = narrationSsml(stepText);
    SpokenLine line = speak(ssml);
    // The character (from 1) at which each mark element ends, as the synthesiser counts characters.
    std::size_t searchFrom = 0;
    for (const std::string& name : braceMarkNames(stepText)) {
        const std::string element = "<mark name=\"" + escaped(name) + "\"/>";
        const std::size_t at = ssml.find(element, searchFrom);
        // The search moves past this element before a reported mark is skipped, so a repeated name
        // finds its next element.
        searchFrom = at + element.size();
        if (line.marks.count(name))
            continue;
        int characters = 0;
        for (std::size_t i = 0; i < searchFrom; ++i)
            characters += (std::uint8_t(ssml[i]) & 0xc0) != 0x80;
        double seconds = line.seconds();
        for (const auto& [position, start] : line.words)
            if (position > characters) {
                seconds = start;
                break;
            }
        line.marks[name] = std::min(seconds, line.seconds());
    }
    return line;
}

// Writes a 44-byte header for 16-bit mono little-endian PCM. Example: 1000 samples give 2000 data
// bytes and a RIFF size of 2036, which is the file size, 2044, minus 8.
void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples) {
    std::string bytes;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes += char((v >> (8 * i)) & 0xff);
    };
    const auto u16 = [&](std::uint16_t v) {
        bytes += char(v & 0xff);
        bytes += char(v >> 8);
    };
    const std::uint32_t dataBytes = std::uint32_t(samples.size() * 2);
    bytes += "RIFF";
    u32(36 + dataBytes);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(sampleRate);
    u32(sampleRate * 2);
    u16(2);
    u16(16);
    bytes += "data";
    u32(dataBytes);
    for (const std::int16_t sample : samples)
        u16(std::uint16_t(sample));
    writeIfChanged(file, bytes);
}

BuildReport buildLessonContent(const std::filesystem::path& source, const std::filesystem::path& output,
                               const std::filesystem::path& cache, Speaker& speaker) {
    const LessonLibrary library = LessonLibrary::load(source);
    // Any lesson that fails to read stops the build before the output folder is touched.
    if (!library.leftOut.empty()) {
        std::string message;
        for (const LessonLibrary::LeftOut& file : library.leftOut)
            message += file.file.string() + ": " + file.message + "\n";
        throw std::runtime_error(message + "These lessons do not read; the lesson folder is not built.");
    }
    std::filesystem::create_directories(output);

    Json remembered = Json::object();
    if (const std::string bytes = fileBytes(cache); !bytes.empty())
        remembered = Json::parse(bytes, nullptr, false);
    if (!remembered.is_object() || !remembered.contains("clips") || !remembered["clips"].is_object())
        remembered = Json{{"clips", Json::object()}};
    Json& clips = remembered["clips"];

    BuildReport report;
    std::set<std::string> needed;  // every file the folder keeps
    std::set<std::string> spokenThisPass;
    for (const LessonLibrary::Entry& entry : library.lessons) {
        // Copies are made from the raw file, so fields the Lesson model does not keep survive, in
        // their original order.
        Json copy = Json::parse(fileBytes(entry.file));
        Json& steps = copy["steps"];
        for (std::size_t index = 0; index < entry.lesson.steps.size(); ++index) {
            const Lesson::Step& step = entry.lesson.steps[index];
            const std::string clip = narrationFileName(spokenText(step.text));
            const std::string key = inputKey(narrationSsml(step.text));
            const std::filesystem::path file = output / clip;
            needed.insert(clip);

            std::map<std::string, double> marks;
            const Json* known = clips.contains(clip) ? &clips[clip] : nullptr;
            std::error_code error;
            // A clip is current only when its input digest matches and the file on disk has the
            // recorded size; a file_size error returns the largest value, which never matches.
            const bool current = known && known->value("input", "") == key && std::filesystem::exists(file, error) &&
                                 std::filesystem::file_size(file, error) == known->value("bytes", std::uintmax_t(0));
            if (current) {
                marks = known->at("marks").get<std::map<std::string, double>>();
                // A clip shared by several steps counts as kept only once.
                if (!spokenThisPass.count(clip))
                    ++report.kept;
            } else if (spokenThisPass.count(clip)) {
                // The same words with their marks elsewhere: the clip stands, only the times are new.
                marks = speaker.speakStep(step.text).marks;
            } else {
                SpokenLine line = speaker.speakStep(step.text);
                writeWav(file, line.samples);
                marks = line.marks;
                // The entry's size is read back from disk after writing, so an unchanged clip left
                // in place is still recorded correctly.
                clips[clip] = Json{{"input", key},
                                   {"bytes", std::filesystem::file_size(file)},
                                   {"marks", marks}};
                ++report.made;
            }
            spokenThisPass.insert(clip);

            // A mark the lesson does not time itself lands where the voice says it.
            Json& stepJson = steps[index];
            for (const std::string& name : braceMarkNames(step.text)) {
                if (step.marks.count(name))
                    continue;
                const auto found = marks.find(name);
                const double seconds = found != marks.end() ? found->second : 0.0; // never: every mark is timed
                if (!stepJson.contains("marks") || !stepJson["marks"].is_object())
                    stepJson["marks"] = Json::object();
                // Times are rounded to milliseconds, e.g. 1.23456 becomes 1.235.
                stepJson["marks"][name] = std::round(seconds * 1000) / 1000;
            }
        }
        const std::string name = entry.file.filename().string();
        writeIfChanged(output / name, copy.dump(2) + "\n");
        // The copy is touched even when its bytes are unchanged.
        touch(output / name);
        needed.insert(name);
    }

    // The plug-in states the lessons load travel with them.
    std::error_code error;
    // A listing error ends the copying silently.
    for (std::filesystem::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".plist")
            continue;
        const std::string name = it->path().filename().string();
        writeIfChanged(output / name, fileBytes(it->path()));
        touch(output / name);
        needed.insert(name);
    }

    // Nothing stays that no lesson names: only clips, lesson copies and states are ever removed.
    std::vector<std::filesystem::path> stale;
    // Stale files are gathered first and removed after the listing, so the folder is not changed
    // while it is being iterated.
    for (std::filesystem::directory_iterator it(output, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::string extension = it->path().extension().string();
        if (!it->is_regular_file() || needed.count(name))
            continue;
        // Any other file left in the output folder by something else stays.
        if (isClipName(name) || extension == ".json" || extension == ".plist")
            stale.push_back(it->path());
    }
    for (const std::filesystem::path& file : stale) {
        std::filesystem::remove(file, error);
        clips.erase(file.filename().string());
        ++report.removed;
    }
    // Cache entries for clips no lesson needs are dropped even when their file is already gone.
    for (auto it = clips.begin(); it != clips.end();)
        it = needed.count(it.key()) ? std::next(it) : clips.erase(it);

    // The cache is written last, so it describes the folder as this pass left it.
    writeIfChanged(cache, remembered.dump(1) + "\n");
    return report;
}

} // namespace vl::lessonvoice
