/*
 * Keeps a face's code with its line count worked out once. From those two values it derives
 * whether a collapsible card gets a toggle, the cut text and the toggle's label.
 */
#include "app/ownmodules/FaceSourceModel.h"

#include <algorithm>

namespace vl {

FaceSourceModel::FaceSourceModel(const PanelView& face, std::string title, const std::vector<PanelImage>& pictures,
                                 bool collapsible)
    : FaceSourceModel(face.codeText("", pictures), std::move(title), collapsible) {}

FaceSourceModel::FaceSourceModel(std::string code, std::string title, bool collapsible)
    : code_(std::move(code)), title_(std::move(title)), collapsible_(collapsible),
      lineCount_(int(std::ranges::count(code_, '\n')) + 1) {}

std::string FaceSourceModel::titleFor(const std::string& nameOrPath) {
    return nameOrPath + "'s face as view code";
}

bool FaceSourceModel::hasToggle() const {
    return collapsible_ && lineCount_ >= cutAtLines;
}

std::string FaceSourceModel::shownText(bool expanded) const {
    if (!hasToggle() || expanded) return code_;
    std::size_t end = 0;
    // Each pass moves end just past the next newline. hasToggle guarantees at least 6 newlines, so
    // find always succeeds here. With 10 lines, end stops right after the sixth newline.
    for (int line = 0; line < shownWhenCut; ++line) end = code_.find('\n', end) + 1;
    return code_.substr(0, end) + "\u2026";
}

std::string FaceSourceModel::toggleText(bool expanded) const {
    return expanded ? std::string(showLessText) : "Show all " + std::to_string(lineCount_) + " lines";
}

} // namespace vl
