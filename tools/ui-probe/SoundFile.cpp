/*
 * Reads the whole file and decodes it as a patch; an unreadable file or a decode failure prints a
 * line on standard error and returns none.
 */
#include "SoundFile.h"

#include "SynthEngine/patch/PatchError.h"

#include <QFile>
#include <cstdio>

namespace uiprobe {

std::optional<vl::Patch> readSound(const std::string& file) {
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

} // namespace uiprobe
