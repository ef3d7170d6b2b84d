/*
 * Parses the arguments shared by the plug-in screen commands, opens the sound in a model over an
 * audio host on the null output and waits until none of its plug-ins is still loading, then shows,
 * pictures and lists a screen. A command calls readPluginScreenArgs, then
 * PluginScreenSession::open, builds its widget over session.model() and session.node(), and ends
 * with finishPluginScreen. The session owns the host and the model for as long as the screen
 * lives.
 */
#include "PluginScreenProbe.h"

#include "SynthEngine/patch/PatchError.h"
#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/pluginhost/PluginHost.h"
#include "app/ui/Accessibility.h"
#include "app/ui/UiHarness.h"
#include "platform/audio/NullAudioOutput.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <cstdio>
#include <charconv>

namespace uiprobe {

// An option that wants a value but is the last word falls to the later branches and, starting with
// "-", makes the whole reading none; only the first bare word is the sound, and a second one is
// also refused.
std::optional<PluginScreenArgs> readPluginScreenArgs(Args args) {
    PluginScreenArgs read;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) read.out = std::string(args[++i]);
        else if (args[i] == "--node" && i + 1 < args.size()) read.node = std::string(args[++i]);
        else if (args[i] == "--request" && i + 1 < args.size()) {
            read.request = std::string(args[++i]);
            // The request is checked as soon as it is read, so an unknown value refuses the whole
            // command line.
            if (read.request != "add" && read.request != "addEffect" && read.request != "choose") return std::nullopt;
        } else if (args[i] == "--scale" && i + 1 < args.size()) {
            const std::string_view text = args[++i];
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), read.scale);
            // from_chars must use up the whole text, so "2x" is refused; the negated range test
            // also refuses a "nan" that from_chars reads.
            if (error != std::errc() || end != text.data() + text.size() || !(read.scale >= 1 && read.scale <= 4))
                return std::nullopt;
        } else if (args[i] == "--a11y") read.accessibility = true;
        else if (read.sound.empty() && !args[i].starts_with("-")) read.sound = std::string(args[i]);
        else return std::nullopt;
    }
    // Only the sound and -o are required; --node and --request keep their defaults.
    if (read.sound.empty() || read.out.empty()) return std::nullopt;
    return read;
}

PluginScreenSession::PluginScreenSession() = default;

// The model is made over *host_, so it is released before the host.
PluginScreenSession::~PluginScreenSession() {
    model_.reset();
    host_.reset();
}

bool PluginScreenSession::open(const PluginScreenArgs& args) {
    QFile input(QString::fromStdString(args.sound));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", args.sound.c_str());
        return false;
    }
    vl::Patch patch;
    try {
        patch = vl::Patch::decode(input.readAll().toStdString());
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", args.sound.c_str(), error.what());
        return false;
    }
    vl::installAccessibility();
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    host_ = std::make_unique<vl::AudioHost>(std::move(options));
    // The model starts on the default sound and then opens the decoded one; open can refuse it
    // with any std::exception, caught below.
    model_ = std::make_unique<vl::SynthModel>(*host_, vl::Patch::defaultPatch(), nullptr);
    try {
        model_->open(patch);
    } catch (const std::exception& refusal) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", args.sound.c_str(), refusal.what());
        return false;
    }
    // Without --node the first hosted module in the patch's node order is taken; with none, node_
    // stays empty and open still returns true, leaving the command to find no module.
    if (args.node) {
        node_ = *args.node;
    } else {
        for (const vl::Patch::Node& node : model_->patch().nodes)
            if (vl::HostedInstrument::isHostedType(node.type)) {
                node_ = node.id;
                break;
            }
    }
    // The plug-ins load in the background and report on this thread.
    const QDeadlineTimer deadline(15000);
    // An empty status list counts as settled.
    const auto settled = [&] {
        for (const auto& [key, status] : host_->plugins()->statuses())
            if (status == vl::PluginHost::Status::loading()) return false;
        return true;
    };
    // The deadline is checked before each pass: events run for up to 20 ms, then a 5 ms sleep, so
    // a plug-in still loading after 15 s fails the open.
    while (!settled()) {
        if (deadline.hasExpired()) {
            std::fprintf(stderr, "ui-probe: the sound's plug-ins did not load within 15 s\n");
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

namespace {

// Every identifier and text inside the widget, in reading order.
void listScreen(QWidget* widget) {
    // Children are taken in their parent's order; an invisible widget is skipped with its whole
    // subtree, since the recursion below is never reached.
    for (QObject* child : widget->children()) {
        auto* view = qobject_cast<QWidget*>(child);
        if (view == nullptr || !view->isVisible()) continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(view)) text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(view)) text = button->text();
        else if (auto* field = qobject_cast<QLineEdit*>(view)) text = field->text().isEmpty() ? field->placeholderText() : field->text();
        // Qt's own "qt_" names count as no identifier.
        const QString id = view->objectName().startsWith("qt_") ? QString() : view->objectName();
        // The accessible name stands in for the text only on a view with an identifier and no
        // shown text.
        if (text.isEmpty() && !view->accessibleName().isEmpty() && !id.isEmpty()) text = view->accessibleName();
        // Only the identifier-and-text form marks a disabled view with " (off)".
        if (!id.isEmpty() && !text.isEmpty()) std::printf("%s \"%s\"%s\n", qPrintable(id), qPrintable(text), view->isEnabled() ? "" : " (off)");
        else if (!id.isEmpty()) std::printf("%s\n", qPrintable(id));
        else if (!text.isEmpty()) std::printf("\"%s\"\n", qPrintable(text));
        listScreen(view);
    }
}

} // namespace

int finishPluginScreen(QWidget& screen, QSize size, const PluginScreenArgs& args, const std::function<std::string()>& summary) {
    if (!vl::harness::show(screen, size)) {
        std::fprintf(stderr, "ui-probe: the screen's window did not come up\n");
        return 1;
    }
    // Pending events are handled so that the shown screen's layout and updates land before it is
    // rendered.
    QCoreApplication::processEvents();
    const QImage picture = vl::harness::render(screen, args.scale);
    const QString path = QString::fromStdString(args.out);
    // The folder is made first; a failure there shows up as the failed save below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "PNG")) {
        std::fprintf(stderr, "ui-probe: cannot write %s\n", args.out.c_str());
        return 1;
    }
    // The summary runs only once the picture is saved, over the screen as pictured.
    std::printf("%s\n", summary().c_str());
    if (args.accessibility) {
        std::printf("%s\n", qPrintable(screen.objectName()));
        listScreen(&screen);
    }
    return 0;
}

} // namespace uiprobe
