// The null output: it renders on a thread of its own in buffers of the size it gave, both channels,
// with a host time that never goes back; it stops, closes and fails as it says; it reports a device
// change later, on the main thread, and merges reports that wait; its render thread allocates
// nothing; and it records what it renders into a WAV file, across streams of one rate.
#include "platform/audio/NullAudioOutput.h"

#include "testsupport/AllocationTrap.h"
#include "testsupport/SoundFiles.h"
#include "testsupport/WaitFor.h"

#include <QTemporaryDir>
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace vl {
namespace {

using vltest::waitFor;

// What the render function saw, kept without locks or allocation.
struct Recorder {
    // Count of render calls; the call where fetch_add returns 0 records the frame count and the
    // thread, and every later call compares its frame count with that one.
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint32_t> frames{0};    // of the last call
    std::atomic<bool> sizeChanged{false};    // a call with another frame count than the first
    std::atomic<bool> missingChannel{false}; // a call without left or right
    std::atomic<bool> timeWentBack{false};   // a host time below the one before
    std::atomic<std::uint64_t> lastHostTime{0};
    std::atomic<std::thread::id> thread{};

    // Runs on the output's render thread and keeps its findings only in atomics, so the test
    // thread can read them at any time; it writes 0.5 to both channels only when both are given.
    static void render(void* context, float* left, float* right, std::uint32_t frames,
                       std::uint64_t hostTime) noexcept {
        auto* self = static_cast<Recorder*>(context);
        if (self->calls.fetch_add(1) == 0) {
            self->frames = frames;
            self->thread = std::this_thread::get_id();
        } else if (self->frames.load() != frames) {
            self->sizeChanged = true;
        }
        if (left == nullptr || right == nullptr) self->missingChannel = true;
        for (std::uint32_t i = 0; i < frames && left != nullptr && right != nullptr; ++i)
            left[i] = right[i] = 0.5f;
        // exchange stores this call's time and returns the one before; the first call compares
        // against 0.
        if (hostTime < self->lastHostTime.exchange(hostTime)) self->timeWentBack = true;
    }
};

// fixed 0 leaves the size to the caller, so 128 and 512 are given as asked; a fixed 256 overrides
// the asked 128.
TEST(NullAudioOutput, RendersBuffersOfTheSizeItGaveOnAThreadOfItsOwn) {
    struct Row {
        std::uint32_t fixed, asked, given;
    };
    for (const Row row : {Row{0, 128, 128}, Row{0, 512, 512}, Row{256, 128, 256}}) {
        SCOPED_TRACE(row.asked);
        NullAudioOutput output(44100, row.fixed);
        Recorder recorder;
        // open takes the rate, the asked frames, the render function and the context it passes
        // back.
        output.open(44100, row.asked, &Recorder::render, &recorder);
        EXPECT_EQ(output.bufferFrames(), row.given);
        EXPECT_EQ(output.sampleRate(), 44100);
        EXPECT_FALSE(output.isRunning());
        output.start();
        EXPECT_TRUE(output.isRunning());
        // ASSERT ends the test if 20 calls are not seen.
        ASSERT_TRUE(waitFor([&] { return recorder.calls >= 20; }));
        output.stop();
        EXPECT_EQ(recorder.frames.load(), row.given);
        EXPECT_FALSE(recorder.sizeChanged.load());
        EXPECT_FALSE(recorder.missingChannel.load());
        EXPECT_FALSE(recorder.timeWentBack.load());
        EXPECT_NE(recorder.thread.load(), std::this_thread::get_id());
        // Every call renders the given size, so framesRendered is calls × given, e.g. 20 calls of
        // 256 frames make 5120.
        EXPECT_EQ(output.framesRendered(), recorder.calls * row.given);
    }
}

TEST(NullAudioOutput, StopsAndClosesForGood) {
    NullAudioOutput output;
    Recorder recorder;
    output.open(48000, 128, &Recorder::render, &recorder);
    output.start();
    ASSERT_TRUE(waitFor([&] { return recorder.calls >= 5; }));
    output.stop();
    // calls is read after stop returned; 20 ms later it must be unchanged.
    const std::uint64_t afterStop = recorder.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.calls.load(), afterStop) << "no render call after stop returned";

    // A stopped output that is still open starts again.
    output.start();
    ASSERT_TRUE(waitFor([&] { return recorder.calls >= afterStop + 5; })) << "a stopped output starts again";
    output.close();
    const std::uint64_t afterClose = recorder.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(recorder.calls.load(), afterClose);
    EXPECT_FALSE(output.isOpen());
    EXPECT_FALSE(output.isRunning());
    // close sets bufferFrames and sampleRate back to 0.
    EXPECT_EQ(output.bufferFrames(), 0u);
    EXPECT_EQ(output.sampleRate(), 0);
    output.close(); // twice is harmless
    output.stop();
}

TEST(NullAudioOutput, RefusesWithATextForPeople) {
    Recorder recorder;
    // Runs a call and returns the AudioOutputError text, or "(no error)" when nothing is thrown;
    // other exception types pass through.
    const auto message = [](const std::function<void()>& call) -> std::string {
        try {
            call();
        } catch (const AudioOutputError& error) {
            return error.what();
        }
        return "(no error)";
    };
    NullAudioOutput output;
    EXPECT_EQ(message([&] { output.start(); }), "The null output cannot start: it is not open.");
    // A rate of 0 is refused with a text naming both conditions.
    EXPECT_EQ(message([&] { output.open(0, 128, &Recorder::render, &recorder); }),
              "The null output needs a sample rate above 0 and a render function.");
    // failNextOpen makes only the next open fail with the given text, and the output stays closed.
    output.failNextOpen("The card is gone.");
    EXPECT_EQ(message([&] { output.open(48000, 128, &Recorder::render, &recorder); }), "The card is gone.");
    EXPECT_FALSE(output.isOpen());
    output.open(48000, 128, &Recorder::render, &recorder); // the failure was for once
    // Opening an open output is refused.
    EXPECT_EQ(message([&] { output.open(48000, 128, &Recorder::render, &recorder); }),
              "The null output is open already.");
    // failNextStart likewise makes one start fail with its text.
    output.failNextStart("The card is busy.");
    EXPECT_EQ(message([&] { output.start(); }), "The card is busy.");
    EXPECT_FALSE(output.isRunning());
    EXPECT_TRUE(output.isOpen()) << "a failed start leaves the stream open";
    EXPECT_EQ(message([&] { output.start(); }), "(no error)");
    EXPECT_TRUE(output.isRunning());
}

TEST(NullAudioOutput, ReportsADeviceChangeLaterOnItsOwnThread) {
    NullAudioOutput output(48000);
    Recorder recorder;
    output.open(48000, 128, &Recorder::render, &recorder);
    int reports = 0;
    std::thread::id reportedOn;
    double rateSeen = -1;
    // The handler reads deviceSampleRate while the report is delivered, so it sees the rate at
    // delivery, not the one of each change.
    output.onConfigurationChange([&] {
        ++reports;
        reportedOn = std::this_thread::get_id();
        rateSeen = output.deviceSampleRate();
    });

    // Two changes before the event loop runs leave one pending report, which sees the later rate,
    // 96000.
    output.changeDevice(44100);
    output.changeDevice(96000);
    EXPECT_EQ(reports, 0) << "a report never arrives inside the call that caused it";
    // Reports are delivered through the event loop of this thread, so processEvents hands them
    // over here.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1) << "reports that wait together are one";
    EXPECT_EQ(reportedOn, std::this_thread::get_id());
    EXPECT_EQ(rateSeen, 96000);
    EXPECT_EQ(output.sampleRate(), 48000) << "the open stream keeps its rate";

    // -5 is no rate, so the report reads 0.
    output.changeDevice(-5);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(rateSeen, 0) << "a rate that cannot be told reads as 0";

    // An empty function removes the handler.
    output.onConfigurationChange({});
    output.changeDevice(48000);
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 2) << "no handler, no report";
}

TEST(NullAudioOutput, ADestroyedOutputDropsItsPendingReport) {
    int reports = 0;
    {
        NullAudioOutput output;
        output.onConfigurationChange([&] { ++reports; });
        output.changeDevice(44100);
    }
    // The output was destroyed before the event loop ran, so its report never reaches the handler.
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 0);
}

TEST(NullAudioOutput, ItsRenderThreadAllocatesNothing) {
    NullAudioOutput output(48000);
    Recorder recorder;
    std::optional<vltest::AllocationTrap> trap; // made and read on the render thread only
    // counted starts at the largest value, so the check fails unless the end hook ran and stored a
    // total.
    std::atomic<std::uint64_t> counted{~std::uint64_t(0)};
    std::atomic<std::thread::id> hookThread{};
    // The first hook makes the trap and records its thread, and the second reads the trap and ends
    // it, so the count covers the renders between them.
    output.setRenderThreadHooks(
        [&] {
            hookThread = std::this_thread::get_id();
            trap.emplace();
        },
        [&] {
            counted = trap->total();
            trap.reset();
        });
    output.open(48000, 128, &Recorder::render, &recorder);
    output.start();
    // 12000 frames at 128 per buffer are about 94 renders under the trap.
    ASSERT_TRUE(waitFor([&] { return output.framesRendered() >= 12000; }));
    // stop must have run the end hook for counted to hold a total.
    output.stop();
    EXPECT_EQ(hookThread.load(), recorder.thread.load()) << "the hooks run on the render thread";
    EXPECT_EQ(counted.load(), 0u);
}

// Renders a count that goes on from call to call: frame n is n / 65536 on the left and minus that on
// the right, so that a recording shows every frame in its place.
struct Counter {
    // next is the index of the next frame; fetch_add reserves this call's frames and returns the
    // first, so consecutive calls neither overlap nor leave gaps.
    std::atomic<std::uint64_t> next{0};
    static void render(void* context, float* left, float* right, std::uint32_t frames,
                       std::uint64_t) noexcept {
        auto* self = static_cast<Counter*>(context);
        const std::uint64_t first = self->next.fetch_add(frames);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Frame 131072 gives 2.0; a float holds every integer below 2^24 exactly and dividing
            // by 65536, a power of two, keeps it exact, so expectCount can compare with !=.
            left[i] = float(first + i) / 65536;
            right[i] = -left[i];
        }
    }
};

// Frames 0..frames-1 of the count, as the recording must hold them.
void expectCount(const vltest::SoundFile& file, std::uint64_t frames) {
    ASSERT_EQ(file.channels.size(), 2u);
    ASSERT_EQ(file.channels[0].size(), frames);
    // The loop stops at the first wrong frame, so one fault gives one failure instead of one per
    // frame.
    for (std::uint64_t n = 0; n < frames; ++n) {
        if (file.channels[0][n] != float(n) / 65536 || file.channels[1][n] != -float(n) / 65536) {
            ADD_FAILURE() << "frame " << n << " is " << file.channels[0][n] << ", " << file.channels[1][n];
            return;
        }
    }
}

TEST(NullAudioOutput, RecordsWhatItRendersAcrossStreamsOfOneRate) {
    // QTemporaryDir removes the folder and the file in it when the test ends.
    QTemporaryDir folder;
    const std::string path = folder.filePath("played.wav").toStdString();
    NullAudioOutput output(44100);
    // recordTo is set before open; the file's rate is the output's, 44100.
    output.recordTo(path);
    Counter counter;
    output.open(44100, 128, &Counter::render, &counter);
    output.start();
    ASSERT_TRUE(waitFor([&] { return output.framesRendered() >= 4410; }));
    output.close();
    // Read after close, so rendered holds every frame of the first stream.
    std::uint64_t rendered = counter.next;

    // The next stream at the same rate carries on the same file.
    output.open(44100, 256, &Counter::render, &counter);
    output.start();
    ASSERT_TRUE(waitFor([&] { return output.framesRendered() >= 4410; }));
    output.stop();
    // Read after stop, so no more frames reach counter.next.
    rendered = counter.next;
    ASSERT_NE(output.recording(), nullptr);
    // framesWritten reaches rendered while the stream is only stopped, not yet closed.
    EXPECT_TRUE(waitFor([&] { return output.recording()->framesWritten() == rendered; }))
        << "written while it records, not only at its end";
    // framesDropped 0 means every rendered frame reached the file.
    EXPECT_EQ(output.recording()->framesDropped(), 0u);
    output.close();

    // A stream at another rate ends it.
    output.open(48000, 128, &Counter::render, &counter);
    // Opening at 48000 ended the recording, so none of the 48000 Hz frames are in the file.
    EXPECT_EQ(output.recording(), nullptr);
    output.start();
    ASSERT_TRUE(waitFor([&] { return output.framesRendered() >= 480; }));
    output.close();

    const vltest::SoundFile file = vltest::readSoundFile(path);
    EXPECT_EQ(file.sampleRate, 44100);
    // The file holds exactly the 44100 Hz frames, 0 to rendered − 1, with no gap between the two
    // streams.
    expectCount(file, rendered);
}

// Paced by its caller (an offline run): no thread of its own, only the frames asked for while it runs,
// and every one of them recorded however much faster than a device they come.
TEST(NullAudioOutput, PacedByItsCallerItRendersWhatItIsAskedAndRecordsItAll) {
    QTemporaryDir folder;
    const std::string path = folder.filePath("played.wav").toStdString();
    NullAudioOutput output(48000);
    // Set before open, so no render thread runs and frames come only from renderFrames.
    output.setPacedByCaller(true);
    output.recordTo(path);
    Counter counter;
    output.open(48000, 128, &Counter::render, &counter);
    output.renderFrames(480);
    // renderFrames before start renders nothing, and those 480 frames never reach the counter.
    EXPECT_EQ(output.framesRendered(), 0u) << "not running yet";
    output.start();
    EXPECT_TRUE(output.isRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(output.framesRendered(), 0u) << "no thread renders by itself";
    output.renderFrames(1000);
    EXPECT_EQ(output.framesRendered(), 1000u);
    // 480000 frames are ten seconds at 48000 Hz, all rendered in one call.
    output.renderFrames(480000); // ten seconds at once
    output.stop();
    EXPECT_FALSE(output.isRunning());
    output.renderFrames(100);
    // The 100 frames asked after stop render nothing: 1000 + 480000 = 481000.
    EXPECT_EQ(counter.next, 481000u);
    ASSERT_NE(output.recording(), nullptr);
    EXPECT_EQ(output.recording()->framesDropped(), 0u);
    output.close();
    // The file is finished after close and before it is read.
    output.finishRecording();
    expectCount(vltest::readSoundFile(path), 481000);
}

TEST(NullAudioOutput, ARecordingIsFinishedWhenAskedOrWhenTheOutputGoes) {
    QTemporaryDir folder;
    // Each pass ends the recording one way: finishRecording when outputGoes is false, or the
    // output's destruction at the end of the inner scope.
    for (const bool outputGoes : {false, true}) {
        SCOPED_TRACE(outputGoes ? "the output goes" : "finished");
        const std::string path = folder.filePath("played.wav").toStdString();
        Counter counter;
        std::uint64_t recorded = 0;
        {
            // The second argument fixes the buffer at 64 frames whatever open asks.
            NullAudioOutput output(48000, 64);
            output.recordTo(path);
            output.open(48000, 128, &Counter::render, &counter);
            output.start();
            // 960 frames are 20 ms at 48000 Hz.
            ASSERT_TRUE(waitFor([&] { return output.framesRendered() >= 960; }));
            output.close();
            recorded = counter.next;
            if (!outputGoes) {
                output.finishRecording();
                EXPECT_EQ(output.recording(), nullptr);
                // What it renders now is not recorded.
                output.open(48000, 128, &Counter::render, &counter);
                output.start();
                ASSERT_TRUE(waitFor([&] { return output.framesRendered() >= 960; }));
                output.close();
                // Frames rendered after finishRecording moved the counter on but are not in the
                // file.
                EXPECT_GT(counter.next, recorded);
            }
        }
        // Either way the file holds exactly the frames rendered before the recording ended.
        expectCount(vltest::readSoundFile(path), recorded);
    }
}

TEST(NullAudioOutput, ARecordingThatCannotBeMadeIsRefusedWithATextForPeople) {
    QTemporaryDir folder;
    // The folder "missing" does not exist in the temporary folder, so the file can't be created.
    const std::string path = folder.filePath("missing/played.wav").toStdString();
    struct Row {
        double rate;
        std::string message;
    };
    const std::string missing = "System error : No such file or directory.";
    for (const Row& row : {Row{48000, "The recording " + path + " cannot be written: " + missing},
                           Row{0, "The null output cannot record: its rate cannot be told."}}) {
        SCOPED_TRACE(row.rate);
        NullAudioOutput output(row.rate);
        try {
            output.recordTo(path);
            ADD_FAILURE() << "recorded";
        } catch (const AudioOutputError& error) {
            EXPECT_EQ(std::string(error.what()), row.message);
        }
        // A refused recordTo leaves no recording.
        EXPECT_EQ(output.recording(), nullptr);
    }
}

TEST(NullAudioOutput, ItsRenderThreadAllocatesNothingWhileItRecords) {
    QTemporaryDir folder;
    NullAudioOutput output(48000);
    // The recording is set before open, so the render thread writes into it from the first buffer.
    output.recordTo(folder.filePath("played.wav").toStdString());
    Counter counter;
    std::optional<vltest::AllocationTrap> trap; // made and read on the render thread only
    std::atomic<std::uint64_t> counted{~std::uint64_t(0)};
    output.setRenderThreadHooks([&] { trap.emplace(); },
                                [&] {
                                    counted = trap->total();
                                    trap.reset();
                                });
    output.open(48000, 128, &Counter::render, &counter);
    output.start();
    // Waiting on framesWritten rather than framesRendered keeps the stream running until 12000
    // frames have reached the file while the trap counts.
    ASSERT_TRUE(waitFor([&] { return output.recording()->framesWritten() >= 12000; }));
    output.stop();
    EXPECT_EQ(counted.load(), 0u);
}

} // namespace
} // namespace vl
