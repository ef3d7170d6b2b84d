// The build's lesson voice: what the synthesiser is given, the clips it leaves (their exact WAV form,
// their length against a reading pace, the times of their marks), and the folder kept in step with the
// lessons: unchanged clips left alone, clips no step names removed, a broken lesson refused.
#include "tools/lesson-voice/LessonVoiceBuild.h"

#include "app/lessons/Lesson.h"
#include "app/lessons/LessonNarration.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace vl::lessonvoice {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so WAV headers and samples come back unchanged; a file that
// does not open gives an empty string, which the size checks below then catch.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Truncates first, so writing "broken" over a clip leaves none of the old WAV bytes behind it.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Little-endian: the byte at `at + 3` goes in first and ends up highest, so the bytes 10 00 00 00
// read as 16.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}
// Little-endian two bytes: 01 00 reads as 1, and 10 00 as 16.
std::uint16_t u16At(const std::string& bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

// The reading pace the runner times a line without a clip by.
double silentSeconds(const std::string& spoken) {
    // Counts each run of non-space characters as one word, so punctuation left in the text adds no
    // words.
    int words = 0;
    bool inWord = false;
    for (const char c : spoken) {
        if (c == ' ') inWord = false;
        else if (!inWord) inWord = true, ++words;
    }
    // For example, "First words." has two words: 2 / 2.8 + 0.5 ≈ 1.21 seconds.
    return words / 2.8 + 0.5;
}

// The expected SSML shows several rules. Each mark becomes a mark element with a space on each
// side. A brace that never closes stays plain text. A mark name runs from the first '{' to the
// first '}', with any nested brace inside it.
TEST(LessonVoice, SsmlCarriesBraceMarksAndSpeaksBracketsAndEscapes) {
    struct Case {
        const char* text;
        const char* ssml;
        std::vector<std::string> marks;
    } cases[] = {
        {"Turn the {cut}cutoff.", "<speak>Turn the  <mark name=\"cut\"/> cutoff.</speak>", {"cut"}},
        {"{a}One {b}", "<speak> <mark name=\"a\"/> One  <mark name=\"b\"/> </speak>", {"a", "b"}},
        {"Now [listen] & <hear>.", "<speak>Now  listen  &amp; &lt;hear&gt;.</speak>", {}},
        {"An {open brace stays", "<speak>An {open brace stays</speak>", {}},
        {"{x {y} z}", "<speak> <mark name=\"x {y\"/>  z}</speak>", {"x {y"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(narrationSsml(c.text), c.ssml) << c.text;
        EXPECT_EQ(braceMarkNames(c.text), c.marks) << c.text;
    }
}

TEST(LessonVoice, MarksLandInOrderInsideTheLineWhichKeepsAReadingPace) {
    Speaker speaker;
    const std::string text =
        "{first}The filter lets the low part through. {middle}Here is its cutoff, and here its resonance. {last}";
    // The last mark follows the last word, so the synthesiser reports nothing for it and speakStep
    // must time it.
    const SpokenLine line = speaker.speakStep(text);
    // All three marks come back, including the unreported one at the end.
    ASSERT_EQ(line.marks.size(), 3u);
    const double first = line.marks.at("first"), middle = line.marks.at("middle"), last = line.marks.at("last");
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 0.3);
    EXPECT_GT(middle, first + 1.0); // seven words come before it
    EXPECT_GT(last, middle + 1.0);
    // With nothing after it, the end mark takes the line's end, so it can equal the length but not
    // pass it.
    EXPECT_LE(last, line.seconds());
    const double pace = silentSeconds(spokenText(text));
    // The clip may be up to 40% longer or shorter than the reading pace of the spoken text.
    EXPECT_NEAR(line.seconds(), pace, 0.4 * pace);
    // Not silence: the voice is there.
    int loud = 0;
    for (const std::int16_t sample : line.samples)
        loud += std::abs(int(sample)) > 2000;
    // More than one sample in fifty must exceed 2000 in magnitude.
    EXPECT_GT(loud, int(line.samples.size() / 50));
}

// Each test gets a fresh folder tree under the temp directory. It is named by process id so that
// separate runs do not share it, and SetUp clears what an interrupted run left.
class LessonVoiceFolder : public ::testing::Test {
protected:
    fs::path root, source, output, cache;
    Speaker speaker;

    void SetUp() override {
        root = fs::temp_directory_path() / ("lesson-voice-test-" + std::to_string(::getpid()));
        fs::remove_all(root);
        source = root / "source";
        output = root / "LessonContent";
        cache = root / "cache.json";
        fs::create_directories(source);
    }
    void TearDown() override { fs::remove_all(root); }

    // Writes a lesson of two steps. The first is fixed, with a mark that an action is timed at.
    // The second's text varies by test and gives its "kept" mark a time of 0.25 in the lesson
    // itself. The riff is needed: without one a lesson does not read, as the last test shows.
    void writeLesson(const std::string& secondText) {
        const nlohmann::json lesson = {
            {"id", "voice.test"}, {"title", "Voice"}, {"summary", "A test."}, {"patchName", "Mine"},
            {"riff", {{"tempo", 120}, {"bars", {{60, nullptr}}}}},
            {"steps",
             {{{"text", "Listen {here}to this sound."},
               {"actions", {{{"set", "vca.level"}, {"to", 0.5}, {"at", "here"}}}}},
              {{"text", secondText}, {"marks", {{"kept", 0.25}}}}}}};
        writeAll(source / "voice.json", lesson.dump(2));
    }
    // The clip's name comes from the application's own naming of the spoken text, so these are the
    // files the runner would look for.
    fs::path clipOf(const std::string& text) const { return output / narrationFileName(spokenText(text)); }
};

TEST_F(LessonVoiceFolder, EveryStepGetsAnExactWavAndUntimedMarksAreTimed) {
    writeLesson("Now the {kept}level and {new}the tone.");
    writeAll(source / "state.plist", "plist bytes");
    const BuildReport report = buildLessonContent(source, output, cache, speaker);
    // One clip per step, both new on a first pass.
    EXPECT_EQ(report.made, 2);

    for (const char* text : {"Listen {here}to this sound.", "Now the {kept}level and {new}the tone."}) {
        const std::string wav = readAll(clipOf(text));
        ASSERT_GT(wav.size(), 44u) << text;
        EXPECT_EQ(wav.substr(0, 4), "RIFF");
        // The RIFF size counts every byte after its own first eight.
        EXPECT_EQ(u32At(wav, 4), wav.size() - 8);
        EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32At(wav, 16), 16u);     // a plain PCM format chunk
        EXPECT_EQ(u16At(wav, 20), 1);       // PCM
        EXPECT_EQ(u16At(wav, 22), 1);       // mono
        EXPECT_EQ(u32At(wav, 24), 22050u);  // sample rate
        // 22050 samples a second times two bytes a sample.
        EXPECT_EQ(u32At(wav, 28), 44100u);  // bytes a second
        EXPECT_EQ(u16At(wav, 32), 2);       // block
        EXPECT_EQ(u16At(wav, 34), 16);      // bits
        EXPECT_EQ(wav.substr(36, 4), "data");
        EXPECT_EQ(u32At(wav, 40), wav.size() - 44);
        // At two bytes a sample and 22050 samples a second, 44100 data bytes are one second.
        const double seconds = double(wav.size() - 44) / 44100;
        const double pace = silentSeconds(spokenText(text));
        EXPECT_NEAR(seconds, pace, 0.4 * pace) << text;
    }

    const auto built = nlohmann::json::parse(readAll(output / "voice.json"));
    const auto& first = built["steps"][0]["marks"];
    ASSERT_TRUE(first.contains("here"));
    EXPECT_GT(first["here"].get<double>(), 0.2); // after "Listen"
    const auto& second = built["steps"][1]["marks"];
    EXPECT_EQ(second["kept"].get<double>(), 0.25); // a time the lesson gives stays
    // The unreported mark gets its time from speech; "Now the level and" comes before it.
    EXPECT_GT(second["new"].get<double>(), 0.5);
    // A plug-in state file in the source is copied through byte for byte.
    EXPECT_EQ(readAll(output / "state.plist"), "plist bytes");
    // The copy still reads, with the timed marks in its steps.
    const Lesson lesson = Lesson::read(readAll(output / "voice.json"));
    // Both marks of the second step: the one the lesson gives and the one timed by the build.
    EXPECT_EQ(lesson.steps[1].marks.size(), 2u);
}

TEST_F(LessonVoiceFolder, AnUnchangedTextIsNotMadeAgainAndAStaleClipGoes) {
    writeLesson("First words.");
    buildLessonContent(source, output, cache, speaker);
    const fs::path kept = clipOf("Listen {here}to this sound.");
    const fs::path old = clipOf("First words.");
    // Write time and bytes are noted so that the passes below can show the kept clip is not
    // rewritten.
    const auto keptTime = fs::last_write_time(kept);
    const std::string keptBytes = readAll(kept);
    // A file the build did not make, to show that removal leaves it.
    writeAll(output / "notes.txt", "not ours");

    // A rewrite after this pause would carry a later write time than keptTime.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    BuildReport again = buildLessonContent(source, output, cache, speaker);
    EXPECT_EQ(again.made, 0);
    EXPECT_EQ(again.kept, 2);
    EXPECT_EQ(again.removed, 0);
    EXPECT_EQ(fs::last_write_time(kept), keptTime);

    writeLesson("Other words.");
    const BuildReport changed = buildLessonContent(source, output, cache, speaker);
    EXPECT_EQ(changed.made, 1);
    EXPECT_EQ(changed.kept, 1);
    // Only the clip of "First words." goes; the first step's clip is kept.
    EXPECT_EQ(changed.removed, 1);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(clipOf("Other words.")));
    EXPECT_EQ(fs::last_write_time(kept), keptTime);
    EXPECT_TRUE(readAll(kept) == keptBytes);
    EXPECT_TRUE(fs::exists(output / "notes.txt")); // only clips, lessons and states are ever removed

    // A clip damaged on disk is made again, though its text is unchanged.
    writeAll(kept, "broken");
    // Only the damaged clip is made again, so the build checks the file itself and not just the
    // cache.
    EXPECT_EQ(buildLessonContent(source, output, cache, speaker).made, 1);
    EXPECT_EQ(readAll(kept).substr(0, 4), "RIFF");
    // More than 22050 data bytes means over half a second of sound.
    EXPECT_GT(fs::file_size(kept), 44u + 22050u);

    // A lesson that goes takes its copy and its clips with it.
    fs::remove(source / "voice.json");
    // Three files go: the lesson copy and both of its clips.
    EXPECT_EQ(buildLessonContent(source, output, cache, speaker).removed, 3);
    EXPECT_FALSE(fs::exists(output / "voice.json"));
    EXPECT_FALSE(fs::exists(kept));
}

TEST_F(LessonVoiceFolder, ALessonThatDoesNotReadStopsTheBuildWithItsMessage) {
    // Valid JSON, but it lacks the riff a lesson needs.
    writeAll(source / "broken.json", R"({"id": "x", "title": "X", "summary": "s", "patchName": "p", "steps": []})");
    try {
        buildLessonContent(source, output, cache, speaker);
        FAIL() << "a broken lesson was built";
    } catch (const std::runtime_error& error) {
        // The message names the file, then what in it does not read.
        EXPECT_NE(std::string(error.what()).find("broken.json: riff"), std::string::npos) << error.what();
    }
    // Nothing is written for a lesson that does not read.
    EXPECT_FALSE(fs::exists(output / "broken.json"));
}

} // namespace
} // namespace vl::lessonvoice
