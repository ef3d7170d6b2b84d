/*
 * Builds the default patch from its line form. fillDefaultPatch splits the text into lines, and
 * each line into fields at single spaces. N lines add a node (id, kind), P lines set a setting on
 * a node found by id, and L lines add a link (link id, source node and port, target node and
 * port). Lines with any other first field, such as the S line, are passed over.
 * se_patch_default_line_form hands the same text to the host.
 */
#include "core/DefaultPatch.h"

#include <charconv>
#include <string>
#include <vector>

namespace se {

// The node order is the render order the host shows in its rack; the settings not given keep the
// kinds' defaults.
const std::string_view defaultPatchLineForm = "S Init\n"
                                              "N voice voice@1\n"
                                              "N phasor osc.phasor@1\n"
                                              "N sine osc.sine@1\n"
                                              "N env env.adsr@1\n"
                                              "P env attack 0.005\n"
                                              "P env decay 0\n"
                                              "P env sustain 1\n"
                                              "P env release 0.008\n"
                                              "N vca vca@1\n"
                                              "P vca level 0.25\n"
                                              "N out out@1\n"
                                              "L l1 voice freq phasor freq\n"
                                              "L l2 phasor out sine phase\n"
                                              "L l3 sine out vca in\n"
                                              "L l4 voice gate env gate\n"
                                              "L l5 env out vca gain\n"
                                              "L l6 voice velocity vca gain2\n"
                                              "L l7 vca out out in\n";

void fillDefaultPatch(graph::PatchBuilder& builder) {
    std::string_view rest = defaultPatchLineForm;
    while (!rest.empty()) {
        // When no newline remains, the whole rest is the last line and is consumed. The text ends
        // in a newline, so the loop stops once rest is empty.
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::vector<std::string_view> fields;
        for (size_t start = 0; start < line.size();) {
            // "P env attack 0.005" splits into P, env, attack and 0.005. Two spaces in a row would
            // produce an empty field.
            const size_t blank = std::min(line.find(' ', start), line.size());
            fields.push_back(line.substr(start, blank - start));
            start = blank + 1;
        }
        if (fields[0] == "N") {
            builder.addNode(fields[1], fields[2]);
        } else if (fields[0] == "P") {
            float value = 0;
            // If the field does not parse, value keeps its 0.
            std::from_chars(fields[3].data(), fields[3].data() + fields[3].size(), value);
            // The node must already be added, which is why each node's P lines follow its N line.
            builder.setParam(builder.findNode(fields[1]), fields[2], value);
        } else if (fields[0] == "L") {
            builder.addLink(fields[1], fields[2], fields[3], fields[4], fields[5]);
        }
    }
}

} // namespace se

// The view spans the whole literal, so its data is followed by the literal's closing null and
// reads as a C string.
extern "C" const char* se_patch_default_line_form(void) { return se::defaultPatchLineForm.data(); }
