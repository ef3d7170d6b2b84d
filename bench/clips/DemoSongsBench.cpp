// The songs to start from. BM_DemoSongsFirstRead times the first read of demoSongs in a fresh
// process: the 21 songs and the factory sounds and designs they are made of (one iteration; run the
// binary again for another sample). BM_DemoSongsLaterRead times a later read, a copy of the list.
//
// BM_OddHoursLive plays "Odd Hours", the heaviest song (seven tracks, five of them sounds that make
// their own notes, two with a hall), as the application plays it: the song model and transport over
// an audio host on the null output, the clip player cycling on the engine-control queue between
// buffers, and the mixer rendered in the 128-frame buffers the host asks devices for, over two whole
// loops, five times from the start. Shares are a buffer's CPU time over its duration: "busiestShare"
// is the busiest buffer's (each buffer's least over the five plays, so that what else a shared
// machine runs does not count), "worstShare" the slowest single buffer of any play, "meanShare" the
// mean. Live playback needs them well under 1.
#include "SynthEngine/mixer/EngineMixer.h"
#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/clips/ClipPlayer.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/songs/DemoSongs.h"
#include "platform/audio/NullAudioOutput.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// The CPU time of the calling thread: the mixer renders every part on the thread that calls it, and
// unlike the wall clock this leaves out the time other processes of a shared machine take.
double demoBenchThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void BM_DemoSongsFirstRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vl::demoSongs().size());
}
BENCHMARK(BM_DemoSongsFirstRead)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DemoSongsLaterRead(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<vl::Song> copy = vl::demoSongs();
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_DemoSongsLaterRead)->Unit(benchmark::kMillisecond);

void BM_OddHoursLive(benchmark::State& state) {
    const std::optional<vl::Song> song = vl::findDemoSong("Odd Hours");
    if (!song) {
        state.SkipWithError("no Odd Hours");
        return;
    }
    auto output = std::make_unique<vl::NullAudioOutput>(48000);
    vl::NullAudioOutput* null = output.get();
    vl::AudioHost::Options options;
    options.output = std::move(output);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, vl::Patch::defaultPatch(), nullptr);
    const std::shared_ptr<vl::ClipPlayer> player = vl::ClipPlayer::create(host.control(), false);
    vl::Transport transport(model, nullptr, player);
    transport.song().loadSong(*song, 0, false);

    constexpr std::uint32_t frames = vl::AudioHost::requestedIOBufferFrames;
    const double rate = host.mixer()->sampleRate();
    const double bufferSeconds = frames / rate;
    const auto buffers = std::size_t(2 * double(song->loopBars() * song->beatsPerBar()) * 60.0 / song->tempo / bufferSeconds);
    std::vector<float> left(frames), right(frames);
    // Each play's share for every buffer, by its place in the song; the least of the plays is the
    // buffer's own work, free of what else the machine did meanwhile.
    std::vector<double> least(buffers, 1e9);
    double worst = 0, total = 0;
    std::int64_t count = 0;
    for (auto _ : state) {
        null->failNextStart("the bench renders by hand");
        transport.playSong();
        if (!transport.isPlaying()) {
            state.SkipWithError("the song does not play");
            return;
        }
        for (std::size_t i = 0; i < buffers; ++i) {
            const double begin = demoBenchThreadSeconds();
            host.mixer()->render(left.data(), right.data(), frames, 0);
            const double share = (demoBenchThreadSeconds() - begin) / bufferSeconds;
            least[i] = std::min(least[i], share);
            worst = std::max(worst, share);
            total += share;
            ++count;
            state.PauseTiming();
            host.control().queue().sync([&] { player->pump(); });
            state.ResumeTiming();
        }
        state.PauseTiming();
        transport.stop();
        for (int i = 0; i < 40; ++i) host.mixer()->render(left.data(), right.data(), frames, 0); // release tails
        host.control().queue().sync([&] { player->pump(); });
        state.ResumeTiming();
    }
    state.counters["busiestShare"] = *std::max_element(least.begin(), least.end());
    state.counters["worstShare"] = worst;
    state.counters["meanShare"] = count ? total / double(count) : 0;
    state.counters["buffers"] = double(buffers);
}
BENCHMARK(BM_OddHoursLive)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
