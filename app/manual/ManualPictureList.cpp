/*
 * Parses the picture list line by line. Every line is counted, blank and comment lines too, so
 * entries and faults carry the file's own line numbers. `pictureFields` splits a line at " | ",
 * and `pictureWords` splits a field into words. The checks run in order: field count, path shape,
 * duplicate, command, then crop. Each remaining line ends as exactly one entry or one fault.
 */
#include "app/manual/ManualPictureList.h"

#include "platform/foundation/TextUtilities.h"

#include <charconv>

namespace vl {

namespace {

// Fields are trimmed, and a bar without a space on each side does not split. The result always has
// at least one field, which `parse` takes as the path before it checks the count.
std::vector<std::string_view> pictureFields(std::string_view line) {
    std::vector<std::string_view> found;
    for (std::size_t start = 0;;) {
        const std::size_t bar = line.find(" | ", start);
        found.push_back(trimSpacesTabsAndReturns(
            line.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
        if (bar == std::string_view::npos) return found;
        start = bar + 3;
    }
}

// Words split at spaces; "double quotes" keep a word's spaces. None for an unclosed quote.
std::optional<std::vector<std::string>> pictureWords(std::string_view text) {
    std::vector<std::string> found;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : text) {
        // Quote characters are dropped but still start a word: `a "b c"` gives a and b c, and `""`
        // alone gives one empty word.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) found.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inWord) found.push_back(std::move(word));
    return found;
}

} // namespace

std::string ManualPictureEntry::detailPath() const {
    // The extension counts only when the last dot follows the last slash: "a/b.png" gives
    // "a/b-detail.jpg", and "d.v/shot" gives "d.v/shot-detail.jpg".
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + "-detail.jpg";
}

ManualPictureList ManualPictureList::parse(std::string_view text) {
    ManualPictureList list;
    int number = 0;
    // The `<=` reads a final line that has no newline; a trailing newline gives an empty last
    // line, which is skipped before the break.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = trimSpacesTabsAndReturns(text.substr(start, end - start));
        // Counted before the skip, so blank and comment lines keep the numbering true to the file.
        ++number;
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            if (end == text.size()) break;
            continue;
        }
        const auto fault = [&](const std::string& why) { list.faults.push_back("line " + std::to_string(number) + ": " + why); };
        const std::vector<std::string_view> parts = pictureFields(line);
        ManualPictureEntry entry;
        entry.line = number;
        entry.path = std::string(parts[0]);
        // ".." is refused anywhere in the path, so "a..b.png" fails too.
        if (parts.size() < 2 || parts.size() > 3) fault("a picture line is PATH | COMMAND [| X Y W H]");
        else if (entry.path.empty() || entry.path.front() == '/' || entry.path.find("..") != std::string::npos ||
                 !entry.path.ends_with(".png") || entry.path.find(' ') != std::string::npos)
            fault("the path \"" + entry.path + "\" is not a relative .png path without \"..\" or spaces");
        else if (list.lists(entry.path)) fault("the picture " + entry.path + " is listed twice");
        else if (const std::optional<std::vector<std::string>> command = pictureWords(parts[1]);
                 !command || command->empty() || ((*command)[0] != "ui-probe" && (*command)[0] != "vellora"))
            fault("the command of " + entry.path + " is not ui-probe or vellora with its arguments");
        else {
            entry.tool = (*command)[0];
            entry.arguments.assign(command->begin() + 1, command->end());
            bool good = true;
            if (parts.size() == 3) {
                const std::optional<std::vector<std::string>> numbers = pictureWords(parts[2]);
                int values[4] = {};
                good = numbers && numbers->size() == 4;
                for (std::size_t i = 0; good && i < 4; ++i) {
                    const std::string& n = (*numbers)[i];
                    // `from_chars` must consume the whole word, so "12px" fails. X and Y may be 0,
                    // but width and height must be above 0: "0 0 640 480" passes and "0 0 0 10"
                    // fails; "-1" parses but fails the bound.
                    good = std::from_chars(n.data(), n.data() + n.size(), values[i]).ptr == n.data() + n.size() &&
                           values[i] >= 0 && (i < 2 || values[i] > 0);
                }
                if (good) entry.crop = ManualPictureEntry::Crop{values[0], values[1], values[2], values[3]};
                else fault("the close-up of " + entry.path + " is not X Y W H in pixels");
            }
            // A line with a bad crop adds no entry; it is not kept without its crop.
            if (good) list.entries.push_back(std::move(entry));
        }
        if (end == text.size()) break;
    }
    return list;
}

// Exact, case-sensitive comparison over the accepted entries in order.
bool ManualPictureList::lists(std::string_view path) const {
    for (const ManualPictureEntry& entry : entries)
        if (entry.path == path) return true;
    return false;
}

} // namespace vl
