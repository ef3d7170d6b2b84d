/*
 * Turns the short text of a binding source into a VisualBinding::Source, and a source into a label
 * for people. Track names are matched without regard to case through QString. Track numbers are
 * 1-based in text and 0-based in a Source. A module's label is found through the track's flattened
 * patch and ModuleCatalog, with the node's id added when another node has the same label.
 */
#include "app/visuals/VisualBindingText.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "SynthEngine/patch/Patch.h"
#include "app/values/ReadableName.h"
#include "platform/foundation/TextUtilities.h"

#include <QString>
#include <charconv>
#include <map>

namespace vl {

namespace {

QString bindingQText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string bindingUtf8(const QString& text) {
    return text.toStdString();
}

// The first track with a matching name wins when names repeat; without a song nothing matches.
std::optional<std::int64_t> bindingTrackNamed(const QString& name,
                                              std::optional<std::span<const BindingTrack>> song) {
    if (!song) return std::nullopt;
    for (std::size_t i = 0; i < song->size(); ++i)
        if (bindingQText((*song)[i].name).compare(name, Qt::CaseInsensitive) == 0) return std::int64_t(i);
    return std::nullopt;
}

// "+12", "-3", "7": a whole decimal number within 64 bits, nothing else.
std::optional<std::int64_t> bindingWholeNumber(std::string_view text) {
    // "+12" gives 12 and "-3" gives -3. "--3", "+" and "" give none, because only one sign is
    // removed and at least one digit must follow. from_chars reports values beyond 64 bits, and
    // those give none too. Keeping the sign in the parsed text lets the most negative value parse.
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || negative)) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    const std::string signed_ = (negative ? "-" : "") + std::string(text);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signed_.data(), signed_.data() + signed_.size(), value);
    if (error != std::errc() || end != signed_.data() + signed_.size()) return std::nullopt;
    return value;
}

const BindingTrack* bindingTrackAt(std::int64_t index, std::optional<std::span<const BindingTrack>> song) {
    // A negative index is refused before the unsigned cast, so it cannot wrap to a valid position.
    if (!song || index < 0 || std::uint64_t(index) >= song->size()) return nullptr;
    return &(*song)[std::size_t(index)];
}

std::string bindingTrackLabel(std::int64_t index, std::optional<std::span<const BindingTrack>> song) {
    if (const BindingTrack* track = bindingTrackAt(index, song)) return track->name;
    // The fallback is 1-based, like the "track:" text: index 2 with no matching track reads "Track
    // 3".
    return "Track " + std::to_string(index + 1);
}

// The label of a node by the first rule that gives one: its name, its kind's title, its id.
std::string bindingNodeOwnLabel(const Patch::Node& node, const ModuleCatalog& catalog) {
    if (node.name()) return *node.name();
    if (const ModuleCatalog::Module* module = catalog.module(node.type)) return module->title;
    return std::string(node.id.view());
}

std::string bindingModuleLabel(std::int64_t track, std::string_view path,
                               std::optional<std::span<const BindingTrack>> song) {
    const BindingTrack* owner = bindingTrackAt(track, song);
    // Without the track or its patch, the module is named by its path exactly as stored.
    if (!owner || !owner->patch) return std::string(path);
    const ModuleCatalog& catalog = ModuleCatalog::shared();
    const std::vector<Patch::Node> nodes = owner->patch->flattenedNodes();
    const Patch::Node* found = nullptr;
    std::map<std::string, int> uses;
    for (const Patch::Node& node : nodes) {
        // Every node's label is counted, including nodes after the one found, so a repeat anywhere
        // in the patch triggers the id suffix.
        ++uses[bindingNodeOwnLabel(node, catalog)];
        if (!found && node.id == path) found = &node;
    }
    if (!found) return std::string(path);
    std::string label = bindingNodeOwnLabel(*found, catalog);
    // Two unnamed modules of the same kind both read as that kind's title, so each gets its id in
    // parentheses, as in "Filter (<id>)".
    if (uses[label] > 1) label += " (" + std::string(found->id.view()) + ")";
    return label;
}

constexpr std::string_view bindingMiddleDot = " \u00B7 ";

} // namespace

std::optional<VisualBinding::Source> bindingSourceFromText(std::string_view text,
                                                           std::optional<std::span<const BindingTrack>> song,
                                                           std::int64_t defaultTrack) {
    // The keywords below must be the whole trimmed text and are compared in lower case, so "Level"
    // and " hits " match but "loud" does not.
    const QString whole = trimSpaceSeparatorsAndTabs(bindingQText(text));
    const QString lower = whole.toLower();
    for (const char* word : {"loudness", "level", "volume"})
        if (lower == QLatin1String(word)) return VisualBinding::Loudness{};
    for (const char* word : {"notes", "onset", "hits", "every note"})
        if (lower == QLatin1String(word)) return VisualBinding::Notes{};

    // The text splits at the first colon. The kind is lower-cased but not trimmed, so "track :2"
    // is not understood, while spaces after the colon are dropped.
    const qsizetype colon = whole.indexOf(u':');
    if (colon < 0) return std::nullopt;
    const QString kind = whole.left(colon).toLower();
    QString rest = trimSpaceSeparatorsAndTabs(whole.mid(colon + 1));

    std::optional<std::int64_t> prefixTrack;
    // A "Name/" prefix is read only for kinds other than "track". An unknown track name refuses
    // the whole text. The text after the slash is not trimmed again.
    if (kind != u"track") {
        const qsizetype slash = rest.indexOf(u'/');
        if (slash >= 0) {
            prefixTrack = bindingTrackNamed(rest.left(slash), song);
            if (!prefixTrack) return std::nullopt;
            rest = rest.mid(slash + 1);
        }
    }

    if (kind == u"track") {
        // A track name is tried before a number, so "track:2" selects a track named "2" if there
        // is one, and otherwise index 1.
        if (const std::optional<std::int64_t> named = bindingTrackNamed(rest, song))
            return VisualBinding::Track{*named};
        const std::optional<std::int64_t> number = bindingWholeNumber(bindingUtf8(rest));
        // "track:0" and negative numbers are refused, because numbers in the text start at 1.
        if (!number || *number < 1) return std::nullopt;
        return VisualBinding::Track{*number - 1};
    }
    if (kind != u"knob" && kind != u"signal") return std::nullopt;

    // The split is at the first dot, and both sides must be non-empty. Later dots stay in the
    // second piece: "lfo.out.x" gives node "lfo" and port "out.x", and "lfo." is refused.
    const qsizetype dot = rest.indexOf(u'.');
    std::vector<QString> pieces;
    for (const QString& piece : {dot < 0 ? rest : rest.left(dot), dot < 0 ? QString() : rest.mid(dot + 1)})
        if (!piece.isEmpty()) pieces.push_back(piece);
    if (pieces.size() != 2) return std::nullopt;
    // Without a prefix, defaultTrack is used as given and is not checked against the song.
    const std::int64_t track = prefixTrack.value_or(defaultTrack);
    if (kind == u"knob") return VisualBinding::Knob{track, bindingUtf8(pieces[0]), bindingUtf8(pieces[1])};
    return VisualBinding::Signal{track, bindingUtf8(pieces[0]), bindingUtf8(pieces[1])};
}

std::string bindingSourceLabel(const VisualBinding::Source& source,
                               std::optional<std::span<const BindingTrack>> song) {
    if (std::holds_alternative<VisualBinding::Loudness>(source)) return "Loudness";
    if (std::holds_alternative<VisualBinding::Notes>(source)) return "Every note";
    if (const auto* track = std::get_if<VisualBinding::Track>(&source))
        return bindingTrackLabel(track->index, song) + " hits";
    if (const auto* knob = std::get_if<VisualBinding::Knob>(&source))
        return bindingTrackLabel(knob->track, song) + std::string(bindingMiddleDot) +
               bindingModuleLabel(knob->track, knob->node, song) + " " +
               bindingUtf8(bindingQText(readableName(knob->param)).toLower());
    // Signal is the only alternative left after the four checks above. Its label names the track
    // and module but not the port.
    const auto& signal = std::get<VisualBinding::Signal>(source);
    return bindingTrackLabel(signal.track, song) + std::string(bindingMiddleDot) +
           bindingModuleLabel(signal.track, signal.node, song);
}

} // namespace vl
