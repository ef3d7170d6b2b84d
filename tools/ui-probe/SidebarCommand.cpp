// ui-probe sidebar --library DIR [--query Q] [--by-synth] [-o OUT.png]: the library sidebar over a
// folder of sounds (read only: nothing is written), as the list shows it: each section's header (with
// a synth's help after a dash), its note, and its rows: the name, the subtitle of a search result, the
// kind, and "open" on the open sound. With -o, the column drawn offscreen.
#include "Commands.h"
#include "app/audio/AudioHost.h"
#include "app/library/PatchStore.h"
#include "app/model/SynthModel.h"
#include "app/sidebar/SidebarView.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/MemorySettings.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <string>

namespace uiprobe {

int sidebarCommand(Args args) {
    std::string library, out;
    QString query;
    bool bySynth = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--library" && i + 1 < args.size()) library = std::string(args[++i]);
        else if (args[i] == "--query" && i + 1 < args.size())
            query = QString::fromUtf8(args[i + 1].data(), qsizetype(args[i + 1].size())), ++i;
        else if (args[i] == "--by-synth") bySynth = true;
        else if (args[i] == "-o" && i + 1 < args.size()) out = std::string(args[++i]);
        else return 2;
    }
    if (library.empty()) return 2;

    vl::MemorySettings settings;
    vl::PatchStore store(library, settings, vl::PatchStore::standardAutosaveDelay);
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, vl::SynthModel::soundToOpen(&store), nullptr);
    vl::SidebarModel sidebar(store, model, nullptr, settings);
    sidebar.setBySynth(bySynth);
    sidebar.setQuery(query);

    for (const vl::SidebarSection& section : sidebar.sections()) {
        if (section.kind == vl::SidebarSection::Kind::groupPicker) {
            std::printf("[%s: %s]\n", qPrintable(section.header), bySynth ? "By synth" : "By kind");
            continue;
        }
        std::printf("%s%s%s\n", qPrintable(section.header), section.help.isEmpty() ? "" : " — ",
                    qPrintable(section.help));
        if (!section.note.isEmpty()) std::printf("  %s\n", qPrintable(section.note));
        for (const vl::SidebarSoundRow& row : section.sounds) {
            const auto kind = row.kind.rawValue();
            std::printf("  %s%s%s (%.*s)%s\n", qPrintable(row.name), row.subtitle.isEmpty() ? "" : " · ",
                        qPrintable(row.subtitle), int(kind.size()), kind.data(), row.isOpen ? " open" : "");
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
