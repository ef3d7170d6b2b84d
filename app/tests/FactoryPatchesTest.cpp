// The factory sounds: the eleven starters equal their checked-in files, are built the same every
// time, keep the builder's numbering, and (all but the acid starter, whose filter and delay the
// engine does not play yet) sound when played offline.
#include "app/library/FactoryPatches.h"

#include "SynthEngine/bridge/SynthEngine.h"
#include "app/designs/FactoryPatchBuilder.h"
#include "testsupport/ReferencePatchJson.h"
#include "testsupport/SignalMeasures.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <span>

namespace {

using vl::Patch;

std::string golden(const std::string& slug) {
    std::ifstream file(std::string(STARTERS_DIR) + "/" + slug + ".vlpatch", std::ios::binary);
    EXPECT_TRUE(file) << slug;
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string slugOf(const Patch& patch) {
    return patch.id.substr(vl::factoryIDPrefix.size());
}

TEST(FactoryPatches, TheElevenStartersEqualTheirFilesInOrderBeforeAnyOtherFactorySound) {
    const std::vector<std::string> slugs = {"acid-starter",   "pure-sine",   "warm-pad",      "glass-bell",
                                            "electric-piano", "sub-bass",    "drawbar-organ", "pluck",
                                            "hollow-lead",    "shimmer-pad", "soft-brass"};
    ASSERT_EQ(vl::starterPatches().size(), slugs.size());
    for (std::size_t i = 0; i < slugs.size(); ++i) {
        const Patch& starter = vl::starterPatches()[i];
        EXPECT_EQ(slugOf(starter), slugs[i]);
        EXPECT_EQ(starter.encoded() + "\n", golden(slugs[i])) << slugs[i];
        EXPECT_EQ(starter, Patch::decode(golden(slugs[i]))) << slugs[i];
        EXPECT_EQ(vl::factoryPatches()[i], starter);
    }
    for (const Patch& patch : vl::factoryPatches()) EXPECT_TRUE(patch.id.starts_with("factory.")) << patch.id;
    EXPECT_EQ(vl::factoryPatches().front().id, "factory.acid-starter");
    EXPECT_EQ(&vl::factoryPatches(), &vl::factoryPatches());
}

// The sound files are written a value at a time: every factory sound's file is, byte for byte, the
// one the tree of the library's JSON made.
TEST(FactoryPatches, EverySoundFileIsTheTextTheTreeMade) {
    for (const Patch& patch : vl::factoryPatches())
        EXPECT_EQ(patch.encoded(), vltest::reference::text(patch)) << patch.id;
}

TEST(FactoryPatches, BuilderStartersRunFromTheVoiceToOneOutputWithLinksNumberedWithoutGaps) {
    for (const Patch& starter : std::span(vl::starterPatches()).subspan(1)) {
        SCOPED_TRACE(starter.id);
        EXPECT_EQ(starter.nodes.front().id, "voice");
        EXPECT_EQ(starter.nodes.back().id, "out");
        EXPECT_EQ(std::count_if(starter.nodes.begin(), starter.nodes.end(),
                                [](const Patch::Node& node) { return node.type == "out@1"; }),
                  1);
        for (std::size_t i = 0; i < starter.nodes.size(); ++i)
            EXPECT_EQ(starter.nodes[i].rack.order, std::int64_t(i));
        for (std::size_t i = 0; i < starter.links.size(); ++i)
            EXPECT_EQ(starter.links[i].id, "l" + std::to_string(i + 1));
        const Patch::Link& last = starter.links.back();
        EXPECT_EQ(last.to, (Patch::Link::Endpoint{"out", "in"}));
        EXPECT_EQ(last.from.port, "out");
        EXPECT_TRUE(last.from.node.starts_with("vca"));
        EXPECT_EQ(starter.meta.author, "Vellora");
    }
    const Patch& acid = vl::starterPatches().front();
    std::vector<std::string> acidLinks;
    for (const Patch::Link& link : acid.links) acidLinks.emplace_back(link.id);
    EXPECT_EQ(acidLinks,
              (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g", "h", "L1", "R1", "L2", "R2"}));
    EXPECT_EQ(acid.meta.author, std::nullopt);
}

TEST(FactoryPatches, TheBuilderNumbersEachBaseOnItsOwnWhateverComesBetween) {
    vl::FactoryPatchBuilder builder;
    EXPECT_EQ(builder.addModule("voice", "voice@1"), "voice");
    const auto first = builder.addOscillator({{"voice", "freq"}});
    EXPECT_EQ(builder.addModule("vca", "vca@1", {{"level", 0.5f}}), "vca1");
    EXPECT_EQ(builder.addModule("env", "env.adsr@1"), "env1");
    const auto second = builder.addOscillator({{"voice", "freq"}, {"vca1", "out"}}, {{"sine1", "out"}});
    EXPECT_EQ(first, (Patch::Link::Endpoint{"sine1", "out"}));
    EXPECT_EQ(second, (Patch::Link::Endpoint{"sine2", "out"}));
    builder.addAmp({second}, {0.1f, 0.2f, 0.3f, 0.4f}, std::vector<Patch::Link::Endpoint>{}, 0.7f);
    EXPECT_EQ(builder.addModule("out", "out@1"), "out"); // counted, never numbered

    std::vector<std::string> ids, wires;
    for (const Patch::Node& node : builder.nodes())
        ids.push_back(node.id + " " + std::to_string(node.rack.order));
    for (const Patch::Link& link : builder.links())
        wires.push_back(link.id + " " + link.from.node + "." + link.from.port + ">" + link.to.node + "." +
                        link.to.port);
    EXPECT_EQ(ids, (std::vector<std::string>{"voice 0", "phasor1 1", "sine1 2", "vca1 3", "env1 4",
                                             "phasor2 5", "sine2 6", "env2 7", "vca2 8", "out 9", "out 10"}));
    EXPECT_EQ(wires, (std::vector<std::string>{"l1 voice.freq>phasor1.freq", "l2 phasor1.out>sine1.phase",
                                               "l3 voice.freq>phasor2.freq", "l4 vca1.out>phasor2.freq",
                                               "l5 phasor2.out>sine2.phase", "l6 sine1.out>sine2.phase",
                                               "l7 voice.gate>env2.gate", "l8 sine2.out>vca2.in",
                                               "l9 env2.out>vca2.gain", "l10 vca2.out>out.in"}));
    EXPECT_EQ(builder.nodes()[7].params.at("release"), 0.4f);
    EXPECT_EQ(builder.nodes()[8].params.at("level"), 0.7f);
}

// ---- Played offline -------------------------------------------------------------------------

struct Played {
    float peakBefore; // before the note
    double heldRMS;   // while the note is held, after its attack
    double noteTone;  // the sine amplitude at the note's frequency while held
    double tailRMS;   // the last 100 ms, long after the release
};

// Middle C held for `hold` seconds from 0.1 s, then silence until the release has long ended.
Played play(const Patch& patch, double rate, double hold) {
    vl::SynthEngine engine(256, rate);
    engine.load(patch);
    const auto at = [rate](double seconds) { return std::int64_t(std::llround(seconds * rate)); };
    EXPECT_TRUE(engine.noteOnAt(60, at(0.1), 0.9f));
    EXPECT_TRUE(engine.noteOffAt(60, at(0.1 + hold)));
    const std::int64_t frames = at(0.1 + hold + 6.0);
    const vl::StereoSamples out = engine.renderOffline(frames, 256);
    const std::span<const float> left(out.left);
    const std::span<const float> held =
        left.subspan(std::size_t(at(0.1 + hold / 2)), std::size_t(at(hold / 2)));
    return {vltest::peak(left.first(std::size_t(at(0.1)))), vltest::rms(held),
            vltest::toneAmplitude(held, 261.6256, rate), vltest::rms(left.last(std::size_t(at(0.1))))};
}

// A phrase of notes that start, overlap and end apart (so that the engine's voices come and go) on an
// engine made while SYNTHENGINE_SHARED_BUFFERS is `sharing` (null: unset).
vl::StereoSamples playPhrase(const Patch& patch, const char* sharing, bool& loaded) {
    if (sharing != nullptr) setenv("SYNTHENGINE_SHARED_BUFFERS", sharing, 1);
    vl::SynthEngine engine(256, 48000);
    unsetenv("SYNTHENGINE_SHARED_BUFFERS");
    loaded = true;
    try {
        engine.load(patch);
    } catch (const std::exception&) {
        loaded = false;
        return {};
    }
    const int notes[] = {48, 55, 60, 64, 67, 72, 79, 84, 36};
    for (int i = 0; i < 9; ++i) {
        EXPECT_TRUE(engine.noteOnAt(notes[i], 1000 + 3000 * i, 0.5f + 0.05f * float(i)));
        EXPECT_TRUE(engine.noteOffAt(notes[i], 9000 + 2500 * i));
    }
    return engine.renderOffline(48000, 256);
}

// Every factory sound, and each again after 256 unlinked amplifiers (outputs whose levels the engine
// publishes keep their buffers; past the first 256 outputs of a sound the others share).
std::vector<Patch> soundsToShare() {
    std::vector<Patch> sounds = vl::factoryPatches();
    for (const Patch& patch : vl::factoryPatches()) {
        Patch past = patch;
        past.id += ".past";
        for (int i = 0; i < 256; ++i) {
            Patch::Node filler;
            filler.id = "filler" + std::to_string(i);
            filler.type = "vca@1";
            past.nodes.insert(past.nodes.begin() + i, std::move(filler));
        }
        sounds.push_back(std::move(past));
    }
    return sounds;
}

TEST(FactoryPatches, MostSoundsToShareLoad) {
    int loaded = 0;
    for (const Patch& patch : soundsToShare()) {
        vl::SynthEngine engine(256, 48000);
        try {
            engine.load(patch);
            ++loaded;
        } catch (const std::exception&) {
        }
    }
    EXPECT_GE(loaded, 22);
}

// Every factory sound plays bit for bit the same with its lane outputs sharing buffers as with a
// buffer for every output, as it is and past 256 outputs. The sounds are shared among a few cases,
// every one taking each such case-th sound, so that they run side by side.
constexpr int sharingCases = 8;
class SoundsSharingBuffers : public ::testing::TestWithParam<int> {};

TEST_P(SoundsSharingBuffers, PlayTheSameAsWithABufferForEveryOutput) {
    const std::vector<Patch> sounds = soundsToShare();
    for (std::size_t index = std::size_t(GetParam()); index < sounds.size(); index += sharingCases) {
        const Patch& patch = sounds[index];
        SCOPED_TRACE(patch.id);
        bool ownLoaded = false, sharedLoaded = false;
        const vl::StereoSamples own = playPhrase(patch, "off", ownLoaded);
        const vl::StereoSamples shared = playPhrase(patch, nullptr, sharedLoaded);
        ASSERT_EQ(ownLoaded, sharedLoaded);
        if (!ownLoaded) continue;
        ASSERT_EQ(own.left.size(), shared.left.size());
        for (std::size_t i = 0; i < own.left.size(); ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(own.left[i]), std::bit_cast<std::uint32_t>(shared.left[i])) << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(own.right[i]), std::bit_cast<std::uint32_t>(shared.right[i])) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FactoryPatches, SoundsSharingBuffers, ::testing::Range(0, sharingCases));

class StarterSounds : public ::testing::TestWithParam<std::string> {};

TEST_P(StarterSounds, AHeldNoteSoundsAtItsPitchAndEndsInSilence) {
    const Patch* starter = nullptr;
    for (const Patch& patch : vl::starterPatches())
        if (slugOf(patch) == GetParam()) starter = &patch;
    ASSERT_NE(starter, nullptr);
    // The pads take their time to swell: hold them longer.
    const double hold = GetParam().ends_with("pad") ? 3.0 : 1.0;
    for (const double rate : {44100.0, 48000.0}) {
        SCOPED_TRACE(rate);
        const Played played = play(*starter, rate, hold);
        EXPECT_EQ(played.peakBefore, 0.0f);
        EXPECT_GT(played.heldRMS, 0.01);
        EXPECT_LT(played.heldRMS, 0.5);
        EXPECT_GT(played.noteTone, 0.1 * played.heldRMS);
        EXPECT_LT(played.tailRMS, 1e-4);
    }
}

INSTANTIATE_TEST_SUITE_P(Library, StarterSounds,
                         ::testing::Values("pure-sine", "warm-pad", "glass-bell", "electric-piano",
                                           "sub-bass", "drawbar-organ", "pluck", "hollow-lead", "shimmer-pad",
                                           "soft-brass"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
