// The layout's metrics, link kinds and the measures of one box: text widths from character counts,
// box widths, display heights, short captions and port offsets.
#include "app/flow/FlowLayout.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace vl {

namespace {

// One row for each link kind, with its raw word and its colour. rawValue and color index this
// table by the kind's numeric value, so the rows must stay in the enum's order.
struct LinkKindLook {
    FlowLayout::LinkKind kind;
    std::string_view word;
    FlowColor color;
};

constexpr std::array<LinkKindLook, 4> linkKindLooks{{
    {FlowLayout::LinkKind::audio, "audio", {0.31, 0.63, 1.0}},
    {FlowLayout::LinkKind::control, "control", {0.32, 0.86, 0.56}},
    {FlowLayout::LinkKind::midi, "midi", {1.0, 0.38, 0.4}},
    {FlowLayout::LinkKind::view, "view", {0.98, 0.8, 0.25}},
}};

// No font is measured: a text is as wide as its characters × the font size × 0.6.
double textWidth(std::string_view text, double fontSize) {
    // Example: "Gain" at size 12 is 4 × 12 × 0.6 = 28.8. A title that needs grapheme counting is
    // measured by its clusters, not its bytes.
    return double(FlowLayout::characters(text)) * fontSize * 0.6;
}

// Decodes the UTF-8 bytes and lower-cases them, so shortCaption can compare an id and a title
// without regard to case.
QString lowerCased(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size())).toLower();
}

} // namespace

// A function-local static, built once from the struct's default member values and shared by every
// caller.
const FlowLayout::Metrics& FlowLayout::Metrics::standard() {
    static const Metrics metrics;
    return metrics;
}

// A copy of the standard metrics that differs only in the analyzer display, set to 300 × 170.
const FlowLayout::Metrics& FlowLayout::Metrics::mainWindow() {
    static const Metrics metrics = [] {
        Metrics made = standard();
        made.analyzerDisplay = {300, 170};
        return made;
    }();
    return metrics;
}

// Indexes the table by the kind's number. This works only while the table rows follow the enum's
// order.
std::string_view FlowLayout::rawValue(LinkKind kind) {
    return linkKindLooks[std::size_t(kind)].word;
}

// Scans the four rows for an exact, case-sensitive match. Any other word, including a differently
// cased one, gives nullopt.
std::optional<FlowLayout::LinkKind> FlowLayout::linkKindFromRawValue(std::string_view word) {
    for (const LinkKindLook& look : linkKindLooks)
        if (look.word == word) return look.kind;
    return std::nullopt;
}

FlowColor FlowLayout::color(LinkKind kind) {
    return linkKindLooks[std::size_t(kind)].color;
}

std::size_t FlowLayout::characters(std::string_view text) {
    // Plain ASCII without a carriage return is one character a byte; anything else is counted in
    // grapheme clusters, so that "é" written as e and a combining accent, or a flag, is one.
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
    // A byte count is exact here because every byte is one ASCII character.
    if (plain) return text.size();
    const QString string = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Each call to toNextBoundary moves to the next cluster end and returns -1 after the last one,
    // so the loop counts clusters. Example: "é" written as e plus a combining accent is two UTF-16
    // units but one cluster, so it counts as 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, string);
    std::size_t count = 0;
    while (finder.toNextBoundary() != -1) ++count;
    return count;
}

// The width is the larger of the header line and the widest port row, rounded up to a multiple of
// 4 and never below minNodeWidth.
double FlowLayout::nodeWidth(const Metrics& metrics, std::string_view title,
                             const std::optional<std::string>& caption,
                             const std::vector<std::string>& inputLabels,
                             const std::vector<std::string>& outputLabels) {
    double header = metrics.dotSize + 2 * metrics.horizontalPadding + metrics.headerSpacing +
                    textWidth(title, metrics.titleSize);
    // A caption widens the header by two more spacings, 4 more units, and its own text at caption
    // size.
    if (caption) header += 2 * metrics.headerSpacing + 4 + textWidth(*caption, metrics.captionSize);
    double width = header;
    // Row i puts the i-th input label and the i-th output label side by side. A side with fewer
    // labels adds 0 on the rows past its end.
    const std::size_t rows = std::max(inputLabels.size(), outputLabels.size());
    for (std::size_t i = 0; i < rows; ++i) {
        const double in = i < inputLabels.size() ? textWidth(inputLabels[i], metrics.labelSize) : 0;
        const double out = i < outputLabels.size() ? textWidth(outputLabels[i], metrics.labelSize) : 0;
        width = std::max(width, in + out + 2 * metrics.horizontalPadding + 12);
    }
    // Example: a widest line of 101 gives ceil(101 / 4) × 4 = 26 × 4 = 104. That result is then
    // raised to minNodeWidth if it falls below it.
    return std::max(metrics.minNodeWidth, std::ceil(width / 4) * 4);
}

// Only the analyzer and euclid types grow. A display size of 0 or less adds nothing, not even the
// bottom padding.
double FlowLayout::extraHeight(const Metrics& metrics, std::string_view type) {
    if (type == "analyzer@1")
        return metrics.analyzerDisplay.height > 0 ? metrics.analyzerDisplay.height + metrics.bottomPadding
                                                  : 0;
    if (type == "euclid@1") return metrics.euclidRing > 0 ? metrics.euclidRing + metrics.bottomPadding : 0;
    return 0;
}

std::optional<std::string> FlowLayout::shortCaption(std::string_view id, std::string_view title) {
    // Ids over 12 characters or containing '-' get no caption.
    if (characters(id) > 12 || id.find('-') != std::string_view::npos) return std::nullopt;
    const QString lowerId = lowerCased(id);
    const QString lowerTitle = lowerCased(title);
    // The comparison is case-insensitive and checks both directions. Example: id "osc" with title
    // "Oscillator" gives none, because the title starts with the id. Id "osc2" with the same title
    // gives "osc2".
    if (lowerTitle.startsWith(lowerId) || lowerId.startsWith(lowerTitle)) return std::nullopt;
    return std::string(id);
}

// Spreads a node's ports evenly around its centre, as fractions between -0.5 and 0.5. Example:
// with 4 ports, ports 0 to 3 give -0.375, -0.125, 0.125 and 0.375.
double FlowLayout::portOffset(std::size_t node, std::size_t port, std::size_t realNodes,
                              const std::vector<std::size_t>& portCounts) {
    // Indexes from realNodes up are dummies, which have no port table and sit at 0.
    if (node >= realNodes || node >= portCounts.size()) return 0;
    const std::size_t count = portCounts[node];
    // A node with one port, or none, keeps it at the centre.
    if (count < 2) return 0;
    return (double(port) + 0.5) / double(count) - 0.5;
}

} // namespace vl
