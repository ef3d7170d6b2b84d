// The code step of se-probe edit: a patch text file applied to the open sound as the code pane does.
#include "EditSteps.h"

#include "FileBytes.h"
#include "app/model/CodeForm.h"
#include "app/model/ShareLink.h"

#include <stdexcept>

namespace probe {

// code TEXTFILE: applied as "Edit code"; a refusal is the code pane's one line.
std::optional<std::string> applyCodeStep(vl::SynthModel& model, Args args) {
    std::string text;
    if (!readFileBytes(args[0], vl::maxSharedTextBytes, text))
        throw std::runtime_error("cannot read " + std::string(args[0]));
    try {
        model.applyCode(text, "Edit code");
    } catch (const std::exception& error) {
        throw std::runtime_error(vl::CodeProblem::from(error, text).text());
    }
    return std::nullopt;
}

} // namespace probe
