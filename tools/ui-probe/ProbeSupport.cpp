/*
 * Shared helpers of the probe's commands: reading a "WxH" size, finding a sound in a file or among
 * the built-in sounds, opening it in a model over an audio host on the null output, and saving a
 * PNG. Each failure is printed to standard error and returned as false, none or null.
 */
#include "ProbeSupport.h"

#include "SynthEngine/patch/PatchError.h"
#include "app/library/FactoryPatches.h"
#include "platform/audio/NullAudioOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

namespace uiprobe {

// Splits at the first 'x': "440x900" gives 440 and 900, each within minimum and maximum; "12x34x5"
// fails because "34x5" is not a whole number, and so do "440X900" and a leading blank.
bool parseSize(std::string_view text, int& width, int& height, int minimum, int maximum) {
    const std::size_t x = text.find('x');
    return x != std::string_view::npos && parseNumber(text.substr(0, x), width) &&
           parseNumber(text.substr(x + 1), height) && width >= minimum && height >= minimum && width <= maximum &&
           height <= maximum;
}

// Built-in sounds are looked up only when no file exists at that path: an exact id or a
// case-insensitive name, the first match in factoryPatches order. With no match the file open
// below fails and "cannot read" is printed.
std::optional<vl::Patch> readSound(const std::string& file) {
    // Not a file: a built-in sound by name or id ("Init": the default sound).
    if (!QFileInfo::exists(QString::fromStdString(file))) {
        const QString wanted = QString::fromStdString(file);
        if (wanted.compare(QStringLiteral("Init"), Qt::CaseInsensitive) == 0) return vl::Patch::defaultPatch();
        for (const vl::Patch& patch : vl::factoryPatches())
            if (patch.id == file || QString::fromStdString(patch.name).compare(wanted, Qt::CaseInsensitive) == 0)
                return patch;
    }
    QFile input(QString::fromStdString(file));
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ui-probe: cannot read %s\n", file.c_str());
        return std::nullopt;
    }
    try {
        return vl::Patch::decode(input.readAll().toStdString());
    } catch (const vl::PatchError& error) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), error.what());
        return std::nullopt;
    }
}

// The host is made before the model that is built over it; members go in reverse order, so the
// model is released first, and on a refusal both are freed with the returned null.
std::unique_ptr<ProbeModel> ProbeModel::open(vl::Patch sound, const std::string& file) {
    auto made = std::make_unique<ProbeModel>();
    vl::AudioHost::Options options;
    options.output = std::make_unique<vl::NullAudioOutput>(48000);
    options.arguments = QStringList();
    made->host = std::make_unique<vl::AudioHost>(std::move(options));
    made->model = std::make_unique<vl::SynthModel>(*made->host, vl::Patch::defaultPatch(), nullptr);
    try {
        made->model->open(std::move(sound));
    } catch (const std::exception& refusal) {
        std::fprintf(stderr, "ui-probe: %s: %s\n", file.c_str(), refusal.what());
        return nullptr;
    }
    return made;
}

bool savePicture(const QImage& picture, const std::string& out) {
    const QString path = QString::fromStdString(out);
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (picture.save(path, "PNG")) return true;
    std::fprintf(stderr, "ui-probe: cannot write %s\n", out.c_str());
    return false;
}

} // namespace uiprobe
