/*
 * Reads the manual's marked-up text into a title and sections of typed blocks, and derives each
 * section's id, search text and folded copies. Manual::parse cuts the text into lines and opens a
 * section at each "# " or "## " line. When a section closes, its lines go to a BlockReader, which
 * decides each block by the start of its line and reads quote bodies and list items with a fresh
 * reader of its own. The closed section's blocks are then flattened by searchText and blockText
 * into plain lines for search. load adds file reading and a UTF-8 check, and shared keeps one
 * manual for the whole process.
 */
#include "app/manual/Manual.h"

#include "app/manual/BuiltInTutorials.h"
#include "app/manual/FoldedText.h"
#include "app/manual/InlineMarkdown.h"
#include "app/manual/ManualText.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/TextUtilities.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <utility>

namespace vl {

using namespace manualtext;

namespace {

using Lines = std::vector<std::string_view>;

// Joins lines [from, to) with single spaces, trimming each line first when asked; an empty range
// gives "". For example, "a" and "  b" with trimming give "a b".
std::string joined(const Lines& lines, std::size_t from, std::size_t to, bool trim) {
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) text.push_back(' ');
        text.append(trim ? trimSpacesAndTabs(lines[i]) : lines[i]);
    }
    return text;
}

// Only a bar in the very first column starts a table line; an indented "|" line is read as
// paragraph text.
bool beginsBar(std::string_view line) {
    return !line.empty() && line[0] == '|';
}
bool beginsQuote(std::string_view line) {
    return !line.empty() && line[0] == '>';
}

// The level of a "### " or "#### " heading line, else 0.
int headingLevel(std::string_view line) {
    // Only levels 3 and 4 are headings here, because parse consumes "# " and "## " lines first.
    // "##### x" is no heading, since its fourth character is not a space.
    if (line.starts_with("### ")) return 3;
    if (line.starts_with("#### ")) return 4;
    return 0;
}

// The texts between quotation marks: an opening mark (“ or "), characters other than ” and ", and a
// closing mark (” or ").
std::vector<std::string> questionsIn(std::string_view text) {
    // Each curly mark is three UTF-8 bytes, so `open` holds the byte length of the mark it found,
    // and that length is skipped.
    constexpr std::string_view openCurly = "\xe2\x80\x9c";  // “
    constexpr std::string_view closeCurly = "\xe2\x80\x9d"; // ”
    std::vector<std::string> questions;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t open = 0;
        if (text[i] == '"') open = 1;
        else if (text.substr(i, 3) == openCurly) open = 3;
        if (open == 0) {
            ++i;
            continue;
        }
        std::size_t j = i + open;
        while (j < text.size() && text[j] != '"' && text.substr(j, 3) != closeCurly) ++j;
        // Example: for "a" and “b”, the scan at byte 0 finds the closing " at byte 2 and takes
        // "a", then goes on from byte 3 and later takes b between the curly marks.
        if (j == text.size() || j == i + open) {
            // No closing mark, or nothing between the marks: the match fails here; try the next
            // character.
            ++i;
            continue;
        }
        questions.emplace_back(text.substr(i + open, j - i - open));
        // Resumes after the closing mark, skipping its byte length, so a closing mark is never
        // taken as the next opening one.
        i = j + (text[j] == '"' ? 1 : 3);
    }
    return questions;
}

// Drops the first and last character of the trimmed line, splits the rest at every "|" and trims
// each cell. For example, "| a | b |" becomes " a | b " and then the cells "a" and "b"; a lone "|"
// gives one empty cell.
std::vector<std::string> tableCells(std::string_view line) {
    std::string_view text = trimSpacesAndTabs(line);
    text = text.empty() ? text : text.substr(1);
    text = text.empty() ? text : text.substr(0, text.size() - 1);
    std::vector<std::string> cells;
    while (true) {
        const std::size_t bar = text.find('|');
        cells.emplace_back(trimSpacesAndTabs(text.substr(0, bar)));
        if (bar == std::string_view::npos) break;
        text = text.substr(bar + 1);
    }
    return cells;
}

// A row made only of dashes, colons and spaces, such as "---" or ":-:", counts as the header
// separator. Empty cells also pass, so a row of empty cells is dropped as well.
bool isSeparatorRow(const std::vector<std::string>& cells) {
    for (const std::string& cell : cells)
        if (cell.find_first_not_of("-: ") != std::string::npos) return false;
    return true;
}

// Keeps references to the lines and to the lookup, so both must outlive the reader. Every step
// consumes at least one line, so read always ends.
class BlockReader {
public:
    BlockReader(const Lines& lines, const ManualLink::TutorialLookup& tutorials)
        : lines_(lines), tutorials_(tutorials) {}

    std::vector<Manual::Block> read() {
        std::vector<Manual::Block> blocks;
        std::size_t i = 0;
        while (i < lines_.size()) i = step(i, blocks);
        return blocks;
    }

private:
    // Reads the block at line i into `blocks` (or none); the line after it.
    std::size_t step(std::size_t i, std::vector<Manual::Block>& blocks) {
        const std::string_view line = lines_[i];
        if (isBlank(line)) return i + 1;
        if (const int level = headingLevel(line)) {
            // The text after the marker is kept as written, inline mark-up included; level + 1 is
            // the marker's length with its space.
            blocks.push_back(Manual::Block::heading(level, std::string(line.substr(std::size_t(level) + 1))));
            return i + 1;
        }
        // Checked before lists and paragraphs, so a line that trims to exactly "---" is always a
        // rule.
        if (trimSpacesAndTabs(line) == "---") {
            blocks.push_back(Manual::Block::rule());
            return i + 1;
        }
        // Consecutive picture lines gather into one pictures block, and the first line that is not
        // a picture ends it.
        if (pictureLine(line)) {
            std::vector<ManualImage> images;
            std::size_t j = i;
            for (; j < lines_.size(); ++j) {
                const std::optional<PictureLine> picture = pictureLine(lines_[j]);
                if (!picture) break;
                images.push_back({std::string(picture->path), std::string(picture->caption)});
            }
            blocks.push_back(Manual::Block::pictures(std::move(images)));
            return j;
        }
        if (beginsBar(line)) {
            std::size_t j = i;
            std::vector<std::vector<std::string>> rows;
            for (; j < lines_.size() && beginsBar(lines_[j]); ++j) {
                std::vector<std::string> cells = tableCells(lines_[j]);
                if (!isSeparatorRow(cells)) rows.push_back(std::move(cells));
            }
            // A table made only of separator rows adds no block but still consumes its lines.
            // Otherwise the first row that is kept becomes the header.
            if (!rows.empty()) {
                std::vector<std::string> header = std::move(rows.front());
                rows.erase(rows.begin());
                blocks.push_back(Manual::Block::table(std::move(header), std::move(rows)));
            }
            return j;
        }
        if (beginsQuote(line)) {
            std::size_t j = i;
            Lines inner;
            for (; j < lines_.size() && beginsQuote(lines_[j]); ++j)
                inner.push_back(lines_[j].substr(lines_[j].starts_with("> ") ? 2 : 1));
            blocks.push_back(box(inner));
            return j;
        }
        if (const std::optional<ListMarker> marker = listMarker(line)) return list(i, *marker, blocks);
        return paragraph(i, blocks);
    }

    // The trimmed first inner line picks the kind of box. The whole body, joined with spaces and
    // untrimmed, is then scanned for questions or links. Any other quote is read as blocks by a
    // reader over the inner lines.
    Manual::Block box(const Lines& inner) const {
        const std::string_view first = inner.empty() ? std::string_view() : trimSpacesAndTabs(inner.front());
        if (first.starts_with("*Ask:*")) return Manual::Block::ask(questionsIn(joined(inner, 0, inner.size(), false)));
        if (first.starts_with("*Try:*"))
            return Manual::Block::tryIt(manualLinks(joined(inner, 0, inner.size(), false), tutorials_));
        if (first.starts_with("*Listen:*"))
            return Manual::Block::listen(manualLinks(joined(inner, 0, inner.size(), false), tutorials_));
        return Manual::Block::quote(BlockReader(inner, tutorials_).read());
    }

    // Gathers consecutive items whose markers have the same orderedness; a change from bullets to
    // numbers ends this list, and the next step starts a new one. A continuation line needs at
    // least two leading spaces and loses at most the marker's length of indentation.
    std::size_t list(std::size_t i, ListMarker marker, std::vector<Manual::Block>& blocks) {
        std::vector<std::vector<Manual::Block>> items;
        std::size_t j = i;
        while (j < lines_.size()) {
            const std::optional<ListMarker> next = listMarker(lines_[j]);
            if (!next || next->ordered != marker.ordered) break;
            // The item's first line is the marker line with the marker cut off.
            Lines itemLines{lines_[j].substr(next->length)};
            ++j;
            while (j < lines_.size()) {
                const std::string_view line = lines_[j];
                if (!isBlank(line)) {
                    const std::size_t spaces = leadingSpaces(line);
                    if (spaces < 2) break;
                    itemLines.push_back(line.substr(std::min(next->length, spaces)));
                    ++j;
                    continue;
                }
                std::size_t k = j + 1;
                while (k < lines_.size() && isBlank(lines_[k])) ++k;
                // A blank line stays inside the item only when the next line that is not blank is
                // indented at least as far as the marker's length. Otherwise the list ends at the
                // blank line, which step then skips.
                if (k == lines_.size() || leadingSpaces(lines_[k]) < next->length) break;
                // Each blank line in the run is kept as an empty line, so the item's reader still
                // breaks paragraphs there.
                itemLines.push_back(std::string_view());
                ++j;
            }
            items.push_back(BlockReader(itemLines, tutorials_).read());
        }
        blocks.push_back(Manual::Block::list(marker.ordered, std::move(items)));
        return j;
    }

    // Collects lines up to the next line that could start another kind of block, then trims them
    // and joins them with spaces.
    std::size_t paragraph(std::size_t i, std::vector<Manual::Block>& blocks) {
        std::size_t j = i;
        for (; j < lines_.size(); ++j) {
            const std::string_view line = lines_[j];
            if (isBlank(line) || beginsBar(line) || beginsQuote(line) || line.starts_with("#") || listMarker(line) ||
                pictureLine(line))
                break;
        }
        // When the first line itself stops the scan, for example "##### x" or a "## " line inside
        // a quote, it is kept alone and untrimmed so that the reader still moves on.
        if (j == i) {
            blocks.push_back(Manual::Block::paragraph(std::string(lines_[i])));
            return i + 1;
        }
        blocks.push_back(Manual::Block::paragraph(joined(lines_, i, j, true)));
        return j;
    }

    const Lines& lines_;
    const ManualLink::TutorialLookup& tutorials_;
};

// Skips empty pieces, so blocks with no text, such as rules or empty boxes, add no blank line
// between their neighbours.
void appendLine(std::string& text, const std::string& line) {
    if (line.empty()) return;
    if (!text.empty()) text.push_back('\n');
    text += line;
}

// Gives one block's plain text. Headings and paragraphs lose their inline marks, while list items
// and quotes recurse through searchText.
std::string blockText(const Manual::Block& block) {
    using Kind = Manual::Block::Kind;
    std::string text;
    switch (block.kind) {
    case Kind::heading:
    case Kind::paragraph:
        return Manual::plainText(block.text);
    case Kind::list:
        for (const std::vector<Manual::Block>& item : block.items) appendLine(text, Manual::searchText(item));
        return text;
    case Kind::table: {
        // Each table row becomes one line, with its cells read as plain text and joined by a
        // separator; the header line comes first.
        const auto row = [](const std::vector<std::string>& cells) {
            std::string line;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                if (i > 0) line += " \xc2\xb7 ";
                line += Manual::plainText(cells[i]);
            }
            return line;
        };
        text = row(block.header);
        for (const std::vector<std::string>& cells : block.rows) {
            text.push_back('\n');
            text += row(cells);
        }
        return text;
    }
    case Kind::quote:
        return Manual::searchText(block.blocks);
    case Kind::ask:
        for (std::size_t i = 0; i < block.questions.size(); ++i) {
            if (i > 0) text += " \xc2\xb7 ";
            // Each question is wrapped in curly quotation marks, and the questions are joined by
            // the separator used for table cells.
            text += "\xe2\x80\x9c" + block.questions[i] + "\xe2\x80\x9d";
        }
        return text;
    case Kind::tryIt:
    case Kind::listen:
        for (std::size_t i = 0; i < block.links.size(); ++i) {
            if (i > 0) text += " \xc2\xb7 ";
            text += block.links[i].title;
        }
        return text;
    case Kind::images:
        for (std::size_t i = 0; i < block.images.size(); ++i) {
            if (i > 0) text.push_back('\n');
            text += block.images[i].caption;
        }
        return text;
    case Kind::rule:
        return text;
    }
    return text;
}

// Below 0x80, only ASCII letters and digits count, so ASCII spaces and punctuation always break a
// slug; above it, Qt's letter-or-number test decides.
bool isSlugCharacter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return QChar::isLetterOrNumber(c);
}

// An empty lookup falls back to the ids of the built-in tutorials; a lookup that is given is used
// as it is.
ManualLink::TutorialLookup orBuiltIn(const ManualLink::TutorialLookup& tutorials) {
    if (tutorials) return tutorials;
    return [](std::string_view id) { return isBuiltInTutorial(id); };
}

} // namespace

// ---- Blocks -----------------------------------------------------------------------------------------

Manual::Block Manual::Block::heading(int level, std::string text) {
    Block block;
    block.kind = Kind::heading;
    block.level = level;
    block.text = std::move(text);
    return block;
}
Manual::Block Manual::Block::paragraph(std::string text) {
    // The kind stays at its default, paragraph.
    Block block;
    block.text = std::move(text);
    return block;
}
Manual::Block Manual::Block::list(bool ordered, std::vector<std::vector<Block>> items) {
    Block block;
    block.kind = Kind::list;
    block.ordered = ordered;
    block.items = std::move(items);
    return block;
}
Manual::Block Manual::Block::table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
    Block block;
    block.kind = Kind::table;
    block.header = std::move(header);
    block.rows = std::move(rows);
    return block;
}
Manual::Block Manual::Block::quote(std::vector<Block> blocks) {
    Block block;
    block.kind = Kind::quote;
    block.blocks = std::move(blocks);
    return block;
}
Manual::Block Manual::Block::ask(std::vector<std::string> questions) {
    Block block;
    block.kind = Kind::ask;
    block.questions = std::move(questions);
    return block;
}
Manual::Block Manual::Block::tryIt(std::vector<ManualLinkItem> links) {
    Block block;
    block.kind = Kind::tryIt;
    block.links = std::move(links);
    return block;
}
Manual::Block Manual::Block::listen(std::vector<ManualLinkItem> links) {
    Block block;
    block.kind = Kind::listen;
    block.links = std::move(links);
    return block;
}
Manual::Block Manual::Block::pictures(std::vector<ManualImage> images) {
    Block block;
    block.kind = Kind::images;
    block.images = std::move(images);
    return block;
}
Manual::Block Manual::Block::rule() {
    Block block;
    block.kind = Kind::rule;
    return block;
}

// ---- Reading ----------------------------------------------------------------------------------------

std::vector<Manual::Block> Manual::parseBlocks(const std::vector<std::string_view>& lines,
                                               const ManualLink::TutorialLookup& tutorials) {
    // The lookup is held in a local that outlives the reader, because the reader keeps only a
    // reference to it.
    const ManualLink::TutorialLookup lookup = orBuiltIn(tutorials);
    return BlockReader(lines, lookup).read();
}

Manual Manual::parse(std::string_view text, const ManualLink::TutorialLookup& tutorials) {
    const ManualLink::TutorialLookup lookup = orBuiltIn(tutorials);
    Manual manual;
    std::string part;
    // Holds the section being gathered: its title and its raw lines, which are views into `text`.
    struct Open {
        std::string title;
        Lines lines;
    };
    std::optional<Open> open;

    // Turns the open section into a Section. A section whose lines give no blocks is dropped and
    // never takes an id. A repeated slug gets "-" and the current section count: with two sections
    // already, one of them "intro", a new "Intro" becomes "intro-2".
    const auto close = [&] {
        if (!open) return;
        std::vector<Block> blocks = BlockReader(open->lines, lookup).read();
        std::string title = std::move(open->title);
        open.reset();
        if (blocks.empty()) return;
        std::string id = slug(title);
        for (const Section& section : manual.sections)
            if (section.id == id) {
                id += "-" + std::to_string(manual.sections.size());
                break;
            }
        // The text and both folded copies are filled in on the next lines, the text first, because
        // the folded text is made from it.
        Section section{std::move(id), part, std::move(title), std::move(blocks), {}, nullptr, nullptr};
        section.text = searchText(section.blocks);
        section.foldedTitle = std::make_shared<const FoldedText>(QString::fromStdString(section.title));
        section.foldedText = std::make_shared<const FoldedText>(QString::fromStdString(section.text));
        manual.sections.push_back(std::move(section));
    };

    std::size_t start = 0;
    // The `<=` bound keeps a final empty line too, so "a\n" is read as the lines "a" and "".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        if (line.starts_with("# ")) {
            close();
            std::string label(line.substr(2));
            // Only a "# " line that comes before any kept section or part, while the title still
            // has its default, becomes the title, and the lines after it form "About this manual".
            // Any later "# " line names a part.
            if (manual.sections.empty() && part.empty() && manual.title == "Manual") {
                manual.title = std::move(label);
                open = Open{"About this manual", {}};
            } else {
                constexpr std::string_view dot = " \xc2\xb7 ";
                const std::size_t last = label.rfind(dot);
                // The section takes the text after the last separator, or the whole label when
                // there is none, while `part` keeps the full label.
                std::string title = last == std::string::npos ? label : label.substr(last + dot.size());
                part = std::move(label);
                open = Open{std::move(title), {}};
            }
        } else if (line.starts_with("## ")) {
            close();
            open = Open{std::string(line.substr(3)), {}};
        } else {
            // Lines before any heading fall into an "About this manual" section.
            if (!open) open = Open{"About this manual", {}};
            open->lines.push_back(line);
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    // Closes the last section, which no heading line after it would close.
    close();
    return manual;
}

std::optional<Manual> Manual::load(const std::string& path, const ManualLink::TutorialLookup& tutorials) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    // The decode only checks that the bytes are valid UTF-8; parse is then given the original
    // bytes themselves.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return parse(std::string_view(bytes.constData(), std::size_t(bytes.size())), tutorials);
}

const Manual* Manual::shared() {
    // The function-local static is set up once, and C++ makes that first call thread-safe. A
    // failed read is remembered as well, so later calls return null without reading again.
    static const std::optional<Manual> manual = [] {
        const QString path = resourcePath(QStringLiteral("manual/manual.md"));
        return path.isEmpty() ? std::nullopt : load(path.toStdString());
    }();
    return manual ? &*manual : nullptr;
}

// Recurses into quote bodies and list items; the other kinds of block hold no pictures.
std::vector<ManualImage> Manual::allImages(const std::vector<Block>& blocks) {
    std::vector<ManualImage> images;
    for (const Block& block : blocks) {
        if (block.kind == Block::Kind::images) images.insert(images.end(), block.images.begin(), block.images.end());
        else if (block.kind == Block::Kind::quote) {
            std::vector<ManualImage> inner = allImages(block.blocks);
            images.insert(images.end(), inner.begin(), inner.end());
        } else if (block.kind == Block::Kind::list) {
            for (const std::vector<Block>& item : block.items) {
                std::vector<ManualImage> inner = allImages(item);
                images.insert(images.end(), inner.begin(), inner.end());
            }
        }
    }
    return images;
}

std::string Manual::searchText(const std::vector<Block>& blocks) {
    std::string text;
    for (const Block& block : blocks) appendLine(text, blockText(block));
    return text;
}

std::string Manual::plainText(std::string_view text) {
    return inlinePlainText(text);
}

// Lower-cases the whole title and walks its code points. It keeps slug characters, and combining
// marks that follow a kept character, and puts one "-" for each run of anything else, never at the
// start or the end. For example, "Hello, World!" gives "hello-world".
std::string Manual::slug(std::string_view title) {
    const std::string lower = toLowerUnicode(title);
    std::string slug;
    bool pendingDash = false;
    bool keptBefore = false;
    for (std::size_t i = 0; i < lower.size();) {
        std::size_t length = 1;
        // `length`, as set by decode, is both the number of bytes copied into the slug and the
        // step to the next code point.
        const char32_t c = decode(lower, i, length);
        const bool markAfterKept = keptBefore && c >= 0x300 && QChar::isMark(c);
        if (isSlugCharacter(c) || markAfterKept) {
            if (pendingDash && !slug.empty()) slug.push_back('-');
            pendingDash = false;
            slug.append(lower, i, length);
            keptBefore = true;
        } else {
            pendingDash = true;
            keptBefore = false;
        }
        i += length;
    }
    return slug;
}

} // namespace vl
