// ui-probe song-rings SONG.vlsong --size WxH [--beat B] -o OUT.png [--a11y]
// The song's rings over the song in the file (its first track's sound open in the editing model over
// an audio host on the null output), as while the transport plays at beat B (0 when not given).
// Prints the grid as "C columns, R rows, diameter D", the chord shown ("chord: " and the text), then
// one line a track: its name, its second line and its opacity, tab-separated; --a11y adds the
// accessibility tree.
#include "Commands.h"
#include "ProbeSupport.h"
#include "app/clips/Song.h"
#include "app/controls/SongRingsView.h"
#include "app/model/SynthModel.h"
#include "app/songmodel/SongModel.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"

#include <QFile>

#include <cstdio>
#include <string>

namespace uiprobe {

int songRingsCommand(Args args) {
    if (args.empty()) return 2;
    const std::string file(args[0]);
    std::string out;
    int width = 900, height = 500;
    double beat = 0;
    bool a11y = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else if (args[i] == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height, 80, 4000)) return 2;
        } else if (args[i] == "--beat" && i + 1 < args.size()) {
            if (!parseNumber(args[++i], beat)) return 2;
        } else if (args[i] == "--a11y") {
            a11y = true;
        } else {
            return 2;
        }
    }
    if (out.empty()) return 2;
    QFile input(QString::fromStdString(file));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", file.c_str());
        return 1;
    }
    std::optional<vl::Song> song;
    try {
        const QByteArray bytes = input.readAll();
        song = vl::Song::decode(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), error.what());
        return 1;
    }
    vl::Patch sound = song->tracks.empty() ? vl::Patch::defaultPatch() : song->tracks.front().patch;
    std::unique_ptr<ProbeModel> opened = ProbeModel::open(std::move(sound), file);
    if (!opened) return 1;
    vl::SynthModel& model = *opened->model;
    model.playhead = [beat] {
        vl::ClipPlayer::Status status;
        status.isPlaying = true;
        status.beat = beat;
        return status;
    };
    vl::SongModel songModel(model, *song);
    vl::SongRingsView view(model, songModel);
    if (!vl::harness::show(view, {width, height})) {
        std::fprintf(stderr, "ui-probe: the view did not come up\n");
        return 1;
    }
    const vl::RingGrid grid = view.grid();
    std::printf("%d columns, %d rows, diameter %g\nchord: %s\n", grid.columns, grid.rows, grid.diameter,
                view.chordNow().c_str());
    for (const vl::SongRingCell& cell : view.cells())
        std::printf("%s\t%s\t%g\n", cell.name.c_str(), cell.caption.c_str(), cell.opacity);
    if (a11y) std::printf("%s", qPrintable(vl::accessibilityTree(&view)));
    return savePicture(vl::harness::render(view, 2), out) ? 0 : 1;
}

} // namespace uiprobe
