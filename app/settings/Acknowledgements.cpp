/*
 * Builds the credit list once, on the first call to all(), reading each licence text from the
 * compiled-in resources; later calls return the same vector. The resources are registered inside
 * that first build, before any licenceText() read, so the ":/licences/" paths resolve.
 * sourceLabel() turns a credit's address into the short link text the settings window shows.
 */
#include "app/settings/Acknowledgements.h"

#include <QFile>

// Resources of a static library are registered by hand, outside any namespace.
static void registerLicences() { Q_INIT_RESOURCE(licences); }

namespace vl::Acknowledgements {
namespace {

QString licenceText(const QString& file) {
    QFile text(":/licences/" + file);
    // The texts are compiled in; a missing one is a broken build, shown as such rather than hidden.
    if (!text.open(QIODevice::ReadOnly)) return "The licence text " + file + " is missing from this build.";
    return QString::fromUtf8(text.readAll());
}

Credit credit(std::string id, std::string name, std::string note, const char* source, std::string licenceName,
              const QString& file) {
    // StrictMode parsing makes a malformed address yield an invalid QUrl rather than a silently
    // repaired one.
    return {std::move(id), std::move(name), std::move(note), QUrl(QString::fromUtf8(source), QUrl::StrictMode),
            std::move(licenceName), licenceText(file)};
}

} // namespace

const std::vector<Credit>& all() {
    // A function-local static is initialised exactly once even when several threads call at the
    // same time, which is what lets readers on any thread use the list afterwards.
    static const std::vector<Credit> credits = [] {
        registerLicences();
        return std::vector<Credit>{
            credit("qt", "Qt", "The windows, views, menus, settings and the event loop of the whole application.",
                   "https://code.qt.io/cgit/qt/qtbase.git", "GNU LGPL 3.0", "lgpl-3.txt"),
            credit("rtaudio", "RtAudio", "Plays the sound on ALSA, PulseAudio or JACK.",
                   "https://github.com/thestk/rtaudio", "RtAudio licence (MIT style)", "rtaudio.txt"),
            credit("rtmidi", "RtMidi", "Reads notes and controllers from MIDI keyboards.",
                   "https://github.com/thestk/rtmidi", "RtMidi licence (MIT style)", "rtmidi.txt"),
            credit("lilv", "Lilv", "Finds and loads the LV2 instruments and effects a sound can host.",
                   "https://gitlab.com/lv2/lilv", "ISC licence", "lilv.txt"),
            credit("nlohmann-json", "JSON for Modern C++",
                   "Reads and writes sounds, songs, clips and visuals as JSON. Made by Niels Lohmann.",
                   "https://github.com/nlohmann/json", "MIT licence", "nlohmann-json.txt"),
            credit("zlib", "zlib", "Compresses the sound text inside share links.", "https://github.com/madler/zlib",
                   "zlib licence", "zlib.txt"),
            credit("libsndfile", "libsndfile", "Reads and writes the WAV files of samples and renders.",
                   "https://github.com/libsndfile/libsndfile", "GNU LGPL 2.1", "lgpl-2.1.txt"),
            credit("libsamplerate", "libsamplerate", "Converts samples to the rate the sound card runs at.",
                   "https://github.com/libsndfile/libsamplerate", "BSD 2-Clause licence", "libsamplerate.txt"),
            credit("libheif", "libheif", "Reads the HEIF pictures of module faces.",
                   "https://github.com/strukturag/libheif", "GNU LGPL 3.0", "lgpl-3.txt"),
            credit("roboto", "Roboto", "The typeface every view is drawn in. Made by Google.",
                   "https://github.com/googlefonts/roboto", "Apache License 2.0", "apache-2.0.txt"),
        };
    }();
    return credits;
}

QString sourceLabel(const QUrl& source) {
    if (source.host().isEmpty()) return "Source";
    return "Source: " + source.host(QUrl::FullyEncoded) + source.path(QUrl::FullyEncoded);
}

} // namespace vl::Acknowledgements
