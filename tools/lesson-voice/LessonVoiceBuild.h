// The lessons' voice, made at build time: every step's spoken text synthesised by espeak-ng into a
// WAV clip named as the lesson runner looks for it, and the built copy of each lesson given the
// times at which its brace marks are spoken, so that cues land on their words.
//
// One pass over a folder of lesson files: each lesson is read with the application's reader (a file
// that does not read stops the build with its message); a clip whose text and marks are unchanged
// since the last pass is kept as it is (a cache file beside the build remembers what made each clip
// and the times of its marks); clips, lesson copies and plug-in states that no lesson names any more
// are removed from the output folder. Single-threaded: espeak-ng keeps global state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vl::lessonvoice {

// The voice every clip is spoken in.
inline constexpr const char* voiceName = "en-us";
inline constexpr int wordsPerMinute = 150;
inline constexpr int sampleRate = 22050;

// A step's text as the synthesiser takes it: SSML with every brace mark {name} as a mark element at
// its place, bracketed words spoken without their brackets, and the rest escaped.
std::string narrationSsml(std::string_view stepText);
// The names of a step text's brace marks, in order of appearance.
std::vector<std::string> braceMarkNames(std::string_view stepText);

// One spoken line: mono 16-bit samples at `sampleRate`, and the moments (seconds from the start) at
// which each mark was reached.
struct SpokenLine {
    std::vector<std::int16_t> samples;
    std::map<std::string, double> marks;
    // Where each word starts: its character position in the input (from 1) and its time.
    std::vector<std::pair<int, double>> words;
    double seconds() const { return double(samples.size()) / sampleRate; }
};

// The synthesiser, opened once for the process; throws std::runtime_error when espeak-ng or its
// voice is missing.
class Speaker {
public:
    Speaker();
    SpokenLine speak(std::string_view ssml);
    // A step text spoken with every brace mark timed: a mark the synthesiser passes over without a
    // report (it drops those between sentences and after the last word) takes the time of the
    // first word after it, else the line's end.
    SpokenLine speakStep(std::string_view stepText);
};

// A canonical 44-byte-header PCM WAV file: mono, 16-bit, `sampleRate`.
void writeWav(const std::filesystem::path& file, const std::vector<std::int16_t>& samples);

struct BuildReport {
    int made = 0;    // clips synthesised in this pass
    int kept = 0;    // clips left as they were
    int removed = 0; // clips, lesson copies and states no lesson names any more
};

// Builds `output` from the lessons in `source` (see above); `cache` is the file that remembers the
// clips between passes. Throws std::runtime_error with a message for the lesson's writer.
BuildReport buildLessonContent(const std::filesystem::path& source, const std::filesystem::path& output,
                               const std::filesystem::path& cache, Speaker& speaker);

} // namespace vl::lessonvoice
