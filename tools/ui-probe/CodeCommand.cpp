// ui-probe code FILE [--type TEXT] [--wait S]: a sound file in the code pane's model (an audio host on
// the null output, no library, a clock that moves only as told). --type replaces the text as the user
// typing would ("\n" in TEXT is a line break; @PATH reads it from a file), --wait moves the clock on by
// S seconds (0.6 unless given). Prints the text shown, the problem banner or "problem: none", and the
// undo step an apply left.
#include "Commands.h"
#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/codepane/CodePaneModel.h"
#include "app/model/CodeEditorState.h"
#include "app/model/SynthModel.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UndoManager.h"

#include <QFile>
#include <charconv>
#include <cstdio>
#include <string>

namespace uiprobe {

namespace {

std::optional<QByteArray> readFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

} // namespace

int codeCommand(Args args) {
    std::string file;
    std::optional<QString> typed;
    double wait = 0.6;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--type" && i + 1 < args.size()) {
            const std::string_view text = args[++i];
            if (text.starts_with('@')) {
                const auto bytes = readFile(std::string(text.substr(1)));
                if (!bytes) {
                    std::fprintf(stderr, "ui-probe: cannot read %.*s\n", int(text.size() - 1), text.data() + 1);
                    return 1;
                }
                typed = QString::fromUtf8(*bytes);
            } else {
                typed = QString::fromUtf8(text.data(), qsizetype(text.size())).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            }
        } else if (args[i] == "--wait" && i + 1 < args.size()) {
            const std::string_view text = args[++i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), wait);
            if (error != std::errc() || end != text.data() + text.size() || !(wait >= 0 && wait <= 60)) return 2;
        } else if (file.empty() && !args[i].starts_with("-")) {
            file = std::string(args[i]);
        } else {
            return 2;
        }
    }
    if (file.empty()) return 2;
    const auto bytes = readFile(file);
    if (!bytes) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", file.c_str());
        return 1;
    }
    vl::Patch patch;
    try {
        patch = vl::Patch::decode(bytes->toStdString());
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), error.what());
        return 1;
    }

    vl::ManualClock clock;
    vl::Clock::Scope useManualClock(clock);
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    vl::AudioHost host(std::move(options));
    vl::SynthModel model(host, vl::Patch::defaultPatch(), nullptr, clock);
    try {
        model.open(std::move(patch));
    } catch (const std::exception& refusal) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), refusal.what());
        return 1;
    }
    vl::CodePaneModel pane(model, clock);
    pane.appear();
    if (typed) {
        pane.setEditing(true);
        model.code().setDraft(*typed);
    }
    clock.advance(std::chrono::duration_cast<vl::Clock::Duration>(std::chrono::duration<double>(wait)));

    std::printf("%s", qPrintable(model.code().draft()));
    if (!model.code().draft().endsWith(u'\n')) std::printf("\n");
    if (pane.problem())
        std::printf("problem: %s\n  %s\n", qPrintable(pane.problemText()), qPrintable(vl::CodePaneModel::keepsLastVersion));
    else
        std::printf("problem: none\n");
    std::printf("undo: %s\n", model.undoManager().canUndo() ? qPrintable(model.undoManager().undoActionName()) : "none");
    return 0;
}

} // namespace uiprobe
