// What the sound assistant decides and writes before a model is asked: the skill of a request (word
// lists and their ties), the instruction texts of each kind of model, the song and pattern context;
// and what it reads after: the move-notes shortcut, claims of a change, the failure sentences.
#include "AssistantFixtures.h"
#include "app/assistant/AssistantReplies.h"
#include "app/assistant/AssistantSkills.h"
#include "app/clips/Clip.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace assistanttest;

// detectSkill picks a skill from word lists checked in a fixed order, ignoring case as "SEMITONES"
// shows; an empty or unmatched request falls back to sound.
TEST(AssistantSkills, WordListsDecideTheSkillInTheirOrder) {
    const struct {
        const char* request;
        AISkill skill;
    } cases[] = {
        {"", AISkill::sound},
        {"something nice", AISkill::sound},
        {"make it darker", AISkill::sound},
        {"an acid bassline", AISkill::pattern},
        {"move the notes down an octave", AISkill::pattern},
        {"make the background glow with the notes", AISkill::visual},  // list 1 before list 2
        {"make the colour of the notes brighter", AISkill::visual},    // list 1 before 2 and 3
        {"a darker bassline", AISkill::sound},                         // list 3 before list 4
        {"transpose the riff", AISkill::pattern},                      // list 2
        {"Shift it 3 SEMITONES", AISkill::pattern},                    // "semitone" inside a longer word
        {"a stone cold groove", AISkill::sound},                       // "tone" inside "stone"
        {"go up an octave", AISkill::sound},                           // "octave" alone is no pattern word
        {"two bars please", AISkill::pattern},
        {"bar", AISkill::sound},                                       // "bar " needs its trailing space
        {"play an arp", AISkill::pattern},                             // " arp" at a word's start
        {"a sharper harp", AISkill::sound},                            // ...and not inside "harp"
    };
    for (const auto& c : cases) EXPECT_EQ(detectSkill(c.request), c.skill) << c.request;
}

// Compact and full catalogue instructions differ in the reverb version listed, and in the full
// text's mention of describePatch and of retrying after a Rejected tool answer.
TEST(AssistantSkills, CompactAndFullInstructionsDifferWhereTheyMust) {
    const std::string compact = patchInstructions(sharedCatalog(), true);
    const std::string full = patchInstructions(sharedCatalog(), false);
    EXPECT_TRUE(compact.starts_with("A patch is a set of modules (each has an id and a type) joined by links"));
    EXPECT_NE(compact.find("- Effects (fx.delay@1, fx.chorus@1, fx.reverb@1) run once"), std::string::npos);
    EXPECT_NE(full.find("- Effects (fx.delay@1, fx.chorus@1, fx.reverb@2) run once"), std::string::npos);
    EXPECT_NE(compact.find("- The current patch comes with each request.\n"), std::string::npos);
    EXPECT_EQ(compact.find("Call describePatch"), std::string::npos);
    EXPECT_NE(full.find("- The current patch comes with each request. Call describePatch if you need it again.\n"),
              std::string::npos);
    EXPECT_NE(full.find("- If a tool answer starts with \"Rejected\", read the reason, fix the call and try again.\n"),
              std::string::npos);
    EXPECT_NE(compact.find("\n\nModule catalogue:\n"), std::string::npos);
    EXPECT_TRUE(compact.ends_with("\n"));

    const std::string sound = skillInstructions(AISkill::sound, sharedCatalog());
    // The sound skill is the designer introduction followed by the compact instructions, not the
    // full ones.
    EXPECT_EQ(sound, designerIntroduction() + compact);
    // The pattern skill gets the pattern prompt alone, with no catalogue.
    EXPECT_EQ(skillInstructions(AISkill::pattern, sharedCatalog()), patternPrompt());
    EXPECT_TRUE(skillInstructions(AISkill::visual, sharedCatalog()).starts_with(designerIntroduction()));
    // The pattern prompt: seven lines, each ended.
    EXPECT_EQ(std::count(patternPrompt().begin(), patternPrompt().end(), '\n'), 7);
    EXPECT_NE(patternPrompt().find("- Example, one bar of acid bass in A minor: A2! A2 A3 - A2 - G2 A2! - C3 A2 = E2 - "
                                   "A2 G2\n"),
              std::string::npos);
    // The pattern prompt ends each of its seven lines with a newline, and the full patterns
    // section holds five.
    EXPECT_EQ(std::count(fullPatternsSection().begin(), fullPatternsSection().end(), '\n'), 5);
}

// Builds a track with one note per pitch, the i-th placed at i with fixed other fields; drums tags
// its patch "drums" and muted sets the mute.
Song::Track track(std::string name, std::vector<int> pitches, bool muted = false, bool drums = false) {
    Song::Track made;
    made.name = std::move(name);
    for (std::size_t i = 0; i < pitches.size(); ++i) made.clip.notes.push_back({double(i), 0.5, pitches[i], 0.8});
    made.muted = muted;
    if (drums) made.patch.meta.tags = {"drums"};
    return made;
}

TEST(AssistantSkills, SongContextNamesTheOtherAudibleTracksAndTheirRanges) {
    Song song;
    song.tempo = 124.9;
    song.key = "A";
    song.scale = "minor";
    song.chords = {"Am", "F", "G"};
    song.tracks = {track("Bass", {45, 48}), track("Lead", {72, 60, 67}), track("Kit", {36}, false, true),
                   track("Pad", {}), track("Muted", {50}, true)};
    // Tempo 124.9 prints as 124, so it is cut, not rounded. Bass at index 0 is the target; Lead's
    // pitches 72, 60 and 67 give the range C4–C5, the drum-tagged kit is named as drums, and the
    // muted track is left out.
    EXPECT_EQ(*songContext(std::pair(song, 0)),
              "Song: 124 BPM in A minor, chords one per bar: Am F G. The pattern is for the Bass track; the others: "
              "Lead C4–C5, Kit (drums), Pad (drums). Stay in key, put chord tones on the beats and keep clear of the "
              "others' range.");
    song.key.reset();
    song.chords.clear();
    song.tracks = {track("Bass", {45}), track("Muted", {50}, true)};
    // With no key and no chords both phrases are dropped, and with only a muted track besides the
    // target the list of others is empty.
    EXPECT_EQ(*songContext(std::pair(song, 0)),
              "Song: 124 BPM. The pattern is for the Bass track; the others: . Stay in key, put chord tones on the "
              "beats and keep clear of the others' range.");
    // An index past the tracks gives no context, as do a song of one track and no song at all.
    EXPECT_EQ(songContext(std::pair(song, 2)), std::nullopt);
    song.tracks.pop_back();
    EXPECT_EQ(songContext(std::pair(song, 0)), std::nullopt);
    EXPECT_EQ(songContext(std::nullopt), std::nullopt);
}

TEST(AssistantSkills, PatternContextShowsTheSummaryAndSteps) {
    // An empty clip gets a fixed sentence; a clip's summary gives bars, tempo, key, note count and
    // range before its steps.
    EXPECT_EQ(patternContext(Clip::empty()), "Current pattern: none yet.");
    const std::string text = patternContext(Clip::defaultClip());
    EXPECT_TRUE(text.starts_with("Current pattern: 4 bars at 124 BPM in A minor, 52 notes (F2–A3). Steps: A2! A2 A3 A2 "))
        << text;
}

TEST(MoveNotesShortcut, ReadsOnlyPureMoveRequests) {
    const struct {
        const char* request;
        std::optional<long long> semitones;
    } cases[] = {
        {"move the notes down two octaves", -24},
        {"transpose up 3", 3},
        {"lower the melody by 5 semitones", -5},
        {"make it deeper an octave", -12},
        {"go up an octave", 12},
        {"Move the notes UP one octave, please!", 12},
        {"shift the riff up 1 semitone", 1},
        {"the notes up an octave and a half", std::nullopt}, // "and", "half" are outside the vocabulary
        {"move the notes up and down an octave", std::nullopt},
        {"move the notes up", std::nullopt},                 // no unit
        {"make the notes an octave", std::nullopt},          // no direction
        {"up up an octave", std::nullopt},                   // a second direction word
        {"move the notes up 0 octaves", 12},                 // 0 never counts
        {"up 99999999999999999999999 octaves", 12'000'000},  // too many to hold: only the range check refuses it
    };
    // Octave counts become semitones by twelve: "down two octaves" gives −24, and "an" or "one"
    // before the unit counts as one.
    for (const auto& c : cases) EXPECT_EQ(moveNotesShortcut(c.request), c.semitones) << c.request;
}

TEST(AssistantReplies, ClaimsChangeFindsTheWordsOfAChange) {
    const struct {
        const char* text;
        bool claims;
    } cases[] = {{"I lowered the cutoff.", true},   {"Done: set cutoff to 800", true}, {"I've TWEAKED it", true},
                 {"What kind of sound?", false},    {"upset", false},                  {"cut-off", true},
                 {"", false},                       {"Made it darker", true}};
    // claimsChange looks for the words of a change in any case; "upset" does not count even though
    // it holds "set", while "cut-off" counts, and empty text claims nothing.
    for (const auto& c : cases) EXPECT_EQ(claimsChange(c.text), c.claims) << c.text;
}

TEST(AssistantReplies, EveryFailureHasItsSentence) {
    using Kind = LanguageModelError::Kind;
    const auto framework = [](Kind kind, std::string description = {}) {
        LanguageModelError error;
        error.kind = kind;
        error.debugDescription = std::move(description);
        return GenerationError(error);
    };
    const struct {
        GenerationError error;
        const char* sentence;
    } cases[] = {
        {framework(Kind::cancelled), "Stopped. Changes made so far can be undone."},
        {framework(Kind::contextSizeExceeded),
         "That was too long for this model. Try a shorter request, or a model with more memory."},
        {framework(Kind::rateLimited), "The model is busy (rate limited). Try again in a moment."},
        {framework(Kind::guardrailViolation), "The model's safety filter blocked this request. Try rewording it."},
        {framework(Kind::refusal), "The model declined this request. Try rewording it."},
        {framework(Kind::unsupportedCapability),
         "This model can't use tools, which Vellora needs. Choose another model in Settings."},
        {framework(Kind::timeout), "The model took too long to answer. Try again."},
        {framework(Kind::unsupportedTranscriptContent, "images are not\nsupported"), "images are not supported"},
        {framework(Kind::unsupportedTranscriptContent), "The model can't take this kind of request."},
        {OpenAICompatibleError::httpError(500, "boom\tinside"), "The server returned HTTP 500: boom inside"},
        {OpenAICompatibleError::connectionFailed("http://127.0.0.1:9/v1", "Connection refused"),
         "Could not reach http://127.0.0.1:9/v1: Connection refused. Is the server running?"},
        {ToolCallError{"writeClip", "bad"},
         "The model wrote a tool call it couldn't finish. Try again, or say it another way."},
        {ScriptExhausted{3}, "ScriptedLanguageModel has no step left for call 3."},
    };
    // Each error kind maps to a fixed sentence; a given description replaces the stock one with
    // its newline made a space, and an HTTP body's tab is made a space as well.
    for (const auto& c : cases) EXPECT_EQ(failureMessage(c.error), c.sentence);

    // A rate limit that says when to try again: the wait, rounded up, in seconds or minutes.
    const auto now = std::chrono::system_clock::now();
    const struct {
        std::chrono::milliseconds wait;
        const char* sentence;
    } waits[] = {
        {std::chrono::milliseconds(6200), "The model is busy (rate limited). Try again in 7 s."},
        {std::chrono::seconds(89), "The model is busy (rate limited). Try again in 89 s."},
        {std::chrono::seconds(150), "The model is busy (rate limited). Try again in 3 min."},
        {std::chrono::seconds(-5), "The model is busy (rate limited). Try again in a moment."},
    };
    // The wait is measured from the now passed in: 6.2 s rounds up to 7 s, 89 s stays in seconds,
    // 150 s is 2.5 min rounded up to 3, and a reset already past gives the plain sentence.
    for (const auto& w : waits) {
        LanguageModelError limited;
        limited.kind = Kind::rateLimited;
        limited.resetDate = now + w.wait;
        EXPECT_EQ(failureMessage(limited, now), w.sentence);
    }
    // Dates at the clock's two ends (a server's Retry-After can name any of them): centuries away,
    // more than the clock's count of nanoseconds from now holds.
    using Clock = std::chrono::system_clock;
    // The minimum is floored to whole seconds and moved one second up, and the maximum is floored;
    // either way the distance from now is beyond what the clock's count holds, and the plain
    // sentence comes back.
    for (const Clock::time_point far : {std::chrono::floor<std::chrono::seconds>(Clock::time_point::min()) + std::chrono::seconds(1),
                                        std::chrono::floor<std::chrono::seconds>(Clock::time_point::max())}) {
        LanguageModelError limited;
        limited.kind = Kind::rateLimited;
        limited.resetDate = far;
        EXPECT_EQ(failureMessage(limited, now), "The model is busy (rate limited). Try again in a moment.");
    }
}

TEST(AssistantReplies, ResponseModelNameIsTheLastResponseThatNamesOne) {
    Transcript transcript;
    EXPECT_EQ(responseModelName(transcript), std::nullopt);
    transcript.entries.push_back(Transcript::Response{{}, std::map<std::string, std::string>{{"model", "first"}}});
    transcript.entries.push_back(Transcript::Response{{}, std::map<std::string, std::string>{{"model", ""}}});
    transcript.entries.push_back(Transcript::ToolCalls{{}, std::map<std::string, std::string>{{"model", "calls"}}});
    // Only Response entries with a non-empty model count: the empty one is passed over and the
    // ToolCalls entry is not a response, so "first" is returned.
    EXPECT_EQ(responseModelName(transcript), "first");
}

} // namespace
} // namespace vl
