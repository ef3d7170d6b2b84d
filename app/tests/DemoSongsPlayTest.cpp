// Every song to start from played through the real song model, transport and clip player over an
// audio host on the null output, rendered by hand for one loop: each track's part plays notes (a
// player track's from its sound's own note module), and the mix is heard and stays under full scale.
#include "SongModelFixtures.h"
#include "app/audio/AudioHost.h"
#include "app/clips/ClipPlayer.h"
#include "app/songmodel/Transport.h"
#include "app/songs/DemoSongs.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {

using vl::Song;

// The parameter is an index into demoSongs(), so one test runs for each song.
class DemoSongPlays : public vltest::SongTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // Runs before the base fixture is torn down, so the transport goes while the model and host it
    // was given still exist.
    ~DemoSongPlays() override { transport_.reset(); }

    std::shared_ptr<vl::ClipPlayer> player_;
    std::unique_ptr<vl::Transport> transport_;
};

TEST_P(DemoSongPlays, EveryTrackPlaysWithinTheFirstLoopAndTheMixIsHeardUnderFullScale) {
    const Song& song = vl::demoSongs().at(GetParam());
    SCOPED_TRACE(song.name);
    makeModel();
    player_ = vl::ClipPlayer::create(host().control(), false);
    // No clip store: nothing is written.
    transport_ = std::make_unique<vl::Transport>(model(), nullptr, player_, clock_);
    transport_->song().loadSong(song, 0, true);
    settleParts();
    ASSERT_EQ(transport_->song().song().tracks.size(), song.tracks.size());
    // Makes the null output's next start fail, per its own text, so the test can render and pull
    // blocks from the mixer itself.
    host_.null->failNextStart("the test renders by hand");
    transport_->playSong();
    ASSERT_TRUE(transport_->isPlaying());

    const double rate = host().mixer()->sampleRate();
    // Beats in a loop × 60 / tempo. For example, 4 bars of 4 beats at 120 BPM is 8 seconds, which
    // at a 48,000 rate gives 384,000 frames, rounded up.
    const double loopSeconds = double(song.loopBars() * song.beatsPerBar()) * 60.0 / song.tempo;
    const auto frames = std::int64_t(std::ceil(loopSeconds * rate));
    std::vector<int> notesOn(song.tracks.size(), 0), generatedOn(song.tracks.size(), 0);
    float peak = 0;
    double energy = 0;
    constexpr std::int64_t cycle = 1024;
    for (std::int64_t done = 0; done < frames; done += cycle) {
        // Blocks of 1024 frames, with the last one shortened to what is left, so exactly one loop
        // is rendered.
        const vl::StereoSamples out = host().mixer()->render(std::min(cycle, frames - done));
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            peak = std::max({peak, std::abs(out.left[i]), std::abs(out.right[i])});
            energy += double(out.left[i]) * out.left[i] + double(out.right[i]) * out.right[i];
        }
        // Runs through the control's queue and waits. The player is pumped and each part's played
        // events are drained and counted after every block.
        host().control().queue().sync([&] {
            player_->pump();
            const auto& parts = host().control().currentParts();
            for (std::size_t part = 0; part < song.tracks.size(); ++part)
                for (const auto& event : parts[part]->drainPlayedEvents())
                    if (event.kind == vl::SynthEngine::PlayedEvent::Kind::noteOn) {
                        ++notesOn[part];
                        // A note the sound made itself, not one from the clip.
                        if (event.generated) ++generatedOn[part];
                    }
        });
    }
    QCoreApplication::processEvents();

    for (std::size_t part = 0; part < song.tracks.size(); ++part) {
        const Song::Track& track = song.tracks[part];
        SCOPED_TRACE(track.name);
        EXPECT_GT(notesOn[part], 0);
        // A track whose clip has no notes can only sound through notes its sound makes itself, so
        // those must appear too.
        if (track.clip.notes.empty()) {
            EXPECT_GT(generatedOn[part], 0) << "a player track plays its own notes";
        }
    }
    const double rms = std::sqrt(energy / (2.0 * double(frames)));
    EXPECT_GT(rms, 0.01) << "peak " << peak;
    // Every sample stays strictly below full scale, 1.0.
    EXPECT_LT(peak, 1.0f);
    RecordProperty("peak", std::to_string(peak));
    RecordProperty("rms", std::to_string(rms));
}

// The range 0 to 21 matches the 21 songs. Test names keep only the letters and digits of the song
// name, for example "Rave 92" becomes "Rave92".
INSTANTIATE_TEST_SUITE_P(SongsToStartFrom, DemoSongPlays, ::testing::Range<std::size_t>(0, 21),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name;
                             for (const char c : vl::demoSongs().at(info.param).name)
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

} // namespace
