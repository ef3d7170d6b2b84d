/*
 * Builds each PatchError from its case and payload, and writes once, at construction, the one-line
 * description that what() returns. Each named factory fills only the payload fields its case
 * carries. The constructor then chooses by case which of those fields to print and under what
 * labels. The name tables are indexed by the enum values, and the static_asserts tie their lengths
 * to the last enumerator, so a case added without a name stops the build. tooManyLinks is an
 * invalidJSON with a fixed text built from Patch::maxFlatLinks.
 */
#include "SynthEngine/patch/PatchError.h"

#include "SynthEngine/json/JsonDocument.h"
#include "SynthEngine/patch/Patch.h"

#include <iterator>

namespace vl {

namespace {

// Case names in the order of PatchError::Case.
constexpr const char* caseNames[] = {
    "invalidJSON", "futureSchemaVersion", "unknownType", "missingNode", "unknownPort",  "portTypeMismatch",
    "cycle",       "loopRefused",         "duplicateId", "noOutput",    "unknownParam", "sectionMismatch",
    "busy",        "tooLarge"};
// Only the count is checked, not the order: the names must stay in the enum's order by hand, or a
// case is printed under another case's name.
static_assert(std::size(caseNames) == std::size_t(PatchError::Case::tooLarge) + 1, "every case has its name");

constexpr const char* crossingNames[] = {"voicesToEffects", "settingFromVoice", "trackNotes", "noteModule",
                                         "visualModule"};
static_assert(std::size(crossingNames) == std::size_t(PatchError::Crossing::visualModule) + 1,
              "every crossing has its name");

} // namespace

// The description is made here, so what() can stay noexcept and only return a member's buffer.
// operator== compares case and payload but not description_.
PatchError::PatchError(Case errorCase, Payload payload) : case_(errorCase), payload_(std::move(payload)) {
    // Texts are quoted as JSON strings, so that the description stays on one line whatever they hold.
    std::string out = caseNames[std::size_t(case_)];
    // Prints "(label: value, ...)" with ", " between fields and each value quoted. It takes
    // pointers, so no payload string is copied. An unknownPort of node "vca", link "l1" and detail
    // "x" gives unknownPort(node: "vca", link: "l1", detail: "x").
    const auto labelled = [&](std::initializer_list<std::pair<const char*, const std::string*>> fields) {
        out += '(';
        bool first = true;
        for (const auto& [label, value] : fields) {
            if (!first) out += ", ";
            first = false;
            out += label;
            out += ": ";
            out += quotedJson(*value);
        }
        out += ')';
    };
    switch (case_) {
    // These three keep their payload in text and print it without a label, for example
    // duplicateId("vca").
    case Case::invalidJSON:
    case Case::duplicateId:
    case Case::noOutput:
        out += "(" + quotedJson(payload_.text) + ")";
        break;
    case Case::futureSchemaVersion:
        out += "(" + std::to_string(payload_.version) + ")";
        break;
    case Case::unknownType:
        labelled({{"node", &payload_.node}, {"type", &payload_.type}});
        break;
    case Case::missingNode:
        labelled({{"node", &payload_.node}, {"link", &payload_.link}});
        break;
    case Case::unknownPort:
        labelled({{"node", &payload_.node}, {"link", &payload_.link}, {"detail", &payload_.detail}});
        break;
    case Case::portTypeMismatch:
        labelled({{"link", &payload_.link}, {"detail", &payload_.detail}});
        break;
    // Element by element: nodes "a" and "b" give cycle(nodes: ["a", "b"]), and an empty list gives
    // cycle(nodes: []).
    case Case::cycle: {
        out += "(nodes: [";
        for (std::size_t i = 0; i < payload_.nodes.size(); ++i)
            out += (i ? ", " : "") + quotedJson(payload_.nodes[i]);
        out += "])";
        break;
    }
    case Case::loopRefused:
        labelled({{"node", &payload_.node}, {"reason", &payload_.reason}});
        break;
    case Case::unknownParam:
        labelled({{"node", &payload_.node}, {"param", &payload_.param}});
        break;
    case Case::sectionMismatch:
        // sectionMismatch(link) with the default arguments arrives here as voicesToEffects with an
        // empty node and prints only the link. Any other crossing, or a voicesToEffects with a
        // node, prints all three, for example sectionMismatch(link: "l2", crossing: "trackNotes",
        // node: "osc").
        if (payload_.crossing == Crossing::voicesToEffects && payload_.node.empty()) {
            labelled({{"link", &payload_.link}});
        } else {
            // Copied into a string because labelled takes only pointers to strings.
            const std::string crossing = crossingNames[std::size_t(payload_.crossing)];
            labelled({{"link", &payload_.link}, {"crossing", &crossing}, {"node", &payload_.node}});
        }
        break;
    // busy carries nothing; its description is just "busy", with no parentheses.
    case Case::busy:
        break;
    case Case::tooLarge:
        labelled({{"node", &payload_.node}});
        break;
    }
    description_ = std::move(out);
}

// Fields not named keep their defaults (empty, 0, voicesToEffects). operator== compares those too,
// so two errors made by the same factory with the same arguments are equal.
PatchError PatchError::invalidJSON(std::string text) {
    return {Case::invalidJSON, {.text = std::move(text)}};
}
// Callers see Case::invalidJSON. Only the text tells this refusal apart from a document that could
// not be read.
PatchError PatchError::tooManyLinks() {
    return invalidJSON("the sound joins " + std::to_string(Patch::maxFlatLinks) +
                       " links or more; no sound needs that many");
}
PatchError PatchError::futureSchemaVersion(std::int64_t version) {
    return {Case::futureSchemaVersion, {.version = version}};
}
PatchError PatchError::unknownType(std::string node, std::string type) {
    return {Case::unknownType, {.node = std::move(node), .type = std::move(type)}};
}
PatchError PatchError::missingNode(std::string node, std::string link) {
    return {Case::missingNode, {.node = std::move(node), .link = std::move(link)}};
}
PatchError PatchError::unknownPort(std::string node, std::string link, std::string detail) {
    return {Case::unknownPort,
            {.node = std::move(node), .link = std::move(link), .detail = std::move(detail)}};
}
PatchError PatchError::portTypeMismatch(std::string link, std::string detail) {
    return {Case::portTypeMismatch, {.link = std::move(link), .detail = std::move(detail)}};
}
PatchError PatchError::cycle(std::vector<std::string> nodes) {
    return {Case::cycle, {.nodes = std::move(nodes)}};
}
PatchError PatchError::loopRefused(std::string node, std::string reason) {
    return {Case::loopRefused, {.node = std::move(node), .reason = std::move(reason)}};
}
// The id and the reason below go into text, not node or reason, so callers read them through
// text().
PatchError PatchError::duplicateId(std::string id) {
    return {Case::duplicateId, {.text = std::move(id)}};
}
PatchError PatchError::noOutput(std::string reason) {
    return {Case::noOutput, {.text = std::move(reason)}};
}
PatchError PatchError::unknownParam(std::string node, std::string param) {
    return {Case::unknownParam, {.node = std::move(node), .param = std::move(param)}};
}
PatchError PatchError::sectionMismatch(std::string link, Crossing crossing, std::string node) {
    return {Case::sectionMismatch, {.node = std::move(node), .link = std::move(link), .crossing = crossing}};
}
PatchError PatchError::busy() {
    return {Case::busy, {}};
}
PatchError PatchError::tooLarge(std::string node) {
    return {Case::tooLarge, {.node = std::move(node)}};
}

} // namespace vl
