// What a link in the manual or a tutorial's step does in the application: open a sound, show a
// screen, play a built-in song, point at a module, a knob or a port of the open sound, start a
// tutorial, or play a short phrase on a sound with some settings changed. Plain values.
//
// Threads: any.
#pragma once

#include "app/values/PatchKind.h"
#include "app/designs/Synth.h"

#include <memory>
#include <optional>
#include <string>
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
    };
    struct Listen {
        std::string patch;
        std::optional<PatchKind> phrase;
        std::vector<ListenSetting> settings;
        bool operator==(const Listen&) const = default;
    };

    std::variant<OpenPatch, Show, PlaySong, Focus, FocusPanel, Tutorial, FocusIn, Listen> action;

    bool operator==(const ManualLink&) const = default;

    // The tutorial a link starts; none for every other link.
    const std::string* tutorialID() const {
        const auto* tutorial = std::get_if<Tutorial>(&action);
        return tutorial != nullptr ? &tutorial->id : nullptr;
    }
};

} // namespace vl
