/*
 * Reads a JSON list of rows in one pass by recursive descent over raw bytes, keeping strings and
 * numbers as views into the text. read resets the state and hands each top-level element to the
 * visitor, then drops that row's members and resolved keys. While an object is being read its
 * members collect in open_ at its depth; when it closes they move into members_ as one contiguous
 * run, so member searches [first, first + count). Every failure goes through fail, which keeps the
 * first message with its byte offset, and text and number convert a span only when asked.
 */
#include "app/community/JsonSpans.h"

#include <array>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vl {

namespace {

// Deeper documents are refused: nothing the community sends nests more than a few levels.
constexpr int maximumDepth = 512;

// The value of one hex digit in either case, or -1 for any other byte; 'b' and 'B' both give 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool validUtf8(const unsigned char* at, const unsigned char* end) {
    while (at < end) {
        const unsigned char lead = *at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // Each lead byte sets the length and narrows the second byte's range: after 0xE0 it must
        // be 0xA0–0xBF, which excludes overlong three-byte forms; after 0xED it is at most 0x9F,
        // which excludes surrogates; after 0xF0 it is at least 0x90 and after 0xF4 at most 0x8F,
        // which keeps four-byte forms within U+10000–U+10FFFF. Leads 0x80–0xC1 and 0xF5 and above
        // are refused.
        int length = 0;
        unsigned low = 0x80, high = 0xBF; // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead == 0xE0) length = 3, low = 0xA0;
        else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
        else if (lead == 0xED) length = 3, high = 0x9F;
        else if (lead >= 0xEE && lead <= 0xEF) length = 3;
        else if (lead == 0xF0) length = 4, low = 0x90;
        else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
        else if (lead == 0xF4) length = 4, high = 0x8F;
        else return false;
        // A character cut off by the end of the string is refused before its continuation bytes
        // are read.
        if (end - at < length) return false;
        if (at[1] < low || at[1] > high) return false;
        for (int i = 2; i < length; ++i)
            if (at[i] < 0x80 || at[i] > 0xBF) return false;
        at += length;
    }
    return true;
}

// The bytes a string's scan stops at: the quote, the backslash, control characters and every byte of
// a multi-byte character.
constexpr std::array<bool, 256> stopsString = [] {
    // Built at compile time, so the byte-by-byte loop in nextStop is one table lookup per byte.
    std::array<bool, 256> stops{};
    for (int c = 0; c < 256; ++c) stops[std::size_t(c)] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return stops;
}();

// The first byte from `at` on that a string's scan stops at, or `end`.
const char* nextStop(const char* at, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    // Sixteen bytes at a time; a tail shorter than that falls through to the table loop below.
    while (end - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Signed: bytes of 0x80 and above are negative, so "below 0x20" takes them too.
        const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                             _mm_cmplt_epi8(bytes, space));
        const int mask = _mm_movemask_epi8(special);
        // The lowest set bit marks the first stopping byte in address order: a mask of 0b1000
        // gives at + 3.
        if (mask != 0) return at + __builtin_ctz(unsigned(mask));
        at += 16;
    }
#endif
    while (at < end && !stopsString[static_cast<unsigned char>(*at)]) ++at;
    return at;
}

// The code unit of a \uXXXX escape at `at` (just past the u), or -1.
int escapedUnit(const char* at, const char* end) {
    // Fewer than four bytes left is an error rather than a read past the end. For "00e9" the loop
    // gives 0x00E9, which is 233.
    if (end - at < 4) return -1;
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(at[i]);
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

} // namespace

// The visitor is held by address only for the length of this call, and members_, keys_ and
// problem_ start empty, so a reused document carries nothing over from its last read.
bool JsonSpanDocument::read(QByteArrayView text, QString* problem, const std::function<void(const JsonSpan&)>& visit) {
    begin_ = at_ = text.data();
    end_ = text.data() + text.size();
    visit_ = &visit;
    members_.clear();
    keys_.clear();
    problem_.clear();
    skipSpace();
    bool ok = false;
    // Depth 0 marks the top array, and only its elements are passed to the visitor.
    if (at_ < end_ && *at_ == '[') {
        JsonSpan top;
        ok = value(top, 0);
    } else {
        // Any other document is read to tell bad JSON from JSON that is not a list.
        JsonSpan top;
        // Reading at depth 1 keeps the visitor from being called for arrays inside a document that
        // is not a list; when that read succeeds, the only problem left to report is the wrong
        // kind.
        if (value(top, 1)) {
            skipSpace();
            if (at_ != end_) fail("garbage at the end of the document");
            else problem_ = QStringLiteral("not a list of rows");
        }
    }
    if (ok) {
        skipSpace();
        if (at_ != end_) ok = fail("garbage at the end of the document");
    }
    // problem is written only on failure and is left as it was on success.
    if (!ok && problem != nullptr) *problem = problem_;
    return ok;
}

JsonSpan JsonSpanDocument::member(const JsonSpan& object, QByteArrayView key) const {
    if (object.type != JsonSpan::Type::object) return {};
    // Walks backwards from the end of the run, so the last of any repeated keys wins.
    for (std::uint32_t i = object.first + object.count; i > object.first; --i)
        if (members_[i - 1].key == key) return members_[i - 1].value;
    return {};
}

QString JsonSpanDocument::text(const JsonSpan& string) {
    // Without escapes the raw bytes are the text; otherwise each plain run between backslashes is
    // copied in one piece.
    if (!string.escaped) return QString::fromUtf8(string.raw);
    QString out;
    out.reserve(string.raw.size());
    const char* at = string.raw.data();
    const char* const end = at + string.raw.size();
    const char* plain = at;
    while (at < end) {
        if (*at != '\\') {
            ++at;
            continue;
        }
        out += QString::fromUtf8(plain, at - plain);
        const char kind = at[1];
        at += 2;
        switch (kind) {
        case 'b': out += QChar(u'\b'); break;
        case 'f': out += QChar(u'\f'); break;
        case 'n': out += QChar(u'\n'); break;
        case 'r': out += QChar(u'\r'); break;
        case 't': out += QChar(u'\t'); break;
        case 'u':
            // One UTF-16 unit per escape; a surrogate pair written as two escapes becomes its two
            // units in order.
            out += QChar(char16_t(escapedUnit(at, end)));
            at += 4;
            break;
        default: out += QLatin1Char(kind); // " \ /
        }
        plain = at;
    }
    out += QString::fromUtf8(plain, end - plain);
    return out;
}

std::optional<double> JsonSpanDocument::number(const JsonSpan& number) {
    double value = 0;
    const char* const end = number.raw.data() + number.raw.size();
    const auto [stop, error] = std::from_chars(number.raw.data(), end, value);
    // The whole literal must be consumed; a value out of range makes from_chars report an error,
    // which gives no result.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

bool JsonSpanDocument::fail(const char* what) {
    // Only the first problem is kept: a bad value at offset 17 reads "illegal value at byte 17",
    // and later calls leave it alone.
    if (problem_.isEmpty()) problem_ = QStringLiteral("%1 at byte %2").arg(QLatin1String(what)).arg(at_ - begin_);
    return false;
}

void JsonSpanDocument::skipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
}

bool JsonSpanDocument::literal(const char* word, qsizetype length) {
    // The caller matched only the first letter, so the full word is checked here; any text after
    // the word is left for the separator checks.
    if (end_ - at_ < length || std::memcmp(at_, word, std::size_t(length)) != 0) return fail("illegal value");
    at_ += length;
    return true;
}

bool JsonSpanDocument::numberLiteral(QByteArrayView& raw) {
    const char* const start = at_;
    const auto digits = [this] {
        const char* const from = at_;
        while (at_ < end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        return at_ - from;
    };
    // A leading zero is taken alone: in "01" only "0" is read, and the 1 after it then fails as a
    // missing separator.
    if (at_ < end_ && *at_ == '-') ++at_;
    if (at_ < end_ && *at_ == '0') ++at_;
    else if (digits() == 0) return fail("illegal number");
    // A point and an exponent each need at least one digit, so "1." and "1e+" both fail.
    if (at_ < end_ && *at_ == '.') {
        ++at_;
        if (digits() == 0) return fail("illegal number");
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
        ++at_;
        if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
        if (digits() == 0) return fail("illegal number");
    }
    raw = QByteArrayView(start, at_ - start);
    return true;
}

bool JsonSpanDocument::string(QByteArrayView& raw, bool& escaped) {
    ++at_; // the opening quote
    const char* const start = at_;
    bool wide = false;
    escaped = false;
    for (;;) {
        // Plain ASCII is skipped in bulk, so the loop body sees only quotes, backslashes, control
        // bytes and high bytes.
        at_ = nextStop(at_, end_);
        if (at_ >= end_) return fail("unterminated string");
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') break;
        if (c < 0x20) return fail("illegal value");
        // High bytes are stepped over one at a time and checked together once the closing quote is
        // found.
        if (c >= 0x80) {
            wide = true;
            ++at_;
        } else if (c == '\\') {
            escaped = true;
            if (end_ - at_ < 2) return fail("unterminated string");
            const char kind = at_[1];
            if (kind == 'u') {
                if (escapedUnit(at_ + 2, end_) < 0) return fail("invalid escape sequence");
                at_ += 6;
            } else if (std::strchr("\"\\/bfnrt", kind) != nullptr && kind != '\0') {
                at_ += 2;
            } else {
                return fail("invalid escape sequence");
            }
        } else {
            ++at_;
        }
    }
    // The UTF-8 pass runs only when a high byte was seen, so a pure ASCII string is scanned once.
    if (wide && !validUtf8(reinterpret_cast<const unsigned char*>(start), reinterpret_cast<const unsigned char*>(at_)))
        return fail("invalid UTF8 string");
    raw = QByteArrayView(start, at_ - start);
    ++at_; // the closing quote
    return true;
}

bool JsonSpanDocument::value(JsonSpan& out, int depth) {
    skipSpace();
    if (at_ >= end_) return fail("illegal value");
    switch (*at_) {
    case '"':
        out.type = JsonSpan::Type::string;
        return string(out.raw, out.escaped);
    case 't':
        out.type = JsonSpan::Type::boolean;
        out.truth = true;
        return literal("true", 4);
    case 'f':
        out.type = JsonSpan::Type::boolean;
        out.truth = false;
        return literal("false", 5);
    case 'n':
        out.type = JsonSpan::Type::null;
        return literal("null", 4);
    case '[': {
        // Depth counts open containers. The check comes before recursing, so a long run of
        // brackets fails instead of exhausting the stack.
        if (depth >= maximumDepth) return fail("too deeply nested document");
        out.type = JsonSpan::Type::array;
        ++at_;
        skipSpace();
        if (at_ < end_ && *at_ == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            JsonSpan element;
            if (!value(element, depth + 1)) return false;
            // After each top-level row the visitor runs and that row's members and keys are
            // dropped, so memory stays at one row's worth. Arrays below the top level keep no
            // record of their elements.
            if (depth == 0) {
                (*visit_)(element);
                members_.clear();
                keys_.clear();
            }
            skipSpace();
            if (at_ >= end_) return fail("unterminated array");
            if (*at_ == ']') {
                ++at_;
                return true;
            }
            if (*at_ != ',') return fail("missing value separator");
            ++at_;
        }
    }
    case '{': {
        if (depth >= maximumDepth) return fail("too deeply nested document");
        out.type = JsonSpan::Type::object;
        ++at_;
        // There is one member list per depth, reused by each object opened at that depth; nested
        // objects fill deeper lists while this one is still open.
        if (open_.size() <= std::size_t(depth)) open_.resize(std::size_t(depth) + 1);
        open_[std::size_t(depth)].clear();
        skipSpace();
        if (at_ < end_ && *at_ == '}') {
            ++at_;
            // An empty object records where its run would start, and count stays 0.
            out.first = std::uint32_t(members_.size());
            return true;
        }
        for (;;) {
            skipSpace();
            if (at_ >= end_ || *at_ != '"') return fail(at_ >= end_ ? "unterminated object" : "illegal value");
            JsonSpanMember member;
            bool keyEscaped = false;
            if (!string(member.key, keyEscaped)) return false;
            // Keys without escapes stay as views into the text. Escaped keys are resolved into
            // keys_, a deque whose push_back leaves earlier entries in place, so the views already
            // taken stay valid.
            if (keyEscaped) {
                // Members are found by their keys in UTF-8, which an unpaired surrogate has no form in:
                // two keys apart only in one would read as the same.
                const QString key = text(JsonSpan{JsonSpan::Type::string, true, false, member.key, 0, 0});
                if (!key.isValidUtf16()) return fail("unpaired surrogate in a name");
                keys_.push_back(key.toUtf8());
                member.key = QByteArrayView(keys_.back());
            }
            skipSpace();
            if (at_ >= end_ || *at_ != ':') return fail("missing name separator");
            ++at_;
            if (!value(member.value, depth + 1)) return false;
            open_[std::size_t(depth)].push_back(member);
            skipSpace();
            if (at_ >= end_) return fail("unterminated object");
            if (*at_ == '}') {
                ++at_;
                break;
            }
            if (*at_ != ',') return fail("missing value separator");
            ++at_;
        }
        // The members go on together, after those of the objects inside them.
        std::vector<JsonSpanMember>& read = open_[std::size_t(depth)];
        // For {"a":{"b":1}} the inner object appends b first and the outer then appends a, so a's
        // run starts after b's.
        out.first = std::uint32_t(members_.size());
        out.count = std::uint32_t(read.size());
        members_.insert(members_.end(), read.begin(), read.end());
        read.clear();
        return true;
    }
    default:
        // A number starts with a minus sign or a digit; anything else that starts no value is
        // refused.
        if (*at_ == '-' || (*at_ >= '0' && *at_ <= '9')) {
            out.type = JsonSpan::Type::number;
            return numberLiteral(out.raw);
        }
        return fail("illegal value");
    }
}

} // namespace vl
