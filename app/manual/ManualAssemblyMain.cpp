// vellora-manual-assemble: makes the shipped manual at build time.
//
//   vellora-manual-assemble OUT.md ROOT [TEXT.md ...]
//
// writes OUT.md (the text files in the order given, then the module reference made from the engine's
// catalogue) and OUT.md.sources (where each line came from, the files named relative to ROOT). Fails
// (exit status 1) when a file cannot be read or written or is not UTF-8, or the catalogue does not
// decode.
#include "app/manual/ManualAssembly.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <cstdio>

namespace {

bool writeFile(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(text.data(), qint64(text.size()));
    return file.commit();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vellora-manual-assemble OUT.md ROOT [TEXT.md ...]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QDir root(QString::fromLocal8Bit(argv[2]));
    std::vector<vl::ManualTextFile> files;
    for (int i = 3; i < argc; ++i) {
        QFile file(QString::fromLocal8Bit(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "vellora-manual-assemble: cannot read %s\n", argv[i]);
            return 1;
        }
        const QByteArray bytes = file.readAll();
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(bytes);
        if (decoder.hasError()) {
            std::fprintf(stderr, "vellora-manual-assemble: %s is not UTF-8 text\n", argv[i]);
            return 1;
        }
        files.push_back({root.relativeFilePath(file.fileName()).toStdString(), bytes.toStdString()});
    }
    const vl::ModuleCatalog& catalogue = vl::ModuleCatalog::shared();
    if (catalogue.modules.empty()) {
        std::fprintf(stderr, "vellora-manual-assemble: the module catalogue does not decode\n");
        return 1;
    }
    vl::ManualSourceMap map;
    const std::string manual = vl::assembleManual(files, catalogue, map);
    QDir().mkpath(QFileInfo(out).absolutePath());
    if (!writeFile(out, manual) || !writeFile(QString::fromStdString(vl::ManualSourceMap::pathFor(out.toStdString())), map.text())) {
        std::fprintf(stderr, "vellora-manual-assemble: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("manual: %zu text files, %zu module types, %zu bytes\n", files.size(), catalogue.modules.size(),
                manual.size());
    return 0;
}
