// What a link in the manual or a tutorial's step does in the application: open a sound, show a
// screen, play a built-in song, point at a module, a knob or a port of the open sound, start a
// tutorial, or play a short phrase on a sound with some settings changed. Plain values, with their
// text form ("vellora:verb?name=value&…") and the link list of a manual box.
//
// Threads: any.
#pragma once

#include "app/values/PatchKind.h"
#include "app/designs/Synth.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vl {

struct ManualLink {
    // The screens a link can show or a tutorial can ask about.
    enum class Screen { rack, flow, visuals, library, song };

    struct OpenPatch {
        std::string name;
        bool operator==(const OpenPatch&) const = default;
    };
    struct Show {
        Screen screen;
        bool operator==(const Show&) const = default;
    };
    struct PlaySong {
        std::string name;
        bool operator==(const PlaySong&) const = default;
    };
    struct Focus {
        std::string module;
        std::optional<std::string> param;
        std::optional<std::string> port;
        bool operator==(const Focus&) const = default;
    };
    struct FocusPanel {
        Synth::Control control;
        bool operator==(const FocusPanel&) const = default;
    };
    struct Tutorial {
        std::string id;
        bool operator==(const Tutorial&) const = default;
    };
    struct FocusIn {
        std::string patch;
        std::shared_ptr<const ManualLink> link; // never null
        bool operator==(const FocusIn& other) const {
            return patch == other.patch && (link == other.link || (link && other.link && *link == *other.link));
        }
    };
    struct ListenSetting {
        std::string node;
        std::string param;
        float value = 0;
        bool operator==(const ListenSetting&) const = default;

        // "node.param:value" (node: word characters and "-"; param: word characters; value: an
        // optional "-" then digits and points, read as a 32-bit float); none for any other text.
        static std::optional<ListenSetting> parse(std::string_view text);
    };
    struct Listen {
        std::string patch;
        std::optional<PatchKind> phrase;
        std::vector<ListenSetting> settings;
        bool operator==(const Listen&) const = default;
    };

    std::variant<OpenPatch, Show, PlaySong, Focus, FocusPanel, Tutorial, FocusIn, Listen> action;

    bool operator==(const ManualLink&) const = default;

    // Whether a tutorial id names a tutorial the application has (the session's catalogue; the
    // lint's list of built-in ids).
    using TutorialLookup = std::function<bool(std::string_view id)>;

    // The link of an address "vellora:VERB?QUERY"; none for any address that is not a valid link.
    // A tutorial link is valid only for an id the lookup knows (none: no tutorial link is valid).
    static std::optional<ManualLink> parse(std::string_view address, const TutorialLookup& tutorials);

    // The screen's raw value ("rack" … "song"), and the screen of a raw value (exact; none else).
    static std::string_view rawValue(Screen screen);
    static std::optional<Screen> screenFromRawValue(std::string_view rawValue);

    // One line for people and probes: "openPatch Warm Pad", "focus filter param=cutoff",
    // "focusIn Pluck (focus amp param=attack)", "listen Init phrase=lead set=osc1.detune:0.25" …
    std::string description() const;

    // The tutorial a link starts; none for every other link.
    const std::string* tutorialID() const {
        const auto* tutorial = std::get_if<Tutorial>(&action);
        return tutorial != nullptr ? &tutorial->id : nullptr;
    }
};

// One link of a "Try" or "Listen" box: the text shown and the link.
struct ManualLinkItem {
    std::string title;
    ManualLink link;
    bool operator==(const ManualLinkItem&) const = default;
};

// The links of a box's text: every "[title](target)" whose target reads as a link, in order; when
// one of them opens a sound, every focus link of the box becomes a focusIn on the first such sound.
std::vector<ManualLinkItem> manualLinks(std::string_view text, const ManualLink::TutorialLookup& tutorials);

// One "[title](target)" of a box's text, read or not: where it stands (bytes into the text).
struct ManualLinkMatch {
    std::string title;
    std::string target;
    std::size_t offset = 0;
};
// Every "[title](target)" of the text, left to right, without reading the targets.
std::vector<ManualLinkMatch> manualLinkMatches(std::string_view text);

} // namespace vl
