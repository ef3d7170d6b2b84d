// The threads of a running sound at once: an audio thread renders the mixer of eight parts, several
// threads send notes and loads through the engine-control queue, and a reading thread takes the
// played notes and the port and scope readings. Run it under the tsan preset too.
#include "SynthEngine/control/EngineControl.h"
#include "SynthEngine/mixer/EngineMixer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vl {
namespace {

// The default voice with its sine into an analyzer.
Patch scopedPatch() {
    Patch sound = Patch::defaultPatch();
    Patch::Node scope;
    scope.id = "scope";
    scope.type = "analyzer@1";
    sound.nodes.push_back(scope);
    sound.links.push_back({"s", {"sine", "out"}, {"scope", "in"}});
    return sound;
}

TEST(EngineThreads, NotesLoadsRendersAndReadingsAtOnce) {
    constexpr int partCount = 8, producers = 4, notesEach = 200;
    EngineMixer mixer(partCount, 128, 48000);
    EngineControl control(mixer.parts());
    for (int part = 0; part < partCount; ++part)
        control.syncPart(part, [](SynthEngine& engine) { engine.load(scopedPatch()); });

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> left(128), right(128);
        std::uint64_t hostTime = 1;
        while (!stop.load(std::memory_order_relaxed))
            mixer.render(left.data(), right.data(), 128, hostTime++);
    });

    std::atomic<int> queued{0};
    std::vector<int> played(partCount, 0); // only the reader writes it until it is joined
    std::atomic<bool> readingDone{false};
    std::thread reader([&] {
        std::vector<float> scope(256);
        const auto drain = [&] {
            for (int part = 0; part < partCount; ++part)
                for (const auto& event : mixer.parts()[std::size_t(part)]->drainPlayedEvents())
                    if (event.kind == SynthEngine::PlayedEvent::Kind::noteOn) ++played[std::size_t(part)];
        };
        while (!readingDone.load()) {
            drain();
            for (const auto& part : mixer.parts()) {
                part->readPort("vca", "out");
                part->readScope("scope", scope);
                part->lateLinks();
            }
        }
        drain();
    });

    std::vector<std::thread> senders;
    for (int p = 0; p < producers; ++p) {
        senders.emplace_back([&, p] {
            for (int i = 0; i < notesEach; ++i) {
                const int part = (p * notesEach + i) % partCount;
                const auto note = std::uint8_t(40 + i % 40);
                control.performOnPart(part, [&, note](SynthEngine& engine) {
                    if (engine.noteOnAt(note, SynthEngine::immediately, 0.5f)) queued.fetch_add(1);
                    engine.noteOffAt(note, engine.sampleTime() + 64);
                });
                if (i % 50 == 0)
                    control.syncPart(part, [](SynthEngine& engine) { engine.load(scopedPatch()); });
            }
        });
    }
    for (auto& sender : senders) sender.join();
    control.syncSelected([](SynthEngine&) {}); // everything queued has run
    // Let the audio thread take the last notes over, then stop it and read what is left.
    for (const auto& part : mixer.parts()) {
        const std::int64_t now = part->sampleTime();
        while (part->sampleTime() < now + 1024) std::this_thread::yield();
    }
    stop.store(true);
    audio.join();
    readingDone.store(true);
    reader.join();

    int total = 0;
    for (const int count : played) total += count;
    EXPECT_EQ(queued.load(), producers * notesEach);
    EXPECT_EQ(total, queued.load()) << "every queued note was played and read back";
    for (const auto& part : mixer.parts()) EXPECT_EQ(part->droppedEvents(), 0u);
}

} // namespace
} // namespace vl
