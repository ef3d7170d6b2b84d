// The face of a module of your own as text, without a widget: the code the face writes itself as
// (PanelView::codeText), its lines, the text shown (a long listing of a collapsible card cut to six
// lines and an ellipsis until it is expanded) and the expand button's words. Copy always takes the
// whole code.
//
// Threads: any thread; it holds plain values.
#pragma once

#include "SynthEngine/faces/PanelImage.h"
#include "SynthEngine/faces/PanelView.h"

#include <string>
#include <vector>

namespace vl {

class FaceSourceModel {
public:
    // A listing of this many lines or more starts cut on a collapsible card.
    static constexpr int cutAtLines = 7;
    // How many lines a cut listing shows before its ellipsis line.
    static constexpr int shownWhenCut = 6;
    static constexpr const char* showLessText = "Show less";

    FaceSourceModel(const PanelView& face, std::string title, const std::vector<PanelImage>& pictures,
                    bool collapsible);
    // From code already written (tests, benchmarks).
    FaceSourceModel(std::string code, std::string title, bool collapsible);

    // The heading: the module's name (else its path) and "'s face as view code".
    static std::string titleFor(const std::string& nameOrPath);

    const std::string& title() const { return title_; }
    bool isCollapsible() const { return collapsible_; }
    // The whole code: what Copy puts on the clipboard.
    const std::string& code() const { return code_; }
    // The code's lines, empty ones kept.
    int lineCount() const { return lineCount_; }
    // Whether the expand button shows: collapsible and 7 lines or more.
    bool hasToggle() const;
    // The shown text: cut to 6 lines and a line of "…" while a toggle shows and it is not expanded.
    std::string shownText(bool expanded) const;
    // "Show less" while expanded, else "Show all N lines".
    std::string toggleText(bool expanded) const;

private:
    std::string code_;
    std::string title_;
    bool collapsible_;
    int lineCount_;
};

} // namespace vl
