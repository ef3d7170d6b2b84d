// ui-probe sidebar --library DIR [--query Q] [--by-synth] [-o OUT.png]: the library sidebar over a
// folder of sounds (read only: nothing is written), as the list shows it: each section's header (with
// a synth's help after a dash), its note, and its rows: the name, the subtitle of a search result, the
// kind, "open" on the open sound and "new" on a sound with the New badge. With -o, the column drawn
// offscreen.
//
// --add-menu [-o OUT.png]: the song's add-track menu instead, an entry a line, a submenu's entries
// indented under it; with -o, the menu drawn with its Lead submenu open beside it.
//
// The song sections come from a transport of the probe's own that stores nothing: the open song with
// a track a line ("Kick · Punch Kick") and the songs to start from with their genres ("Sunset House
// (House)").
//
// --open-song NAME [--wait S] [--record OUT.wav] [-o OUT.png]: clicks the row of that song to start
// from with real mouse events, waits S seconds (default 0) while it plays, and prints "song: " with
// the open song's name, a line a track and "playing: yes" or "playing: no"; with -o, the column
// drawn offscreen after the click.
//
// --preview NAME [--wait S] [--record OUT.wav]: presses the preview button of the first row of that
// name with real mouse events, over an audio host on the null output (recording it with --record),
// waits for the audition to be rendered and S seconds more (default 0) while it plays, and prints the
// button's help, "preview: played" or "preview: nothing", and "open: " with the open sound's name.
#include "Commands.h"
#include "app/audio/AudioHost.h"
#include "app/audio/SoundPreview.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/songmodel/SongModel.h"
#include "app/songmodel/Transport.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/MemorySettings.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>
#include <cstdio>
#include <optional>
#include <string>

namespace uiprobe {

namespace {

int pressPreview(vl::SidebarModel& sidebar, vl::SynthModel& model, vl::AudioHost& host, const QString& name,
                 double wait) {
    vl::SoundPreview preview(host);
    sidebar.onPreview = [&preview](const vl::Patch& patch) { preview.preview(patch); };
    sidebar.onDropPreviews = [&preview] { preview.dropPending(); };
    vl::SidebarView view(sidebar);
    if (!vl::harness::show(view, {260, 900})) {
        std::fprintf(stderr, "ui-probe: the sidebar's window did not come up\n");
        return 1;
    }
    std::string id;
    for (const vl::SidebarSection& section : sidebar.sections())
        for (const vl::SidebarSoundRow& row : section.sounds)
            if (id.empty() && row.name == name) id = row.id;
    const vl::SidebarList::Item* item = id.empty() ? nullptr : view.list()->soundItem(id);
    if (!item) {
        std::fprintf(stderr, "ui-probe: no sound called %s in the list\n", qPrintable(name));
        return 1;
    }
    // Mouse events go to the list itself, so a row below the fold is pressed all the same.
    const QPointF button = vl::SidebarList::previewRect(*item).center();
    std::printf("help: %s\n", qPrintable(view.list()->helpAt(button)));
    vl::harness::click(*view.list(), button);
    const bool back = QTest::qWaitFor([&] { return preview.finished() >= 1; }, 30000);
    std::printf("preview: %s\n", back && preview.played() >= 1 ? "played" : "nothing");
    if (wait > 0) QTest::qWait(int(wait * 1000));
    std::printf("open: %s\n", model.patch().name.c_str());
    return 0;
}

int openBuiltInSong(vl::SidebarModel& sidebar, vl::Transport& transport, const QString& name, double wait,
                    const std::string& out) {
    vl::SidebarView view(sidebar);
    if (!vl::harness::show(view, {260, 1100})) {
        std::fprintf(stderr, "ui-probe: the sidebar's window did not come up\n");
        return 1;
    }
    const vl::SidebarList::Item* item = view.list()->songItem(QStringLiteral("sidebar.song.") + name);
    if (!item) {
        std::fprintf(stderr, "ui-probe: no song to start from is called %s\n", qPrintable(name));
        return 1;
    }
    vl::harness::click(*view.list(), QPointF(item->rect.left() + 40, item->rect.center().y()));
    QCoreApplication::processEvents();
    if (wait > 0) QTest::qWait(int(wait * 1000));
    const vl::Song& song = transport.song().song();
    std::printf("song: %s\n", song.name.c_str());
    for (const vl::Song::Track& track : song.tracks)
        std::printf("  %s · %s\n", track.name.c_str(), track.patch.name.c_str());
    std::printf("playing: %s\n", transport.isPlaying() ? "yes" : "no");
    if (!out.empty()) {
        const QString path = QString::fromStdString(out);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!vl::harness::render(view, 2).save(path, "PNG")) {
            std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}

void printMenu(const std::vector<vl::SidebarMenuEntry>& entries, int depth) {
    for (const vl::SidebarMenuEntry& entry : entries) {
        std::printf("%*s%s%s\n", depth * 2, "", qPrintable(entry.title), entry.submenu ? " >" : "");
        if (entry.submenu) printMenu(*entry.submenu, depth + 1);
    }
}

// Prints the menu and, with a path, draws it as it pops up with one submenu open.
int showAddMenu(const std::vector<vl::SidebarMenuEntry>& entries, const std::string& out) {
    printMenu(entries, 0);
    if (out.empty()) return 0;
    QWidget host;
    QMenu menu(&host);
    QMenu* opened = nullptr;
    QAction* openedAction = nullptr;
    for (const vl::SidebarMenuEntry& entry : entries) {
        if (!entry.submenu) {
            menu.addAction(entry.title);
            continue;
        }
        QMenu* sub = menu.addMenu(entry.title);
        for (const vl::SidebarMenuEntry& item : *entry.submenu) sub->addAction(item.title);
        if (entry.title == QStringLiteral("Lead")) {
            opened = sub;
            openedAction = sub->menuAction();
        }
    }
    // Menus are drawn into the picture side by side, as the open submenu stands beside its menu.
    menu.ensurePolished();
    menu.adjustSize();
    if (openedAction) menu.setActiveAction(openedAction);
    QPoint subAt(8 + menu.width() - 4, 8);
    QSize size(menu.width() + 16, menu.height() + 16);
    if (opened) {
        opened->ensurePolished();
        opened->adjustSize();
        subAt.ry() += menu.actionGeometry(openedAction).top() - 4;
        size = size.expandedTo(QSize(subAt.x() + opened->width() + 8, subAt.y() + opened->height() + 8));
    }
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(host.palette().window().color());
    QPainter painter(&picture);
    menu.render(&painter, QPoint(8, 8));
    if (opened) opened->render(&painter, subAt);
    painter.end();
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int sidebarCommand(Args args) {
    std::string library, out;
    QString query;
    bool bySynth = false;
    bool addMenu = false;
    std::optional<QString> previewName;
    std::optional<QString> songName;
    double wait = 0;
    std::string record;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--library" && i + 1 < args.size()) library = std::string(args[++i]);
        else if (args[i] == "--preview" && i + 1 < args.size())
            previewName = QString::fromUtf8(args[i + 1].data(), qsizetype(args[i + 1].size())), ++i;
        else if (args[i] == "--open-song" && i + 1 < args.size())
            songName = QString::fromUtf8(args[i + 1].data(), qsizetype(args[i + 1].size())), ++i;
        else if (args[i] == "--wait" && i + 1 < args.size()) {
            bool ok = false;
            wait = QString::fromUtf8(args[i + 1].data(), qsizetype(args[i + 1].size())).toDouble(&ok);
            ++i;
            if (!ok || !(wait >= 0 && wait <= 60)) return 2;
        } else if (args[i] == "--record" && i + 1 < args.size()) record = std::string(args[++i]);
        else if (args[i] == "--query" && i + 1 < args.size())
            query = QString::fromUtf8(args[i + 1].data(), qsizetype(args[i + 1].size())), ++i;
        else if (args[i] == "--by-synth") bySynth = true;
        else if (args[i] == "--add-menu") addMenu = true;
        else if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else return 2;
    }
    if (library.empty()) return 2;

    vl::MemorySettings settings;
    vl::PatchStore store(library, settings, vl::PatchStore::standardAutosaveDelay);
    vl::AudioHost::Options options;
    auto output = std::make_unique<vl::NullAudioOutput>(48000);
    if (!record.empty()) {
        try {
            output->recordTo(record);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "ui-probe: %s\n", error.what());
            return 1;
        }
    }
    options.output = std::move(output);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, vl::SynthModel::soundToOpen(&store), nullptr);
    // Without a clip store the transport keeps nothing on disk.
    vl::Transport transport(model, nullptr);
    vl::SidebarModel sidebar(store, model, &transport, settings);
    sidebar.setBySynth(bySynth);
    sidebar.setQuery(query);
    if (previewName) return pressPreview(sidebar, model, host, *previewName, wait);
    if (songName) return openBuiltInSong(sidebar, transport, *songName, wait, out);
    if (addMenu) return showAddMenu(sidebar.addTrackMenu(), out);

    for (const vl::SidebarSection& section : sidebar.sections()) {
        if (section.kind == vl::SidebarSection::Kind::groupPicker) {
            std::printf("[%s: %s]\n", qPrintable(section.header), bySynth ? "By synth" : "By kind");
            continue;
        }
        std::printf("%s%s%s\n", qPrintable(section.header), section.help.isEmpty() ? "" : " — ",
                    qPrintable(section.help));
        if (!section.note.isEmpty()) std::printf("  %s\n", qPrintable(section.note));
        for (const vl::SidebarTrackRow& row : section.tracks)
            std::printf("  %s · %s\n", qPrintable(row.name), qPrintable(row.patchName));
        for (const vl::SidebarSongRow& row : section.songs)
            std::printf("  %s (%s)\n", qPrintable(row.name), qPrintable(row.value));
        for (const vl::SidebarSoundRow& row : section.sounds) {
            const auto kind = row.kind.rawValue();
            std::printf("  %s%s%s (%.*s)%s%s\n", qPrintable(row.name), row.subtitle.isEmpty() ? "" : " · ",
                        qPrintable(row.subtitle), int(kind.size()), kind.data(), row.isOpen ? " open" : "",
                        row.isNew ? " new" : "");
        }
    }
    if (!out.empty()) {
        vl::SidebarView view(sidebar);
        if (!vl::harness::show(view, {260, 900})) {
            std::fprintf(stderr, "ui-probe: the sidebar's window did not come up\n");
            return 1;
        }
        const QString path = QString::fromStdString(out);
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!vl::harness::render(view).save(path, "PNG")) {
            std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}

} // namespace uiprobe
