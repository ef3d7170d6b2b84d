// The one failure of reading a sound and of getting it into the engine. The reader throws the first
// two cases; loading a patch and changing a setting of the running patch throw the others. Callers
// tell the cases apart and word the text for people themselves. Any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace vl {

class PatchError : public std::exception {
public:
    enum class Case {
        invalidJSON,         // text: the document could not be read as a patch, and why
        futureSchemaVersion, // version: the document's "schemaVersion", newer than this reader knows
        unknownType,         // node, type: a node's module type is unknown to the engine
        missingNode,         // node, link: a link (or a setting change) names a node that does not exist
        unknownPort,         // node, link, detail: a link names a port that the node's kind does not have
        portTypeMismatch,    // link, detail: a link joins ports of kinds that do not fit
        cycle,               // nodes: a feedback loop through these nodes
        loopRefused,         // node, reason: the engine refuses a feedback loop at this node
        duplicateId,         // text: an id used twice
        noOutput,            // text: why the patch has no usable output
        unknownParam,        // node, param: a setting that the node's kind does not have
        sectionMismatch,     // link, crossing, node: a link joining sections that do not meet, how it
                             // joins them, and the node it goes into (empty for voicesToEffects)
        busy,                // the engine cannot take the request now; try again
        tooLarge,            // node: the patch needs more sound memory than the engine allows; the node
                             // that takes it past the limit (empty when memory ran out while it loaded)
    };

    // How a link refused as a sectionMismatch joins sections that do not meet.
    enum class Crossing {
        voicesToEffects,  // a signal between a per-voice module and an effect, not through voices@1
        settingFromVoice, // a wire into a setting of a module played once per patch, from one per voice
        trackNotes,       // the track's notes into a module other than a Voice, a Plugin or the Player
        noteModule,       // a note module linked to another section, not into the voice's notes
        visualModule,     // a visual module linked to modules of two sections
    };

    static PatchError invalidJSON(std::string text);
    static PatchError futureSchemaVersion(std::int64_t version);
    static PatchError unknownType(std::string node, std::string type);
    static PatchError missingNode(std::string node, std::string link);
    static PatchError unknownPort(std::string node, std::string link, std::string detail);
    static PatchError portTypeMismatch(std::string link, std::string detail);
    static PatchError cycle(std::vector<std::string> nodes);
    static PatchError loopRefused(std::string node, std::string reason);
    static PatchError duplicateId(std::string id);
    static PatchError noOutput(std::string reason);
    static PatchError unknownParam(std::string node, std::string param);
    static PatchError sectionMismatch(std::string link, Crossing crossing = Crossing::voicesToEffects,
                                      std::string node = {});
    static PatchError busy();
    static PatchError tooLarge(std::string node);
    // The refusal of a sound whose flattening joins Patch::maxFlatLinks links or more (an invalidJSON).
    static PatchError tooManyLinks();

    Case errorCase() const { return case_; }
    // The payload; a field the case does not carry is empty (or 0).
    const std::string& text() const { return payload_.text; } // invalidJSON, duplicateId, noOutput
    std::int64_t version() const { return payload_.version; } // futureSchemaVersion
    const std::string& node() const { return payload_.node; }
    const std::string& type() const { return payload_.type; }
    const std::string& link() const { return payload_.link; }
    const std::string& detail() const { return payload_.detail; }
    const std::vector<std::string>& nodes() const { return payload_.nodes; }
    const std::string& reason() const { return payload_.reason; }
    const std::string& param() const { return payload_.param; }
    Crossing crossing() const { return payload_.crossing; } // sectionMismatch

    // One line for logs and developer tools: the case and its payload, such as
    // futureSchemaVersion(4) or unknownType(node: "osc", type: "osc.saw@9").
    const char* what() const noexcept override { return description_.c_str(); }

    // The same case with equal payloads.
    friend bool operator==(const PatchError& a, const PatchError& b) {
        return a.case_ == b.case_ && a.payload_ == b.payload_;
    }

private:
    struct Payload {
        std::string text{};
        std::int64_t version = 0;
        std::string node{}, type{}, link{}, detail{};
        std::vector<std::string> nodes{};
        std::string reason{}, param{};
        Crossing crossing = Crossing::voicesToEffects;
        bool operator==(const Payload&) const = default;
    };

    PatchError(Case errorCase, Payload payload);

    Case case_;
    Payload payload_;
    std::string description_;
};

} // namespace vl
