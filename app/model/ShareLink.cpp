#include "app/model/ShareLink.h"

#include "SynthEngine/json/Base64.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <zlib.h>

namespace vl {
namespace {

// Raw DEFLATE (no zlib header or trailer) of the bytes; none when zlib fails.
std::optional<std::string> deflated(std::string_view bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

// The bytes of a complete raw DEFLATE stream with nothing after it, inflated in chunks; none on any
// error, a truncated stream, or once the output passes the cap.
std::optional<std::string> inflated(const Bytes& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = uInt(bytes.size());
    std::string out;
    std::array<char, 64 * 1024> chunk;
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = uInt(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END) break;
        const std::size_t produced = chunk.size() - stream.avail_out;
        if (out.size() + produced > maxSharedTextBytes) {
            result = Z_DATA_ERROR;
            break;
        }
        out.append(chunk.data(), produced);
        if (result == Z_OK && produced == 0 && stream.avail_in == 0) break; // the stream ended early
    }
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    return out;
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool isValidUtf8(const std::string& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
    return !decoder.hasError();
}

} // namespace

std::optional<std::string> shareLink(std::string_view text) {
    const std::optional<std::string> compressed = deflated(text);
    if (!compressed) return std::nullopt;
    std::string payload = base64Text(Bytes(compressed->begin(), compressed->end()));
    while (!payload.empty() && payload.back() == '=') payload.pop_back();
    for (char& c : payload) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return std::string(shareSite) + "/app/#p=" + payload;
}

std::optional<std::string> sharedText(std::string_view input) {
    const std::string_view text = trimmed(input);
    std::string_view payload;
    if (const std::size_t key = text.find("#p="); key != std::string_view::npos) payload = text.substr(key + 3);
    else if (text.starts_with("p=")) payload = text.substr(2);
    else if (text.find('=') != std::string_view::npos && text.find('(') != std::string_view::npos) {
        std::string pasted(text);
        return isValidUtf8(pasted) ? std::optional(std::move(pasted)) : std::nullopt;
    }
    else return std::nullopt;

    const std::size_t end = std::find_if(payload.begin(), payload.end(),
                                         [](char c) { return isWhiteSpace(c) || c == '&'; }) -
                            payload.begin();
    std::string base64(payload.substr(0, end));
    // The unpadded form never leaves one character over a multiple of four.
    if (base64.size() % 4 == 1) return std::nullopt;
    for (char& c : base64) {
        if (c == '-') c = '+';
        else if (c == '_') c = '/';
    }
    base64.append((4 - base64.size() % 4) % 4, '=');
    const std::optional<Bytes> bytes = base64Bytes(base64);
    if (!bytes) return std::nullopt;
    std::optional<std::string> decoded = inflated(*bytes);
    if (!decoded || !isValidUtf8(*decoded)) return std::nullopt;
    return decoded;
}

} // namespace vl
