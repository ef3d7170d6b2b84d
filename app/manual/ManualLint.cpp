/*
 * Checks an assembled manual text against a world of lookups and collects faults, each with a file
 * and line. A Linter splits the text into line views once, then run walks them. A run of quote
 * lines forms a box: the links of a Try or Listen box are parsed and checked against the sounds,
 * songs, tutorials and catalogue. Other lines get picture checks and, before the Appendix B line,
 * a search for engine type names. After the walk, the text is parsed as a Manual to find missing
 * chapters and catalogue types absent from Appendix B, so those faults come last; fault turns a
 * line index into a file and line through the optional source map.
 */
#include "app/manual/ManualLint.h"

#include "app/manual/Manual.h"
#include "app/manual/ManualFocus.h"
#include "app/manual/ManualText.h"
#include "platform/foundation/TextUtilities.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace vl {

using namespace manualtext;

namespace {

std::string valueText(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string inQuotes(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// The line with its quote markers, list markers and indentation taken off.
std::string_view content(std::string_view line) {
    // Repeats until neither a ">" nor a list marker leads, so nested forms such as "> - text" come
    // down to "text"; a blank line gives an empty view.
    while (true) {
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) return {};
        line = line.substr(first);
        if (line.starts_with(">")) {
            line = line.substr(1);
            continue;
        }
        if (const std::optional<ListMarker> marker = listMarker(line)) {
            line = line.substr(marker->length);
            continue;
        }
        return line;
    }
}

// The text of a line of a box, as the reader sees it: its quote markers off.
std::string_view boxInner(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    line = line.substr(first);
    // Called only on quote lines, so the first character is ">". It drops "> " when a space
    // follows, else the ">" alone.
    return line.substr(line.starts_with("> ") ? 2 : 1);
}

// Where the whole module type stands in the text (not the start of a longer one: "fx.reverb@1" in
// "fx.reverb@12"), from `from` on; npos when nowhere.
std::size_t findType(std::string_view text, std::string_view type, std::size_t from = 0) {
    for (std::size_t at = text.find(type, from); at != std::string_view::npos; at = text.find(type, at + 1)) {
        const std::size_t end = at + type.size();
        // A type starts cleanly unless a letter, digit or "." sits before it, so "xfx.reverb@1"
        // does not hold "fx.reverb@1". It ends cleanly unless a digit follows. A rejected place
        // resumes one byte later, so later or overlapping occurrences are still found.
        const bool startsClean = at == 0 || !(std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '.');
        const bool endsClean = end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]));
        if (startsClean && endsClean) return at;
    }
    return std::string_view::npos;
}

bool isQuoteLine(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '>';
}

class Linter {
public:
    Linter(std::string_view text, const std::string& fileName, const ManualSourceMap* map, const ManualLintWorld& world)
        : text_(text), fileName_(fileName), map_(map), world_(world) {
        // Splits at every "\n" and keeps empty lines: "a\n" gives "a" and "", and empty text gives
        // one empty line. So there is always at least one line, and an index plus 1 is the line
        // number.
        std::size_t start = 0;
        while (start <= text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines_.push_back(text.substr(start, end - start));
            if (end == text.size()) break;
            start = end + 1;
        }
    }

    std::vector<ManualLintFault> run() {
        // Lines from the Appendix B heading on are exempt from the type-name check, since the
        // reference is where types belong; with no such heading, only the last line is exempt.
        const std::size_t reference = appendixLine();
        for (std::size_t i = 0; i < lines_.size();) {
            // A run of consecutive quote lines is one box and is handled whole: box reads the
            // links spread over its lines, and i jumps past the run.
            if (isQuoteLine(lines_[i])) {
                std::size_t j = i;
                while (j < lines_.size() && isQuoteLine(lines_[j])) ++j;
                for (std::size_t k = i; k < j && k < reference; ++k) typeNames(k);
                box(i, j);
                i = j;
                continue;
            }
            if (i < reference) typeNames(i);
            picture(i);
            ++i;
        }
        // Every tutorial id is accepted here because only section titles and parts are needed.
        // These checks run after the line walk, so their faults follow all the others.
        const Manual manual = Manual::parse(text_, [](std::string_view) { return true; });
        chapters(manual);
        appendix(manual);
        return std::move(faults_);
    }

private:
    void fault(std::size_t index, std::string message) {
        // Line numbers count from 1 while indices count from 0. Without a map, or for a line the
        // map does not place, the fault names the file given.
        const int line = int(index) + 1;
        // Lines the assembler made (the title line, the module reference) have no text file to
        // name: the made file and its line are named instead.
        if (map_ != nullptr)
            if (const std::optional<ManualSourceMap::Place> place = map_->locate(line);
                place && place->file != moduleReferenceSource && place->file != untitledSource) {
                faults_.push_back({place->file, place->line, std::move(message)});
                return;
            }
        faults_.push_back({fileName_, line, std::move(message)});
    }

    void picture(std::size_t index) {
        // Quote and list markers come off first, so a picture inside a box or a list item is found
        // too. Checks stop at the first fault, in this order: absolute, "..", not listed, no file.
        const std::optional<PictureLine> picture = pictureLine(content(lines_[index]));
        if (!picture) return;
        const std::string path(picture->path);
        if (path.starts_with("/")) return fault(index, "the picture path " + inQuotes(path) + " is absolute");
        if (path.find("..") != std::string::npos)
            return fault(index, "the picture path " + inQuotes(path) + " holds \"..\"");
        if (world_.listedPictures &&
            std::find(world_.listedPictures->begin(), world_.listedPictures->end(), path) == world_.listedPictures->end())
            return fault(index, "the picture " + inQuotes(path) + " is not in the list of pictures (pictures.txt)");
        // An empty folder turns off only the existence check; the earlier checks have already run.
        if (world_.pictureFolder.empty()) return;
        const QFileInfo file(QString::fromStdString(world_.pictureFolder + "/" + path));
        if (!file.isFile()) fault(index, "the picture path " + inQuotes(path) + " names no file");
    }

    void box(std::size_t from, std::size_t to) {
        const std::string_view first = trimSpacesAndTabs(boxInner(lines_[from]));
        // Only a box whose first line starts with the Try or Listen label is a link box. Any other
        // quote box gets the picture checks its lines would get outside a box, and a link box gets
        // none.
        const bool isTry = first.starts_with("*Try:*");
        const bool isListen = first.starts_with("*Listen:*");
        if (!isTry && !isListen) {
            for (std::size_t i = from; i < to; ++i) picture(i);
            return;
        }
        struct Found {
            std::size_t line;
            ManualLinkMatch match;
            std::optional<ManualLink> link;
        };
        std::vector<Found> links;
        for (std::size_t i = from; i < to; ++i)
            for (ManualLinkMatch& match : manualLinkMatches(boxInner(lines_[i]))) {
                // Every tutorial id reads here, so a link to an unknown tutorial is reported by
                // check as having no tutorial, not as a link that does not read.
                std::optional<ManualLink> link = ManualLink::parse(match.target, [](std::string_view) { return true; });
                links.push_back({i, std::move(match), std::move(link)});
            }
        // Focus links point into the first sound the box opens.
        const std::string* boxSound = nullptr;
        // Only links that read count. A box with no open link leaves boxSound null, and its focus
        // links go unchecked.
        for (const Found& found : links)
            if (const auto* open = found.link ? std::get_if<ManualLink::OpenPatch>(&found.link->action) : nullptr) {
                boxSound = &open->name;
                break;
            }
        for (const Found& found : links) {
            const std::string written = "[" + found.match.title + "](" + found.match.target + ")";
            if (!found.link) {
                fault(found.line, "the link " + written + " does not read");
                continue;
            }
            if (const auto* listen = std::get_if<ManualLink::Listen>(&found.link->action)) {
                // A "set" item that does not read is dropped from the link without a word.
                const std::string& target = found.match.target;
                std::size_t sets = 0;
                // Counts "set=" only as a query key, after "?" or "&". For
                // "vellora:listen?patch=Init&set=osc1.detune:0.25&set=x", two are written but one
                // parses, so the fault is raised; the link still goes on to check.
                for (std::size_t at = target.find("set="); at != std::string::npos; at = target.find("set=", at + 1))
                    if (at > 0 && (target[at - 1] == '&' || target[at - 1] == '?')) ++sets;
                if (sets > listen->settings.size())
                    fault(found.line, "a listen setting of " + written + " does not read (NODE.SETTING:NUMBER)");
            }
            check(found.line, *found.link, boxSound);
        }
    }

    std::optional<Patch> sound(std::string_view name) const {
        return world_.sound ? world_.sound(name) : std::nullopt;
    }

    void check(std::size_t line, const ManualLink& link, const std::string* boxSound) {
        if (const auto* open = std::get_if<ManualLink::OpenPatch>(&link.action)) {
            // A world without a sound lookup finds no sound, so every open link then faults.
            if (!sound(open->name)) fault(line, "no sound is named " + inQuotes(open->name));
        } else if (const auto* show = std::get_if<ManualLink::Show>(&link.action)) {
            if (show->screen != ManualLink::Screen::song)
                fault(line, "the manual shows only the song screen, not " +
                                inQuotes(ManualLink::rawValue(show->screen)));
        } else if (const auto* song = std::get_if<ManualLink::PlaySong>(&link.action)) {
            // A missing song or tutorial lookup makes every link of that kind a fault.
            if (!world_.song || !world_.song(song->name)) fault(line, "no built-in song is named " + inQuotes(song->name));
        } else if (const auto* tutorial = std::get_if<ManualLink::Tutorial>(&link.action)) {
            if (!world_.tutorial || !world_.tutorial(tutorial->id)) fault(line, "no tutorial has the id " + inQuotes(tutorial->id));
        } else if (const auto* listen = std::get_if<ManualLink::Listen>(&link.action)) {
            checkListen(line, *listen);
        } else if (std::holds_alternative<ManualLink::Focus>(link.action) ||
                   std::holds_alternative<ManualLink::FocusPanel>(link.action)) {
            // A focus without a sound to open points into whatever is open: nothing to check.
            if (boxSound == nullptr) return;
            const std::optional<Patch> patch = sound(*boxSound);
            // A box sound that does not exist was already reported by its open link, so no focus
            // fault is added for it.
            if (patch && !manualFocusTarget(*patch, link))
                fault(line, "the focus " + inQuotes(link.description()) + " finds nothing in " + inQuotes(*boxSound));
        }
    }

    void checkListen(std::size_t line, const ManualLink::Listen& listen) {
        const std::optional<Patch> patch = sound(listen.patch);
        // Without the sound, none of its settings can be checked, so one fault covers the link.
        if (!patch) return fault(line, "no sound is named " + inQuotes(listen.patch));
        for (const ManualLink::ListenSetting& setting : listen.settings) {
            const std::string name = setting.node + "." + setting.param;
            // Without a catalogue, the settings' nodes and ranges are not checked.
            if (world_.catalogue == nullptr) continue;
            if (const std::optional<ListenSettingProblem> problem =
                    listenSettingProblem(*patch, setting, *world_.catalogue)) {
                const std::string why = *problem == ListenSettingProblem::noNode ? "has no node " + inQuotes(setting.node)
                                        : *problem == ListenSettingProblem::noModule
                                            ? "has a node " + inQuotes(setting.node) + " of a type the catalogue lacks"
                                            : "has no setting " + inQuotes(name);
                fault(line, "the listen setting " + name + ": " + inQuotes(listen.patch) + " " + why);
                continue;
            }
            // Reached only when listenSettingProblem reported none of its problems for this
            // setting. The range is inclusive: with min 0 and max 1, both 0 and 1 pass and 1.5
            // faults. Only the first node with the id is read.
            for (const Patch::Node& node : patch->nodes) {
                if (node.id.view() != setting.node) continue;
                const ModuleCatalog::Param* param = world_.catalogue->module(node.type.view())->param(setting.param);
                if (setting.value < param->min || setting.value > param->max)
                    fault(line, "the listen setting " + name + ":" + valueText(setting.value) + " lies outside " +
                                    valueText(param->min) + " to " + valueText(param->max));
                break;
            }
        }
    }

    // The line of the first "## " heading that begins "Chapter N ·" for a chapter after `chapter`,
    // else of the first part line after the last chapter, else the last line.
    std::size_t placeForChapter(int chapter) const {
        // If chapter 3 is missing, the fault lands on chapter 4's heading if present, else chapter
        // 5's, and so on. A missing last chapter lands on the appendix line.
        for (int later = chapter + 1; later <= world_.chapters; ++later) {
            const std::string heading = "## " + Manual::chapterPrefix(later);
            for (std::size_t i = 0; i < lines_.size(); ++i)
                if (lines_[i].starts_with(heading)) return i;
        }
        return appendixLine();
    }

    std::size_t appendixLine() const {
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].starts_with("# Appendix B")) return i;
        // Without an Appendix B heading, the last line is used; run also uses this line as the
        // point where the type-name check stops.
        return lines_.empty() ? 0 : lines_.size() - 1;
    }

    void chapters(const Manual& manual) {
        for (int chapter = 1; chapter <= world_.chapters; ++chapter) {
            const std::string prefix = Manual::chapterPrefix(chapter);
            bool found = false;
            for (const Manual::Section& section : manual.sections)
                if (section.title.starts_with(prefix)) found = true;
            if (!found) fault(placeForChapter(chapter), "chapter " + std::to_string(chapter) + " is missing (no section titled \"" + prefix + " …\")");
        }
    }

    // The chapters speak of modules by the names their cards show: an engine type ("filter.svf@1")
    // belongs in the module reference alone.
    void typeNames(std::size_t index) {
        if (world_.catalogue == nullptr) return;
        // Every catalogue type is searched on every line, so a line naming two types gets two
        // faults. A module with no title is named by its type in the hint.
        for (const ModuleCatalog::Module& module : world_.catalogue->modules)
            if (findType(lines_[index], module.type) != std::string_view::npos)
                fault(index, "the module type " + module.type + " shows in the text; name the module as its card does (" +
                                 (module.title.empty() ? module.type : module.title) + ")");
    }

    void appendix(const Manual& manual) {
        if (world_.catalogue == nullptr) return;
        std::string appendixText;
        for (const Manual::Section& section : manual.sections)
            if (section.part.starts_with("Appendix B")) appendixText += section.title + "\n" + section.text + "\n";
        // Each absent type is its own fault, and all of them sit at the appendix line.
        for (const ModuleCatalog::Module& module : world_.catalogue->modules)
            if (findType(appendixText, module.type) == std::string_view::npos)
                fault(appendixLine(), "the module type " + module.type + " is missing from Appendix B");
    }

    // These are views into the text given to lintManual, and lines_ views into the same buffer.
    // fileName_ and world_ are references, so a Linter must not outlive the call that made it,
    // which lintManual keeps to.
    std::string_view text_;
    const std::string& fileName_;
    const ManualSourceMap* map_;
    const ManualLintWorld& world_;
    std::vector<std::string_view> lines_;
    std::vector<ManualLintFault> faults_;
};

} // namespace

std::string ManualLintFault::text() const {
    return file + ":" + std::to_string(line) + ": " + message;
}

std::vector<ManualLintFault> lintManual(std::string_view text, const std::string& fileName,
                                        const ManualSourceMap* map, const ManualLintWorld& world) {
    return Linter(text, fileName, map, world).run();
}

} // namespace vl
