// The clip tools and the replies of the sound assistant on a real editing model: every result text of
// writeClip, writePattern and describeClip, the harmony sentence over a song, the move-notes replies,
// and the reply built from what a request changed (unwired modules taken out, claims replaced).
#include "AssistantFixtures.h"
#include "ModelFixtures.h"
#include "app/assistant/AssistantReplies.h"
#include "app/assistant/AssistantSkills.h"
#include "app/assistant/ClipTools.h"
#include "app/assistant/PatchToolCall.h"
#include "platform/foundation/UndoManager.h"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace vl {
namespace {

using namespace assistanttest;

// Oscillator → filter → VCA into the output, an envelope on the VCA.
Patch clipVoice() {
    Patch patch = patchNamed("Clips");
    patch.id = "clips";
    patch.nodes = {node("voice", "voice@1", {}, 0), node("osc", "osc.basic@1", {{"wave", 1}}, 1),
                   node("filter", "filter.svf@1", {{"cutoff", 1200}}, 2), node("env", "env.adsr@1", {}, 3),
                   node("vca", "vca@1", {}, 4), node("out", "out@1", {}, 5)};
    patch.links = {link("l1", "voice", "freq", "osc", "freq"), link("l2", "osc", "out", "filter", "in"),
                   link("l3", "filter", "out", "vca", "in"), link("l4", "voice", "gate", "env", "gate"),
                   link("l5", "env", "out", "vca", "gain"), link("l6", "vca", "out", "out", "in")};
    return patch;
}

class ClipTools : public vltest::ModelTest {
protected:
    ClipTools() { makeModel(clipVoice()); }
    // The tool's answer; a call the tool refuses to take becomes "thrown".
    std::string call(const Tool& tool, const std::string& json) {
        // The lambda captures nothing and takes the tool and arguments as parameters, so the
        // coroutine frame holds them rather than the temporary closure. QCoro::waitFor then blocks
        // until the task finishes, so the tool reference outlives the call.
        return QCoro::waitFor([](const Tool& tool, JSONValue arguments) -> QCoro::Task<std::string> {
            try {
                co_return co_await tool.call(std::move(arguments));
            } catch (const GenerationFailure&) {
                co_return "thrown";
            }
        }(tool, decodeJSONValue(json)));
    }
    // Each call builds a fresh tool over the current model, so every answer reflects the clip as
    // the earlier calls left it.
    std::string writeClip(const std::string& json) { return call(writeClipTool(model()), json); }
    std::string writePattern(const std::string& json) { return call(writePatternTool(model()), json); }
};

TEST_F(ClipTools, WriteClipAnswersWithWhatItWroteAndHowItWasAdjusted) {
    // Appended to every successful answer below and never to a refusal.
    const std::string tail = " It loops when the user presses play.";
    const struct {
        const char* arguments;
        std::string answer;
    } cases[] = {
        {R"({"bars":20,"notes":[{"start":0,"length":1,"pitch":60}]})",
         "Rejected, nothing changed: lengthBars must be 1–16, not 20."},
        {R"({"bars":2.5,"notes":[{"start":0,"length":1,"pitch":60}]})",
         "Rejected, nothing changed: lengthBars must be 1–16, not 2.5."},
        {R"({"bars":3000000000,"notes":[{"start":0,"length":1,"pitch":60}]})",
         "Rejected, nothing changed: lengthBars must be 1–16, not 3000000000."},
        {R"({"bars":1,"notes":[{"start":0,"length":1,"pitch":60.5}]})",
         "Rejected, nothing changed: 1 of 1 notes are invalid. Note 1 (pitch 60.5 at beat 0): pitch must be 0–127."},
        {R"({"bars":1,"notes":[]})", "Rejected, nothing changed: A clip needs at least one note."},
        {R"({"name":"  Up  ","bars":1,"tempo":90,"key":"A","scale":"minor","notes":[{"start":0,"length":1,"pitch":61}]})",
         "Done: wrote “Up”: 1 bar at 90 BPM in A minor, 1 note (C4). Snapped 1 note to A minor." + tail},
        // From here on the tempo left out is the one just written.
        {R"({"bars":1,"key":"A","scale":"minor","snapToScale":false,"notes":[{"start":0,"length":1,"pitch":61}]})",
         "Done: wrote the clip: 1 bar at 90 BPM in A minor, 1 note (C#4). 1 note is outside A minor (C#4 at beat 0), "
         "kept as written." + tail},
        {R"({"bars":1,"key":"A","scale":"minor","snapToScale":false,"notes":[
             {"start":0,"length":0.25,"pitch":61},{"start":0.5,"length":0.25,"pitch":63},{"start":1,"length":0.25,"pitch":66},
             {"start":2.5,"length":0.25,"pitch":68},{"start":3,"length":0.25,"pitch":70},{"start":3.5,"length":0.25,"pitch":73}]})",
         "Done: wrote the clip: 1 bar at 90 BPM in A minor, 6 notes (C#4–C#5). 6 notes are outside A minor (C#4 at beat "
         "0, D#4 at beat 0.5, F#4 at beat 1, G#4 at beat 2.5), kept as written." + tail},
        {R"({"bars":1,"key":"Bb","scale":"major","notes":[{"start":0,"length":1,"pitch":58}]})",
         "Done: wrote the clip: 1 bar at 90 BPM in A# major, 1 note (A#3)." + tail},
        {R"({"bars":1,"notes":[{"start":0,"length":1,"pitch":45,"velocity":0.5},{"start":0,"length":2,"pitch":45}]})",
         "Done: wrote the clip: 1 bar at 90 BPM, 1 note (A2). Shortened 1 overlapping note of the same pitch." + tail},
    };
    // The cases run in order on one model, so a later case sees what an earlier one wrote. For
    // example, pitch 61 (C#4) in A minor snaps down to 60 (C4) unless snapToScale is false. In
    // that case it is kept and listed, and at most four of the six such notes are named. "Bb" is
    // reported as A#.
    for (const auto& c : cases) EXPECT_EQ(writeClip(c.arguments), c.answer) << c.arguments;
}

// The tempo left out comes from the current clip (124), but the key and scale do not. The default
// clip is in A minor, yet the written clip has neither. A note without velocity gets 0.8.
TEST_F(ClipTools, WriteClipStoresOneUndoStepAndFillsTheLeftOutFields) {
    model().setClip(Clip::defaultClip());
    writeClip(R"({"bars":1,"notes":[{"start":0,"length":1,"pitch":45}]})");
    const Clip& clip = model().clip();
    EXPECT_EQ(clip.tempo, 124); // the current clip's
    EXPECT_EQ(clip.key, std::nullopt);
    EXPECT_EQ(clip.scale, std::nullopt);
    EXPECT_EQ(clip.name, "");
    ASSERT_EQ(clip.notes.size(), 1u);
    EXPECT_EQ(clip.notes[0].velocity, 0.8);
    // The whole write is one undo step, so a single undo brings back the exact default clip.
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "Write clip");
    model().undo();
    EXPECT_EQ(model().clip(), Clip::defaultClip());
    // A refusal leaves the clip and its history alone.
    writeClip(R"({"bars":0,"notes":[{"start":0,"length":1,"pitch":45}]})");
    EXPECT_EQ(model().clip(), Clip::defaultClip());
}

// A note without pitch, or with a pitch given as a name, throws instead of answering with a
// refusal. The fixture's clip keeps no notes either way.
TEST_F(ClipTools, AMissingNoteFieldNeverReachesTheClip) {
    EXPECT_EQ(writeClip(R"({"bars":1,"notes":[{"start":0,"length":1}]})"), "thrown");
    EXPECT_EQ(writeClip(R"({"bars":1,"notes":[{"start":0,"length":1,"pitch":"C4"}]})"), "thrown");
    EXPECT_TRUE(model().clip().notes.empty());
}

// Steps are one word per sixteenth, "-" holds a rest and "|" starts the next bar. A bar with fewer
// than 16 words is padded with rests and named in the answer.
TEST_F(ClipTools, WritePatternKeepsTheCurrentKeyAndNamesShortBars) {
    model().setClip(Clip::defaultClip());
    EXPECT_EQ(writePattern(R"({"steps":"A2 - - -"})"),
              "Done: wrote “Acid bassline”: 1 bar at 124 BPM in A minor, 1 note (A2). It loops when the user presses "
              "play. Bar 1 had fewer than 16 steps and ends in rests.");
    // Three bars of 4, 1 and 1 steps. C#3 is not in A minor and snaps down to C3, which gives the
    // range A2–C3.
    EXPECT_EQ(writePattern(R"({"steps":"C#3 - - - | A2 | A2","name":"Two"})"),
              "Done: wrote “Two”: 3 bars at 124 BPM in A minor, 3 notes (A2–C3). Snapped 1 note to A minor. It loops "
              "when the user presses play. Bars 1, 2, 3 had fewer than 16 steps and end in rests.");
    EXPECT_EQ(writePattern(R"({"steps":""})"),
              "Rejected, nothing changed: The steps are empty. Write one word per sixteenth note, e.g. A2 - A3 -.");
    // Only a scale, and a clip without key: the key is the first note's pitch class.
    model().setClip(Clip::empty());
    EXPECT_EQ(writePattern(R"({"steps":"D3 F3","scale":"dorian","tempo":100})"),
              "Done: wrote the clip: 1 bar at 100 BPM in D dorian, 2 notes (D3–F3). It loops when the user presses play. "
              "Bar 1 had fewer than 16 steps and ends in rests.");
}

// The song is in C major. currentSong rebuilds it on each call with track 0 holding the model's
// clip and 0 as the selected index. Lead's C#4 is out of key but is never reported.
TEST_F(ClipTools, HarmonySentenceSpeaksOfTheSelectedTrackOnly) {
    Song song;
    song.key = "C";
    song.scale = "major";
    song.tracks.resize(2);
    song.tracks[0].name = "Bass";
    song.tracks[1].name = "Lead";
    song.tracks[1].clip.notes = {{0, 1, 61, 0.8}}; // out of key, but not on the selected track
    model().currentSong = [&] {
        Song current = song;
        current.tracks[0].clip = model().clip();
        return std::pair(current, 0);
    };
    // C3 fits C major. No tempo is given, so the model clip's 120 is used.
    EXPECT_EQ(writeClip(R"({"bars":1,"notes":[{"start":0,"length":1,"pitch":48}]})"),
              "Done: wrote the clip: 1 bar at 120 BPM, 1 note (C3). It fits the song's key and chords. It loops when the "
              "user presses play.");
    // C#3, D#3, F#3 and G#3 are all outside C major. The sentence gives a total of 16 but names
    // only three examples.
    const std::string answer = writeClip(
        R"({"bars":1,"notes":[{"start":0,"length":0.5,"pitch":49},{"start":1,"length":0.5,"pitch":51},{"start":2,"length":0.5,"pitch":54},{"start":3,"length":0.5,"pitch":56}]})");
    EXPECT_NE(answer.find(" Harmony: 16 notes don't fit the song (Bass: C#3 at bar 1 beat 1 is out of key; Bass: D#3 at "
                          "bar 1 beat 2 is out of key; Bass: F#3 at bar 1 beat 3 is out of key). Write it again with "
                          "those notes fixed."),
              std::string::npos)
        << answer;
    // The lambda holds song by reference, so removing Lead changes what the next report reads.
    // With only the selected track left, the report is empty.
    song.tracks.pop_back();
    EXPECT_EQ(harmonyReport(model()), "");
}

// The summary comes first, then the clip as JSON with keys in sorted order (beatsPerBar before
// key), all on one line.
TEST_F(ClipTools, DescribeClipGivesTheSummaryAndSortedJSONOnOneLine) {
    model().setClip(Clip::defaultClip());
    const std::string text = call(describeClipTool(model()), "{}");
    EXPECT_TRUE(text.starts_with("4 bars at 124 BPM in A minor, 52 notes (F2–A3). {\"beatsPerBar\":4,\"key\":\"A\","))
        << text.substr(0, 120);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The 52 notes in the summary are the default clip's acid bassline.
    EXPECT_EQ(acidBasslineNotes().size(), 52u);
}

// The shifts add up on one clip holding 60 and 116. +12 would take 116 to 128, and -61 would take
// 60 to -1, so both are refused whole. The others move the notes: -24 gives 36/92, +13 gives
// 49/105, -1 gives 48/104, and +12 gives 60/116. Twelve semitones are worded as an octave and one
// as a semitone; any other count is given in semitones.
TEST_F(ClipTools, MoveNotesSaysWhatItDidOrWhyNot) {
    EXPECT_EQ(moveNotes(model(), 12), "There are no notes to move yet.");
    Clip clip = Clip::empty();
    clip.notes = {{0, 1, 60, 0.8}, {1, 1, 116, 0.8}};
    model().setClip(clip);
    const struct {
        long long shift;
        const char* sentence;
        int firstPitch;
    } cases[] = {{12, "That would take some notes out of range, so nothing changed.", 60},
                 {-24, "I moved the notes 2 octaves down.", 36},
                 {13, "I moved the notes 13 semitones up.", 49},
                 {-1, "I moved the notes a semitone down.", 48},
                 {12, "I moved the notes an octave up.", 60},
                 {-61, "That would take some notes out of range, so nothing changed.", 60}};
    for (const auto& c : cases) {
        EXPECT_EQ(moveNotes(model(), c.shift), c.sentence);
        EXPECT_EQ(model().clip().notes[0].pitch, c.firstPitch) << c.shift;
    }
    // Refused shifts add no step, so the last undo step is a successful move.
    EXPECT_EQ(model().undoManager().undoActionName().toStdString(), "Transpose");
}

TEST_F(ClipTools, RepliesComeFromWhatChanged) {
    const Patch before = model().patch();
    const Clip clipBefore = model().clip();
    const Visual visualBefore = model().visual();
    const auto reply = [&](const std::string& answer, const std::string& request, const std::vector<std::string>& unwired = {}) {
        return replyText(answer, request, before, clipBefore, visualBefore, unwired, model());
    };
    model().beginRequest("test");
    EXPECT_EQ(reply("I lowered the cutoff.", "make it darker"), "Nothing changed. I couldn't do the darker part.");
    EXPECT_EQ(reply("I lowered the cutoff.", "make it nice"), AssistantText::couldNotEdit);
    EXPECT_EQ(reply("", "make it nice"), AssistantText::couldNotEdit);
    EXPECT_EQ(reply("What kind of nice?", "make it nice"), "What kind of nice?");
    EXPECT_EQ(reply("", "make it nice", {"Reverb"}), "Nothing changed. I couldn't wire in the Reverb, so I left it out.");
    EXPECT_EQ(reply("", "add reverb", {"Reverb"}), "Nothing changed. I couldn't wire in the Reverb, so I left it out.");
    Clip written = clipBefore;
    written.notes = {{0, 1, 60, 0.8}};
    model().setClip(written);
    // Once the clip has changed, an empty answer becomes "Done." and the model's own words are
    // kept.
    EXPECT_EQ(reply("", "a riff"), "Done.");
    EXPECT_EQ(reply("Here is a riff.", "a riff"), "Here is a riff.");
    // After a patch change as well, the claim "ok" gives way to a sentence built from the change:
    // the parameter first, then the clip.
    applyPatchToolCall(PatchToolCall::SetParam{"filter", "cutoff", 800}, model());
    const std::string changed = reply("ok", "a darker riff");
    EXPECT_TRUE(changed.ends_with(", and wrote a new pattern.")) << changed;
    EXPECT_TRUE(changed.starts_with("Filter cutoff")) << changed;
    model().endRequest();
}

// The voice with an effect section: the summed voices through a delay into the master.
Patch clipVoiceWithEffects() {
    Patch sound = clipVoice();
    sound.nodes.push_back(node("voices", "voices@1", {}, 6));
    sound.nodes.push_back(node("delay", "fx.delay@1", {}, 7));
    sound.nodes.push_back(node("master", "master@1", {}, 8));
    sound.links.push_back(link("e1", "voices", "left", "delay", "left"));
    sound.links.push_back(link("e2", "voices", "right", "delay", "right"));
    sound.links.push_back(link("e3", "delay", "left", "master", "left"));
    sound.links.push_back(link("e4", "delay", "right", "master", "right"));
    return sound;
}

// Every rack order is moved up by 10 and a reverb is added with only its input wired.
// dropUnwiredModules must remove the reverb, hand back its name and restore the nodes, rack orders
// included, and the links exactly as before.
TEST_F(ClipTools, AnUnwiredReverbIsTakenOutAndTheRackOrderComesBack) {
    makeModel(clipVoiceWithEffects());
    const Patch before = model().patch();
    model().beginRequest("add reverb");
    Patch changed = before;
    for (Patch::Node& node : changed.nodes) node.rack.order += 10;
    changed.nodes.push_back(node("verb", "fx.reverb@1", {}, 1));
    changed.links.push_back(link("e9", "voices", "left", "verb", "left"));
    model().commitChecked(changed, "");
    const std::vector<std::string> names = dropUnwiredModules(before, model());
    model().endRequest();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(model().patch().nodes, before.nodes);
    EXPECT_EQ(model().patch().links, before.links);
    EXPECT_EQ(replyText("", "add reverb", before, model().clip(), model().visual(), names, model()),
              "Nothing changed. I couldn't wire in the " + names[0] + ", so I left it out.");
}

// The LFO's output feeds the filter, so nothing is dropped and the node count stays one higher.
TEST_F(ClipTools, AModuleWhoseOutputIsWiredStays) {
    const Patch before = model().patch();
    Patch changed = before;
    changed.nodes.push_back(node("lfo", "lfo@1", {}, 6));
    changed.links.push_back(link("l9", "lfo", "out", "filter", "mod"));
    model().commitChecked(changed, "");
    EXPECT_TRUE(dropUnwiredModules(before, model()).empty());
    EXPECT_EQ(model().patch().nodes.size(), before.nodes.size() + 1);
}

// 90 s is shown as is, and 2.5 is shown as 2 s. Once a parameter has changed, "Nothing changed."
// gives way to "So far:" and the change.
TEST_F(ClipTools, TimeoutSentenceSaysWhatWasDoneSoFar) {
    const Patch before = model().patch();
    EXPECT_EQ(timeoutMessage(90, before, model()), "The AI took longer than 90 s, so I stopped it. Nothing changed.");
    applyPatchToolCall(PatchToolCall::SetParam{"filter", "cutoff", 800}, model());
    EXPECT_TRUE(timeoutMessage(2.5, before, model()).starts_with("The AI took longer than 2 s, so I stopped it. So far: Filter cutoff"));
}

} // namespace
} // namespace vl
