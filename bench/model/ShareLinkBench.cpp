// Share links: encoding and decoding a 1 MB patch text against zlib's own raw deflate and inflate of
// the same bytes, and a link holding a gigabyte of zeros against inflating 4 MB, which is as far as
// the reader goes before it gives up.
#include "app/model/ShareLink.h"

#include <benchmark/benchmark.h>

#include <string>
#include <zlib.h>

namespace {

std::string megabyteOfText() {
    std::string text;
    for (int line = 0; text.size() < (1u << 20); ++line)
        text += "osc" + std::to_string(line) + " = Sine(level: 0." + std::to_string(line % 97) + ")\n";
    return text;
}

// Window bits of -15 make a raw deflate stream with no zlib header or checksum; sizing the output
// with deflateBound lets one Z_FINISH call finish the whole stream, and the string is then cut to
// total_out.
std::string rawDeflate(const std::string& bytes, int level, int strategy) {
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, -15, 8, strategy);
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The caller passes the exact decompressed size, which becomes the one output buffer that inflate
// fills.
std::string rawInflate(const std::string& bytes, std::size_t size) {
    std::string out(size, '\0');
    z_stream stream{};
    inflateInit2(&stream, -15);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    return out;
}

// The payload of a link: URL-safe Base64 of the bytes, unpadded.
std::string payload(const std::string& bytes) {
    // Each byte adds 8 bits to the accumulator and every complete 6 bits becomes one character, so
    // 3 bytes give 4 characters; only the low bits still pending are read, so bits lost off the
    // top do not matter.
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : bytes) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) out += alphabet[(bits >> (count -= 6)) & 63];
    }
    // Leftover bits are shifted up and padded with zeros: one byte leaves 2 bits and gives 2
    // characters.
    if (count > 0) out += alphabet[(bits << (6 - count)) & 63];
    return "p=" + out;
}

void BM_ShareLinkEncodeAndDecode1MB(benchmark::State& state) {
    const std::string text = megabyteOfText();
    // Each iteration both encodes and decodes, but the byte count below credits the text only
    // once.
    for (auto _ : state) benchmark::DoNotOptimize(vl::sharedText(*vl::shareLink(text)));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ShareLinkEncodeAndDecode1MB)->Unit(benchmark::kMillisecond);

void BM_ZlibDeflateAndInflate1MB(benchmark::State& state) {
    const std::string text = megabyteOfText();
    for (auto _ : state) benchmark::DoNotOptimize(rawInflate(rawDeflate(text, Z_BEST_COMPRESSION, Z_DEFAULT_STRATEGY), text.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_ZlibDeflateAndInflate1MB)->Unit(benchmark::kMillisecond);

void BM_SharedTextOfAGigabyteOfZeros(benchmark::State& state) {
    // RLE at level 9 shrinks the gigabyte to a short stream, so the link stays small.
    std::string zeros(std::size_t(1) << 30, '\0');
    const std::string link = payload(rawDeflate(zeros, 9, Z_RLE));
    // Frees the gigabyte before timing starts.
    zeros = std::string();
    for (auto _ : state) benchmark::DoNotOptimize(vl::sharedText(link));
}
BENCHMARK(BM_SharedTextOfAGigabyteOfZeros)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate4MBOfZeros(benchmark::State& state) {
    // Inflates exactly the reader's limit, which matches the work the gigabyte link costs before
    // it is refused.
    const std::string zeros(vl::maxSharedTextBytes, '\0');
    const std::string stream = rawDeflate(zeros, 9, Z_RLE);
    for (auto _ : state) benchmark::DoNotOptimize(rawInflate(stream, zeros.size()));
}
BENCHMARK(BM_ZlibInflate4MBOfZeros)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
