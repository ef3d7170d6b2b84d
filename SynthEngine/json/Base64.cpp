/*
 * Converts between byte vectors and Base64 text through Qt's QByteArray, which does both the
 * encoding and the strict decoding.
 */
#include "SynthEngine/json/Base64.h"

#include <QByteArray>

namespace vl {

std::string base64Text(const Bytes& bytes) {
    // fromRawData wraps the vector without copying it, and the vector stays alive for the whole
    // call.
    const QByteArray raw =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    const QByteArray text = raw.toBase64();
    return std::string(text.constData(), std::size_t(text.size()));
}

std::optional<Bytes> base64Bytes(std::string_view text) {
    const auto result = QByteArray::fromBase64Encoding(QByteArray(text.data(), qsizetype(text.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    // A decoding error gives none, never partial bytes.
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) return std::nullopt;
    const auto* first = reinterpret_cast<const std::uint8_t*>(result.decoded.constData());
    return Bytes(first, first + result.decoded.size());
}

} // namespace vl
