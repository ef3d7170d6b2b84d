// What every edit of a playing song costs on the main thread: an eight-track song of 512-note clips
// plays (its player posted to the engine-control queue, which works on in parallel), and each
// iteration changes one note of the open clip, which runs Transport::songChanged: the live song, the
// harmony, the new loop's pattern compared with the one playing and the change posted. Without a clip
// store, so no file is written; BM_SongSave times the save of the same live song apart.
#include "SynthEngine/patch/Patch.h"
#include "app/audio/AudioHost.h"
#include "app/songmodel/SongModel.h"
#include "app/clips/SongStore.h"
#include "app/songmodel/Transport.h"
#include "app/model/SynthModel.h"
#include "platform/audio/NullAudioOutput.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// 512 notes in a 16-bar clip of four beats: eight to a beat.
vl::Clip denseClip(int base) {
    vl::Clip clip;
    clip.lengthBars = 16;
    clip.key = "A";
    clip.scale = "minor";
    for (int i = 0; i < 512; ++i) clip.notes.push_back({i * 0.125, 0.1, base + i % 12, 0.8});
    return clip;
}

vl::Song eightTracks() {
    vl::Song song;
    song.name = "Dense";
    song.key = "A";
    song.scale = "minor";
    song.chords = {"Am", "F", "C", "G"};
    for (int i = 0; i < 8; ++i) {
        vl::Song::Track track;
        track.name = "Track " + std::to_string(i + 1);
        track.clip = denseClip(36 + 4 * i);
        song.tracks.push_back(std::move(track));
    }
    return song;
}

// The application's objects over an audio host whose output never starts (the bench renders nothing).
struct Rig {
    Rig() {
        auto output = std::make_unique<vl::NullAudioOutput>(48000);
        null = output.get();
        vl::AudioHost::Options options;
        options.output = std::move(output);
        options.arguments = QStringList();
        host = std::make_unique<vl::AudioHost>(std::move(options));
        model = std::make_unique<vl::SynthModel>(*host, vl::Patch::defaultPatch(), nullptr);
        player = vl::ClipPlayer::create(host->control(), false);
        transport = std::make_unique<vl::Transport>(*model, nullptr, player);
        transport->song().loadSong(eightTracks(), 0, false);
        null->failNextStart("the bench renders nothing");
        transport->playSong();
    }
    vl::NullAudioOutput* null = nullptr;
    std::unique_ptr<vl::AudioHost> host;
    std::unique_ptr<vl::SynthModel> model;
    std::shared_ptr<vl::ClipPlayer> player;
    std::unique_ptr<vl::Transport> transport;
};

void BM_SongChanged(benchmark::State& state) {
    Rig rig;
    if (!rig.transport->isPlaying()) state.SkipWithError("the song does not play");
    vl::Clip clip = rig.model->clip();
    int step = 0;
    for (auto _ : state) {
        clip.notes[std::size_t(step++ % 512)].pitch ^= 1;
        rig.model->setClip(clip, "Edit note");
        state.PauseTiming();
        rig.host->control().queue().sync([] {}); // the posted changes run before the next edit
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SongChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SongSave(benchmark::State& state) {
    Rig rig;
    QTemporaryDir folder;
    vl::SongStore store(folder.path().toStdString());
    const vl::Song live = rig.transport->song().liveSong();
    for (auto _ : state) store.save(live);
}
BENCHMARK(BM_SongSave)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
