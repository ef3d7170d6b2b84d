// Share links: a patch text there and back through the link, every form a pasted link may take, and
// the inputs that give nothing, among them a small link that would inflate to a gigabyte.
#include "app/model/ShareLink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <zlib.h>

namespace {

using vl::shareLink;
using vl::sharedText;

const std::string soundText = "# Vellora \u00B7 Gl\u00FChen \U0001F3B9\n"
                              "osc = Sine()\n"
                              "\n"
                              "env = Envelope(decay: 250 ms)\n"
                              "osc -> out\n";

std::string payloadOf(const std::string& link) { return link.substr(link.find("#p=") + 3); }

// The URL-safe unpadded Base64 of bytes, as a link carries them.
std::string urlBase64(const std::string& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        for (int shift = 18; shift >= 6; shift -= 6) out += alphabet[(v >> shift) & 63];
    }
    return out;
}

// Raw DEFLATE of `count` zero bytes, made in pieces so the test never holds them.
std::string deflatedZeros(std::size_t count) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_RLE), Z_OK);
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (std::size_t left = count; left > 0 || stream.avail_in > 0;) {
        const std::size_t piece = std::min(left, zeros.size());
        left -= piece;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = uInt(piece);
        int result;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            result = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0 || (left == 0 && result != Z_STREAM_END));
        if (left == 0) break;
    }
    deflateEnd(&stream);
    return out;
}

TEST(ShareLink, EveryTextComesBackExactly) {
    for (const std::string& text : std::vector<std::string>{soundText, "", "\n\n", "a = B()", std::string(100'000, 'x')}) {
        const std::optional<std::string> link = shareLink(text);
        ASSERT_TRUE(link);
        EXPECT_TRUE(link->starts_with("https://vellora.app/app/#p=")) << *link;
        EXPECT_EQ(payloadOf(*link).find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << *link;
        EXPECT_EQ(sharedText(*link), std::optional<std::string>(text)) << *link;
    }
    // The empty text is the empty DEFLATE stream: one final stored or fixed block.
    EXPECT_EQ(payloadOf(*shareLink("")), "AwA");
}

TEST(ShareLink, APastedLinkDecodesInEveryFormItMayTake) {
    const std::string link = *shareLink(soundText);
    const std::string payload = payloadOf(link);
    for (const std::string& input : std::vector<std::string>{
             "  \n" + link + "\n\t ",
             link + "&utm=mail",
             link + " is my new sound",
             "p=" + payload,
             "p=" + payload + std::string((4 - payload.size() % 4) % 4, '='), // padded after all
             "http://elsewhere.example/other/path#p=" + payload,
             "elsewhere.example#p=" + payload + "&x=1",
         }) {
        EXPECT_EQ(sharedText(input), std::optional<std::string>(soundText)) << input;
    }
}

TEST(ShareLink, APatchTextPastedAsItIsComesBackTrimmed) {
    EXPECT_EQ(sharedText("\n  osc = Sine()\nosc -> out\n\n"), std::optional<std::string>("osc = Sine()\nosc -> out"));
}

TEST(ShareLink, InputsThatAreNoLinkOrTextGiveNothing) {
    const std::string link = *shareLink(soundText);
    const std::string payload = payloadOf(link);
    for (const std::string& input : std::vector<std::string>{
             "",
             "   ",
             "hello",
             "a = b",
             "p=",
             link.substr(0, link.size() - 1),
             link.substr(0, link.size() - 2),
             "p=" + payload + "*",
             "p=" + payload + std::string((4 - payload.size() % 4) % 4 + 4, '='),
             "p=" + payload + "/" + payload,
             "p=" + payload.substr(0, 10) + "=" + payload.substr(10),
             "# shared from #p=home\nosc = Sine()\n", // a text holding "#p=" is taken for a link
             "p=" + urlBase64("not deflate at all, just bytes"),
             "p=" + urlBase64(deflatedZeros(100'000).substr(0, 20)), // a stream cut short
             "p=" + urlBase64(deflatedZeros(0) + "trailing"),
         }) {
        EXPECT_EQ(sharedText(input), std::nullopt) << input;
    }
    // Bytes that are not UTF-8, in a link or pasted as a text.
    EXPECT_EQ(sharedText(*shareLink("\xFF\xFE osc")), std::nullopt);
    EXPECT_EQ(sharedText("osc\xFF = Sine()"), std::nullopt);
}

TEST(ShareLink, AStreamThatWouldInflatePastTheCapGivesNothing) {
    // The largest text that may come back, and one byte more.
    const std::string atCap = "p=" + urlBase64(deflatedZeros(vl::maxSharedTextBytes));
    const std::optional<std::string> text = sharedText(atCap);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), vl::maxSharedTextBytes);
    EXPECT_EQ(sharedText("p=" + urlBase64(deflatedZeros(vl::maxSharedTextBytes + 1))), std::nullopt);
    // A gigabyte of zeros, in a link of about a megabyte.
    const std::string bomb = "p=" + urlBase64(deflatedZeros(std::size_t(1) << 30));
    EXPECT_LT(bomb.size(), std::size_t(2) << 20);
    EXPECT_EQ(sharedText(bomb), std::nullopt);
}

} // namespace
