/*
 * Reads manual links of the form [title](address). manualLinkMatches finds the bracket pairs in
 * text. ManualLink::parse reads each address through readAddress, which checks the scheme and
 * characters, drops a fragment and percent-decodes the verb and query items, then builds one
 * action from the verb. manualLinks keeps the links that parse and wraps their focus links in the
 * first open link's sound. description writes any action back as one line of text.
 */
#include "app/manual/ManualLink.h"

#include "app/manual/ManualText.h"

#include <QString>
#include <QStringDecoder>

#include <array>
#include <charconv>
#include <map>

namespace vl {

namespace {

constexpr std::string_view scheme = "vellora:";

// A word character as Unicode regular expressions have it: letters, marks, decimal numbers and
// connector punctuation ("_").
bool isWordCodePoint(char32_t c) {
    // In ASCII, only letters, digits and "_" count; other punctuation, space and control
    // characters do not.
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    switch (QChar::category(c)) {
    case QChar::Number_DecimalDigit:
    case QChar::Punctuation_Connector:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetter(c);
    }
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The characters an address may hold as written: printable ASCII without white space and without
// the characters that must always be escaped.
bool isAddressCharacter(char c) {
    // Space, control characters, DEL and every non-ASCII byte are rejected, so anything beyond
    // printable ASCII must arrive percent-escaped.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7f) return false;
    return c != '"' && c != '<' && c != '>' && c != '\\' && c != '^' && c != '`' && c != '{' && c != '|' &&
           c != '}';
}

// The text with its percent escapes read; none when an escape is broken or the bytes are not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters after the "%".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(QByteArrayView(out.data(), qsizetype(out.size())));
    if (decoder.hasError()) return std::nullopt;
    return out;
}

struct QueryItem {
    std::string name;
    std::string value;
};

struct Address {
    std::string verb;
    std::vector<QueryItem> items;
};

// The verb and the query items of a "vellora:" address; none when it is not one or does not read.
std::optional<Address> readAddress(std::string_view address) {
    if (!address.starts_with(scheme)) return std::nullopt;
    for (char c : address)
        if (!isAddressCharacter(c)) return std::nullopt;
    std::string_view rest = address.substr(scheme.size());
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        if (rest.find('#', hash + 1) != std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, hash);
    }
    // "vellora://verb": the verb would be a host, and the path is empty.
    if (rest.starts_with("//")) return Address{};
    const std::size_t question = rest.find('?');
    const std::optional<std::string> verb = percentDecoded(rest.substr(0, question));
    if (!verb) return std::nullopt;
    Address result{*verb, {}};
    if (question == std::string_view::npos) return result;
    std::string_view query = rest.substr(question + 1);
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t equals = item.find('=');
        const std::optional<std::string> name = percentDecoded(item.substr(0, equals));
        const std::optional<std::string> value =
            equals == std::string_view::npos ? std::optional<std::string>("") : percentDecoded(item.substr(equals + 1));
        if (!name || !value) return std::nullopt;
        if (!item.empty()) result.items.push_back({*name, *value});
        if (amp == std::string_view::npos) break;
        query = query.substr(amp + 1);
    }
    return result;
}

// Each name's index must equal its Screen's value: rawValue indexes this array by the enum, and
// screenFromRawValue returns Screen(i).
constexpr std::array<std::string_view, 5> screenNames = {"rack", "flow", "visuals", "library", "song"};

std::string formatted(float value) {
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

// The form is node.param:number, for example "osc-1.cutoff:-0.25" gives node "osc-1", param
// "cutoff" and value -0.25. Only the node may hold "-", and "." is no word character, so the first
// "." ends the node.
std::optional<ManualLink::ListenSetting> ManualLink::ListenSetting::parse(std::string_view text) {
    // node: [\w-]+ and param: \w+, word characters in Unicode's sense
    const auto wordEnd = [&](std::size_t i, bool dash) {
        while (i < text.size()) {
            std::size_t length = 1;
            // Steps over whole code points, moving by the length decode reports.
            const char32_t c = manualtext::decode(text, i, length);
            if (!(isWordCodePoint(c) || (dash && c == '-'))) break;
            i += length;
        }
        return i;
    };
    std::size_t i = wordEnd(0, true);
    if (i == 0 || i >= text.size() || text[i] != '.') return std::nullopt;
    const std::string_view node = text.substr(0, i);
    const std::size_t paramStart = ++i;
    i = wordEnd(i, false);
    if (i == paramStart || i >= text.size() || text[i] != ':') return std::nullopt;
    const std::string_view param = text.substr(paramStart, i - paramStart);
    const std::size_t numberStart = ++i;
    if (i < text.size() && text[i] == '-') ++i;
    const std::size_t digitsStart = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    if (i == digitsStart || i != text.size()) return std::nullopt;
    const std::string_view number = text.substr(numberStart);
    float value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return std::nullopt;
    return ListenSetting{std::string(node), std::string(param), value};
}

std::string_view ManualLink::rawValue(Screen screen) {
    return screenNames[std::size_t(screen)];
}

std::optional<ManualLink::Screen> ManualLink::screenFromRawValue(std::string_view rawValue) {
    for (std::size_t i = 0; i < screenNames.size(); ++i)
        if (screenNames[i] == rawValue) return Screen(i);
    return std::nullopt;
}

// try_emplace keeps the first value of a repeated name. value needs the name to be present;
// nonEmpty also needs a non-empty value. So "open?patch=" fails, while "show?view=" reaches
// screenFromRawValue with "" and fails there.
std::optional<ManualLink> ManualLink::parse(std::string_view address, const TutorialLookup& tutorials) {
    const std::optional<Address> read = readAddress(address);
    if (!read) return std::nullopt;
    std::map<std::string, std::string, std::less<>> query;
    for (const QueryItem& item : read->items) query.try_emplace(item.name, item.value);
    const auto value = [&](std::string_view name) -> const std::string* {
        const auto found = query.find(name);
        return found != query.end() ? &found->second : nullptr;
    };
    const auto nonEmpty = [&](std::string_view name) -> const std::string* {
        const std::string* found = value(name);
        return found != nullptr && !found->empty() ? found : nullptr;
    };

    const std::string& verb = read->verb;
    if (verb == "open") {
        if (const std::string* patch = nonEmpty("patch")) return ManualLink{OpenPatch{*patch}};
        return std::nullopt;
    }
    if (verb == "show") {
        const std::string* view = value("view");
        if (view == nullptr) return std::nullopt;
        if (const std::optional<Screen> screen = screenFromRawValue(*view)) return ManualLink{Show{*screen}};
        return std::nullopt;
    }
    if (verb == "song") {
        if (const std::string* name = nonEmpty("name")) return ManualLink{PlaySong{*name}};
        return std::nullopt;
    }
    if (verb == "tutorial") {
        const std::string* id = value("id");
        // A tutorial link needs a lookup that exists and accepts the id.
        if (id == nullptr || !tutorials || !tutorials(*id)) return std::nullopt;
        return ManualLink{Tutorial{*id}};
    }
    if (verb == "listen") {
        const std::string* patch = nonEmpty("patch");
        if (patch == nullptr) return std::nullopt;
        Listen listen{*patch, std::nullopt, {}};
        // An unknown phrase leaves whatever fromRawValue gives, which is none for a name it does
        // not know.
        if (const std::string* phrase = value("phrase")) listen.phrase = PatchKind::fromRawValue(*phrase);
        // Settings come from the raw items, not the map, so every "set" counts, in order. A set
        // that does not parse is skipped, not treated as a failure.
        for (const QueryItem& item : read->items)
            if (item.name == "set")
                if (std::optional<ListenSetting> setting = ListenSetting::parse(item.value))
                    listen.settings.push_back(std::move(*setting));
        return ManualLink{std::move(listen)};
    }
    if (verb == "focus") {
        // A panel takes precedence over a module. An unknown panel fails the link rather than
        // falling back to the module.
        if (const std::string* panel = value("panel")) {
            if (const std::optional<Synth::Control> control = Synth::Control::fromRawValue(*panel))
                return ManualLink{FocusPanel{*control}};
            return std::nullopt;
        }
        const std::string* module = nonEmpty("module");
        if (module == nullptr) return std::nullopt;
        Focus focus{*module, std::nullopt, std::nullopt};
        if (const std::string* param = value("param")) focus.param = *param;
        if (const std::string* port = value("port")) focus.port = *port;
        return ManualLink{std::move(focus)};
    }
    return std::nullopt;
}

// For example, a listen link gives "listen NAME phrase=P set=osc.cutoff:0.5". A FocusIn with no
// inner link shows empty parentheses.
std::string ManualLink::description() const {
    struct Describe {
        std::string operator()(const OpenPatch& open) const { return "openPatch " + open.name; }
        std::string operator()(const Show& show) const { return "show " + std::string(rawValue(show.screen)); }
        std::string operator()(const PlaySong& song) const { return "playSong " + song.name; }
        std::string operator()(const Focus& focus) const {
            std::string text = "focus " + focus.module;
            if (focus.param) text += " param=" + *focus.param;
            if (focus.port) text += " port=" + *focus.port;
            return text;
        }
        std::string operator()(const FocusPanel& panel) const {
            return "focusPanel " + std::string(panel.control.rawValue());
        }
        std::string operator()(const Tutorial& tutorial) const { return "tutorial " + tutorial.id; }
        std::string operator()(const FocusIn& focusIn) const {
            return "focusIn " + focusIn.patch + " (" + (focusIn.link ? focusIn.link->description() : "") + ")";
        }
        std::string operator()(const Listen& listen) const {
            std::string text = "listen " + listen.patch;
            if (listen.phrase) text += " phrase=" + std::string(listen.phrase->rawValue());
            for (const ListenSetting& setting : listen.settings)
                text += " set=" + setting.node + "." + setting.param + ":" + formatted(setting.value);
            return text;
        }
    };
    return std::visit(Describe{}, action);
}

// Each match keeps its title, its target and the offset of its "[". When a candidate fails, the
// scan resumes just after its "[", so in "[a [b](c)" the second bracket is still found.
std::vector<ManualLinkMatch> manualLinkMatches(std::string_view text) {
    // "[" title (no "]", at least one) "]" "(" target (no ")", at least one) ")"
    std::vector<ManualLinkMatch> matches;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('[', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = text.find(']', open + 1);
        if (close == std::string_view::npos) break;
        // Skips an empty title "[]" and a "]" that is not directly followed by "(".
        if (close == open + 1 || close + 1 >= text.size() || text[close + 1] != '(') {
            at = open + 1;
            continue;
        }
        const std::size_t end = text.find(')', close + 2);
        // Skips an empty target "()".
        if (end == std::string_view::npos || end == close + 2) {
            at = open + 1;
            continue;
        }
        matches.push_back({std::string(text.substr(open + 1, close - open - 1)),
                           std::string(text.substr(close + 2, end - close - 2)), open});
        at = end + 1;
    }
    return matches;
}

// Targets that do not parse are dropped. The first parsed open link in text order names the sound.
// Every focus and focusPanel link, including any before that open link, becomes a FocusIn holding
// that name and a shared pointer to its original link. Without an open link, the items are
// returned unchanged.
std::vector<ManualLinkItem> manualLinks(std::string_view text, const ManualLink::TutorialLookup& tutorials) {
    std::vector<ManualLinkItem> items;
    for (ManualLinkMatch& match : manualLinkMatches(text))
        if (std::optional<ManualLink> link = ManualLink::parse(match.target, tutorials))
            items.push_back({std::move(match.title), std::move(*link)});
    const std::string* openName = nullptr;
    for (const ManualLinkItem& item : items)
        if (const auto* open = std::get_if<ManualLink::OpenPatch>(&item.link.action)) {
            openName = &open->name;
            break;
        }
    if (openName == nullptr) return items;
    // Each FocusIn gets its own copy of the name, not a pointer into items.
    const std::string name = *openName;
    for (ManualLinkItem& item : items)
        if (std::holds_alternative<ManualLink::Focus>(item.link.action) ||
            std::holds_alternative<ManualLink::FocusPanel>(item.link.action))
            item.link = ManualLink{ManualLink::FocusIn{name, std::make_shared<const ManualLink>(std::move(item.link))}};
    return items;
}

} // namespace vl
