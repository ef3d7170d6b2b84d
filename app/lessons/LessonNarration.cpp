#include "app/lessons/LessonNarration.h"

#include "app/lessons/LessonLibrary.h"

#include <QByteArray>
#include <QChar>
#include <QCryptographicHash>
#include <QString>

#include <system_error>

namespace vl {

namespace {

// White space as the marks take it: tab, line feed, form feed, carriage return and every space,
// line or paragraph separator.
bool isMarkSpace(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\f' || c == U'\r')
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Separator_Space || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

// What the ends are trimmed of: space separators and the tab; line breaks stay.
bool isTrimmed(char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

// Every run of white space, `open`, anything up to the first `close`, `close` and white space, found
// left to right, replaced by one space; then the ends trimmed.
std::u32string withoutMarks(const std::u32string& text, char32_t open, char32_t close) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t start = at;
        while (start < text.size() && isMarkSpace(text[start]))
            ++start;
        if (start < text.size() && text[start] == open) {
            const std::size_t end = text.find(close, start + 1);
            if (end != std::u32string::npos) {
                std::size_t after = end + 1;
                while (after < text.size() && isMarkSpace(text[after]))
                    ++after;
                out += U' ';
                at = after;
                continue;
            }
        }
        out += text[at];
        ++at;
    }
    std::size_t first = 0, last = out.size();
    while (first < last && isTrimmed(out[first]))
        ++first;
    while (last > first && isTrimmed(out[last - 1]))
        --last;
    return out.substr(first, last - first);
}

std::u32string codePoints(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toStdU32String();
}

std::string utf8(const std::u32string& text) { return QString::fromStdU32String(text).toStdString(); }

} // namespace

std::string spokenText(std::string_view text) { return utf8(withoutMarks(codePoints(text), U'{', U'}')); }

std::string cardText(std::string_view text) {
    return utf8(withoutMarks(withoutMarks(codePoints(text), U'{', U'}'), U'[', U']'));
}

std::string narrationFileName(std::string_view spoken) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(spoken.data(), qsizetype(spoken.size())),
                                                       QCryptographicHash::Sha1);
    return digest.left(6).toHex().toStdString() + ".wav";
}

std::optional<std::filesystem::path> narrationClipPath(std::string_view stepText,
                                                       const std::optional<std::filesystem::path>& folder) {
    if (!folder)
        return std::nullopt;
    std::filesystem::path clip = *folder / narrationFileName(spokenText(stepText));
    std::error_code error;
    if (!std::filesystem::exists(clip, error))
        return std::nullopt;
    return clip;
}

std::optional<std::filesystem::path> narrationClipPath(std::string_view stepText) {
    return narrationClipPath(stepText, lessonContentFolder());
}

} // namespace vl
