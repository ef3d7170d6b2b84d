#include "app/model/ShareLink.h"

#include "platform/foundation/TextUtilities.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

constexpr char urlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of each Base64 digit, in both alphabets ("+" and "-" are 62, "/" and "_" 63); -1 for
// every other byte, padding included.
constexpr std::array<std::int8_t, 256> digitValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i) values[std::uint8_t(urlAlphabet[i])] = std::int8_t(i);
    values['+'] = 62;
    values['/'] = 63;
    return values;
}();

// URL-safe Base64 of the bytes, without padding.
std::string urlBase64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() * 4 + 2) / 3);
    const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | std::uint32_t(in[i + 1]) << 8 | in[i + 2];
        const char digits[4] = {urlAlphabet[v >> 18], urlAlphabet[(v >> 12) & 63], urlAlphabet[(v >> 6) & 63],
                                urlAlphabet[v & 63]};
        out.append(digits, 4);
    }
    if (const std::size_t left = bytes.size() - i; left > 0) {
        const std::uint32_t v = std::uint32_t(in[i]) << 16 | (left == 2 ? std::uint32_t(in[i + 1]) << 8 : 0);
        out += urlAlphabet[v >> 18];
        out += urlAlphabet[(v >> 12) & 63];
        if (left == 2) out += urlAlphabet[(v >> 6) & 63];
    }
    return out;
}

// Strict Base64 digits (either alphabet, no padding) read a piece at a time, so that a link is
// decoded only as far as its stream is inflated.
class Base64Reader {
public:
    // `digits` holds no padding; its length is never one over a multiple of four.
    explicit Base64Reader(std::string_view digits) : digits_(digits) {}

    bool done() const { return next_ == digits_.size(); }

    // Decodes up to `maxDigits` more digits (a multiple of four) into `out`; the byte count, or none
    // on a character outside the alphabet.
    std::optional<std::size_t> read(std::uint8_t* out, std::size_t maxDigits) {
        const std::string_view piece = digits_.substr(next_, maxDigits);
        next_ += piece.size();
        const auto* in = reinterpret_cast<const std::uint8_t*>(piece.data());
        std::size_t written = 0, i = 0;
        for (; i + 4 <= piece.size(); i += 4) {
            const int a = digitValues[in[i]], b = digitValues[in[i + 1]], c = digitValues[in[i + 2]],
                      d = digitValues[in[i + 3]];
            if ((a | b | c | d) < 0) return std::nullopt;
            const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6 | std::uint32_t(d);
            out[written++] = std::uint8_t(v >> 16);
            out[written++] = std::uint8_t(v >> 8);
            out[written++] = std::uint8_t(v);
        }
        if (const std::size_t left = piece.size() - i; left > 0) { // 2 or 3 digits end the text
            const int a = digitValues[in[i]], b = digitValues[in[i + 1]], c = left == 3 ? digitValues[in[i + 2]] : 0;
            if ((a | b | c) < 0) return std::nullopt;
            const std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
            out[written++] = std::uint8_t(v >> 16);
            if (left == 3) out[written++] = std::uint8_t(v >> 8);
        }
        return written;
    }

private:
    std::string_view digits_;
    std::size_t next_ = 0;
};

// The digits of a payload once the padding its length calls for is accounted for: at most two "="
// at the very end, exactly as many as complete the last group of four. None for any other length.
std::optional<std::string_view> unpaddedDigits(std::string_view payload) {
    std::string_view digits = payload;
    while (!digits.empty() && digits.back() == '=') digits.remove_suffix(1);
    const std::size_t padded = (payload.size() + 3) / 4 * 4;
    if (digits.size() % 4 == 1 || padded - digits.size() != (4 - digits.size() % 4) % 4) return std::nullopt;
    return digits;
}

// The complete raw DEFLATE stream in the Base64 digits, with nothing after it, inflated as the
// digits are decoded; none on bad Base64, any inflate error, a truncated stream, trailing bytes,
// or as soon as the text passes the cap, however much of the link is still unread.
std::optional<std::string> inflated(std::string_view digits) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
    Base64Reader reader(digits);
    constexpr std::size_t pieceDigits = 16 * 1024;
    std::array<std::uint8_t, pieceDigits / 4 * 3> input;
    // Room for four times the compressed bytes (up to the cap) is reserved at once and touched only
    // as the text grows: a link that would inflate past the cap is refused after one allocation and
    // no copy, and a short one does not hold megabytes.
    std::string out;
    out.reserve(std::min(maxSharedTextBytes + 1, std::max<std::size_t>(64 * 1024, digits.size() * 3)));
    bool complete = false;
    for (;;) {
        if (stream.avail_in == 0 && !reader.done()) {
            const std::optional<std::size_t> count = reader.read(input.data(), pieceDigits);
            if (!count) break;
            stream.next_in = input.data();
            stream.avail_in = uInt(*count);
        }
        if (stream.total_out == out.size()) {
            if (out.size() > maxSharedTextBytes) break;
            // Room for one byte past the cap tells a text at the cap from a longer one.
            out.resize(std::min(maxSharedTextBytes + 1, std::max<std::size_t>(64 * 1024, out.size() * 2)));
        }
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + stream.total_out);
        stream.avail_out = uInt(out.size() - stream.total_out);
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (stream.total_out > maxSharedTextBytes) break;
        if (result == Z_STREAM_END) {
            complete = stream.avail_in == 0 && reader.done();
            break;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && reader.done()) break; // cut short
        if (result != Z_OK && result != Z_BUF_ERROR) break;
    }
    inflateEnd(&stream);
    if (!complete) return std::nullopt;
    out.resize(stream.total_out);
    out.shrink_to_fit();
    return out;
}

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or code points past
// U+10FFFF.
bool isValidUtf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const std::uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint8_t low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            else if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            else if (lead == 0xF4) high = 0x8F;
        } else return false;
        if (size - i < length || bytes[i + 1] < low || bytes[i + 1] > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

} // namespace

std::optional<std::string> shareLink(std::string_view text) {
    const std::optional<std::string> compressed = deflated(text);
    if (!compressed) return std::nullopt;
    return std::string(shareSite) + "/app/#p=" + urlBase64(*compressed);
}

std::optional<std::string> sharedText(std::string_view input) {
    const std::string_view text = trimAsciiWhiteSpace(input);
    std::string_view payload;
    if (const std::size_t key = text.find("#p="); key != std::string_view::npos) payload = text.substr(key + 3);
    else if (text.starts_with("p=")) payload = text.substr(2);
    else if (text.find('=') != std::string_view::npos && text.find('(') != std::string_view::npos) {
        return isValidUtf8(text) ? std::optional(std::string(text)) : std::nullopt;
    }
    else return std::nullopt;

    const std::size_t end = std::find_if(payload.begin(), payload.end(),
                                         [](char c) { return isAsciiWhiteSpace(c) || c == '&'; }) -
                            payload.begin();
    const std::optional<std::string_view> digits = unpaddedDigits(payload.substr(0, end));
    if (!digits) return std::nullopt;
    std::optional<std::string> decoded = inflated(*digits);
    if (!decoded || !isValidUtf8(*decoded)) return std::nullopt;
    return decoded;
}

} // namespace vl
