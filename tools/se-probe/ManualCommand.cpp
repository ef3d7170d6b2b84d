// se-probe manual: the manual as the application reads it: its sections, search, chapter lookup,
// links, a link performed on a sound, and the lint of the shipped text.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "FileBytes.h"
#include "app/audio/AudioHost.h"
#include "app/audio/PcmBuffer.h"
#include "app/clips/Song.h"
#include "app/library/FactoryPatches.h"
#include "app/manual/BuiltInTutorials.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualLint.h"
#include "app/manual/ManualPictureList.h"
#include "app/model/SynthModel.h"
#include "app/songs/DemoSongs.h"
#include "platform/audio/NullAudioOutput.h"
#include "platform/foundation/Resources.h"

namespace probe {

namespace {

// The 16 MiB cap (16 << 20 bytes) on every text that lint reads: the manual, its source map and
// pictures.txt.
constexpr std::size_t maxManualBytes = std::size_t(16) << 20;

// One predicate for which tutorial ids exist. It is passed to Manual::load, ManualLink::parse,
// manualLinks and the lint world, so all of them judge tutorial links alike.
bool builtInTutorial(std::string_view id) {
    return vl::isBuiltInTutorial(id);
}

// Empty when no resource folder was found; readManual and lint both treat an empty path as
// unreadable.
std::string shippedManualPath() {
    return vl::resourcePath(QStringLiteral("manual/manual.md")).toStdString();
}

// The manual of FILE, or of the shipped manual without one; none (said on standard error) when it
// cannot be read.
std::optional<vl::Manual> readManual(const std::string& file) {
    // An empty FILE, whether no argument or no --manual option was given, selects the shipped
    // manual.
    const std::string path = file.empty() ? shippedManualPath() : file;
    if (path.empty()) {
        std::fputs("se-probe: no resource folder (share/vellora) was found\n", stderr);
        return std::nullopt;
    }
    std::optional<vl::Manual> manual = vl::Manual::load(path, builtInTutorial);
    if (!manual) std::fprintf(stderr, "se-probe: no manual: %s is missing or not UTF-8 text\n", path.c_str());
    return manual;
}

// The names listed per section by the sections command; "?" covers a value outside the listed
// cases.
std::string_view kindName(vl::Manual::Block::Kind kind) {
    using Kind = vl::Manual::Block::Kind;
    switch (kind) {
    case Kind::heading: return "heading";
    case Kind::paragraph: return "paragraph";
    case Kind::list: return "list";
    case Kind::table: return "table";
    case Kind::quote: return "quote";
    case Kind::ask: return "ask";
    case Kind::tryIt: return "tryIt";
    case Kind::listen: return "listen";
    case Kind::images: return "images";
    case Kind::rule: return "rule";
    }
    return "?";
}

// The value of an option "--NAME VALUE" among the arguments, removed from them; empty when absent.
std::string takeOption(std::vector<std::string_view>& args, std::string_view name) {
    // The bound i + 1 < size leaves a trailing "--manual" with no value in place, so the caller's
    // count check fails with status 2. Only the first occurrence is taken; for example
    // {"--manual","m.md","osc"} returns "m.md" and leaves {"osc"}.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) {
            std::string value(args[i + 1]);
            args.erase(args.begin() + std::ptrdiff_t(i), args.begin() + std::ptrdiff_t(i) + 2);
            return value;
        }
    return {};
}

int sections(const std::vector<std::string_view>& args) {
    // Unlike search, chapter and appendix, the manual file is given positionally here, not through
    // --manual.
    if (args.size() > 1) return 2;
    const std::optional<vl::Manual> manual = readManual(args.empty() ? std::string() : std::string(args[0]));
    if (!manual) return 1;
    std::printf("title\t%s\n", manual->title.c_str());
    // One line per section: id, part, title and the comma-joined kinds of its blocks in order,
    // such as "heading,paragraph,list".
    for (const vl::Manual::Section& section : manual->sections) {
        std::string kinds;
        for (const vl::Manual::Block& block : section.blocks) {
            if (!kinds.empty()) kinds += ",";
            kinds += kindName(block.kind);
        }
        std::printf("%s\t%s\t%s\t%s\n", section.id.c_str(), section.part.c_str(), section.title.c_str(), kinds.c_str());
    }
    return 0;
}

int search(std::vector<std::string_view> args) {
    const std::string file = takeOption(args, "--manual");
    if (args.size() != 1) return 2;
    const std::optional<vl::Manual> manual = readManual(file);
    if (!manual) return 1;
    // The words are split once so that each hit's score can be recomputed from them; a score with
    // no value is printed as 0.
    const std::vector<std::string> words = vl::Manual::searchWords(args[0]);
    const std::vector<vl::Manual::SearchHit> hits = manual->search(args[0]);
    // No hits still exits with status 0; only an unreadable manual returns 1.
    if (hits.empty()) std::puts("none");
    for (const vl::Manual::SearchHit& hit : hits)
        std::printf("%d\t%s\t%s\n", vl::Manual::score(*hit.section, words).value_or(0), hit.section->id.c_str(),
                    hit.snippet.c_str());
    return 0;
}

void printSection(const vl::Manual::Section* section) {
    if (section == nullptr) std::puts("none");
    else std::printf("%s\t%s\n", section->id.c_str(), section->title.c_str());
}

int chapter(std::vector<std::string_view> args) {
    const std::string file = takeOption(args, "--manual");
    if (args.size() != 1) return 2;
    const std::optional<vl::Manual> manual = readManual(file);
    if (!manual) return 1;
    // Prints "none" when the manual has no section for the given chapter text.
    printSection(manual->chapterSection(args[0]));
    return 0;
}

int appendix(std::vector<std::string_view> args) {
    const std::string file = takeOption(args, "--manual");
    if (!args.empty()) return 2;
    const std::optional<vl::Manual> manual = readManual(file);
    if (!manual) return 1;
    printSection(manual->appendixSection());
    return 0;
}

int link(const std::vector<std::string_view>& args) {
    if (args.size() != 1) return 2;
    // Prints the parsed link's description, or "none" when the text does not parse; both cases
    // exit with status 0.
    const std::optional<vl::ManualLink> link = vl::ManualLink::parse(args[0], builtInTutorial);
    std::puts(link ? link->description().c_str() : "none");
    return 0;
}

std::string spotlightText(const std::optional<vl::Spotlight>& spotlight) {
    if (!spotlight) return "none";
    // The node name, followed by " param=…" and " port=…" only when those parts are set.
    std::string text = spotlight->node;
    if (spotlight->param) text += " param=" + *spotlight->param;
    if (spotlight->port) text += " port=" + *spotlight->port;
    return text;
}

int perform(std::vector<std::string_view> args) {
    const std::string soundFile = takeOption(args, "--sound");
    // --sound is required, and exactly one link text must remain after it is taken.
    if (args.size() != 1 || soundFile.empty()) return 2;
    std::string bytes;
    if (!readFileBytes(soundFile, vl::Patch::maxFileBytes, bytes)) {
        std::fprintf(stderr, "se-probe: cannot read %s\n", soundFile.c_str());
        return 1;
    }
    vl::Patch sound;
    // A sound that does not decode prints its error on standard output and exits with status 1,
    // before any application object is built.
    try {
        sound = vl::Patch::decode(bytes);
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    // A box's link list is what the manual performs: a focus after an open link becomes a focusIn.
    std::vector<vl::ManualLinkItem> items =
        vl::manualLinks("[link](" + std::string(args[0]) + ")", builtInTutorial);
    // The link text is wrapped as a markdown link and run through the same link-list parsing a
    // manual box uses; no items means it named nothing the manual can perform.
    if (items.empty()) {
        std::puts("no link");
        return 1;
    }

    // QCoreApplication keeps a reference to argc and uses argv, so both must outlive it; they are
    // locals of this function for that reason.
    int argc = 1;
    char program[] = "se-probe";
    char* argv[] = {program, nullptr};
    QCoreApplication application(argc, argv);
    vl::AudioHost::Options hostOptions;
    hostOptions.output = std::make_unique<vl::NullAudioOutput>(48000);
    hostOptions.arguments = QStringList();
    vl::AudioHost host(std::move(hostOptions));
    host.start();
    vl::SynthModel model(host, sound, nullptr);
    // The model's song and listen hooks are replaced so their effects show up as printed lines
    // instead of screens or playback.
    model.showSong = [] { std::puts("song screen shown"); };
    model.playSong = [](const vl::Song& song) { std::printf("song played: %s\n", song.name.c_str()); };
    std::optional<vl::PcmBuffer> phrase;
    model.onListenPhrase = [&phrase](const vl::PcmBuffer& buffer) { phrase = buffer; };

    // Only the first link item is performed, which is the focusIn when a focus follows an open
    // link.
    const bool acted = model.performManualLink(items.front().link);
    QElapsedTimer waited;
    waited.start();
    // Listen renders finish asynchronously, so events are pumped in 50 ms slices until none are
    // pending or 60 s pass. The report is printed either way, without a phrase line if no phrase
    // arrived.
    while (model.pendingListenRenders() > 0 && waited.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    std::puts(acted ? "yes" : "no");
    std::printf("spotlight: %s\n", spotlightText(model.spotlight()).c_str());
    std::printf("sound: %s\n", model.patch().name.c_str());
    if (phrase)
        std::printf("phrase: %zu channels, %zu frames at %g Hz (%.2f s)\n", phrase->channels.size(), phrase->frames(),
                    phrase->sampleRate, phrase->seconds());
    return 0;
}

int lint(const std::vector<std::string_view>& args) {
    if (args.size() > 1) return 2;
    // Lint takes the manual path positionally, falling back to the shipped one.
    const std::string path = args.empty() ? shippedManualPath() : std::string(args[0]);
    std::string text;
    if (path.empty() || !readFileBytes(path, maxManualBytes, text)) {
        std::fprintf(stderr, "se-probe: cannot read the manual %s\n", path.c_str());
        return 1;
    }
    if (!vl::Manual::load(path, builtInTutorial)) {
        std::printf("%s:1: the manual is not UTF-8 text\n", path.c_str());
        return 1;
    }
    std::optional<vl::ManualSourceMap> map;
    std::string mapText;
    // The source map beside the manual is optional; without it lintManual receives nullptr.
    if (readFileBytes(vl::ManualSourceMap::pathFor(path), maxManualBytes, mapText)) map = vl::ManualSourceMap::read(mapText);

    vl::ManualLintWorld world;
    // Sound names resolve case-insensitively: "Init" is the default patch, and any other name must
    // match a factory sound's name.
    world.sound = [](std::string_view name) -> std::optional<vl::Patch> {
        const QString wanted = QString::fromUtf8(name.data(), qsizetype(name.size()));
        if (wanted.compare(QStringLiteral("Init"), Qt::CaseInsensitive) == 0) return vl::Patch::defaultPatch();
        for (const vl::Patch& patch : vl::factoryPatches())
            if (QString::fromStdString(patch.name).compare(wanted, Qt::CaseInsensitive) == 0) return patch;
        return std::nullopt;
    };
    // A song name counts as known only when it matches a demo song's name, ignoring case.
    world.song = [](std::string_view name) {
        const QString wanted = QString::fromUtf8(name.data(), qsizetype(name.size()));
        for (const vl::Song& song : vl::demoSongs())
            if (QString::fromStdString(song.name).compare(wanted, Qt::CaseInsensitive) == 0) return true;
        return false;
    };
    world.tutorial = builtInTutorial;
    world.catalogue = &vl::ModuleCatalog::shared();
    // Pictures are looked up relative to the manual's own folder.
    world.pictureFolder = QFileInfo(QString::fromStdString(path)).absolutePath().toStdString();
    // The list of the pictures the build draws, beside the manual: every picture line must name one.
    std::string listText;
    // pictures.txt is optional. When it is absent, listedPictures stays unset; when it has faults,
    // they are printed and lint stops with status 1 before the manual is checked.
    if (readFileBytes(world.pictureFolder + "/pictures.txt", maxManualBytes, listText)) {
        const vl::ManualPictureList list = vl::ManualPictureList::parse(listText);
        for (const std::string& fault : list.faults) std::printf("pictures.txt: %s\n", fault.c_str());
        if (!list.faults.empty()) return 1;
        world.listedPictures.emplace();
        for (const vl::ManualPictureEntry& entry : list.entries) world.listedPictures->push_back(entry.path);
    }

    const std::vector<vl::ManualLintFault> faults = vl::lintManual(text, path, map ? &*map : nullptr, world);
    for (const vl::ManualLintFault& fault : faults) std::printf("%s\n", fault.text().c_str());
    // Each fault is printed, then their count, for example "3 faults", and the exit status is 1.
    if (!faults.empty()) {
        std::printf("%zu faults\n", faults.size());
        return 1;
    }
    // The manual is loaded again only to report how many sections it has.
    const std::optional<vl::Manual> manual = vl::Manual::load(path, builtInTutorial);
    std::printf("ok: %zu sections\n", manual->sections.size());
    return 0;
}

} // namespace

int manualCommand(Args args) {
    // Status 2 marks a call the subcommands do not accept, such as a missing or unknown subcommand
    // or wrong arguments; status 1 marks a read or perform failure.
    if (args.empty()) return 2;
    std::vector<std::string_view> rest(args.begin() + 1, args.end());
    const std::string_view sub = args[0];
    if (sub == "sections") return sections(rest);
    if (sub == "search") return search(rest);
    if (sub == "chapter") return chapter(rest);
    if (sub == "appendix") return appendix(rest);
    if (sub == "link") return link(rest);
    if (sub == "perform") return perform(rest);
    if (sub == "lint") return lint(rest);
    return 2;
}

} // namespace probe
