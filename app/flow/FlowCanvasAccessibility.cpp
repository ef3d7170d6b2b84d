// The flow canvas to assistive technology: its modules, their ports while editing, the toolbar's
// buttons and a port's tip as painted elements, and their actions.
#include "app/flow/FlowCanvasWidget.h"

#include <QStringList>

namespace vl {

namespace {

// Builds the QString from the view's length, so the bytes need no terminating zero.
QString elementText(std::string_view text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

// ---- Accessibility -------------------------------------------------------------------------------

// The port's tip while it shows: one element that reads as the tip does, its lines in order.
std::optional<AccessibleElement> FlowCanvasWidget::tipElement() const {
    // No element when portTip gives no tip. The lines are joined with ", " in the order the tip
    // shows them: line, value, kind line, drop.
    const auto tip = state_->portTip(width());
    if (!tip) return std::nullopt;
    QStringList lines{elementText(tip->tip.line)};
    if (tip->tip.value) lines << elementText(*tip->tip.value);
    if (tip->tip.kindLine) lines << elementText(*tip->tip.kindLine);
    if (tip->tip.drop) lines << elementText(tip->tip.drop->first);
    return AccessibleElement{QStringLiteral("portTip"), QAccessible::ToolTip, lines.join(QStringLiteral(", ")), {},
                             tipRect(*tip), {}};
}

// Rebuilt only when the layout's version or its address changes. portsBefore holds, for each box,
// the number of ports before it, plus the total at the end. Boxes with 2 + 1 and 0 + 3 ports give
// {0, 3, 6}.
const FlowCanvasWidget::Described& FlowCanvasWidget::described() const {
    const FlowLayout& layout = state_->layout();
    if (described_ && described_->layoutVersion == state_->layoutVersion() && described_->layout == &layout)
        return *described_;
    described_.reset(); // its links point into the layout it was made for
    auto made = std::make_unique<Described>();
    made->layoutVersion = state_->layoutVersion();
    made->layout = &layout;
    // Every box and port finds its links here, not by going through all of them.
    made->links.emplace(layout);
    // One entry per box plus the total at the end, hence the extra one.
    made->portsBefore.reserve(layout.nodes.size() + 1);
    std::size_t ports = 0;
    for (const auto& box : layout.nodes) {
        made->portsBefore.push_back(ports);
        ports += box.outputs.size() + box.inputs.size();
    }
    made->portsBefore.push_back(ports);
    described_ = std::move(made);
    return *described_;
}

// accessibleElements, accessibleElementCount and accessibleElement all list ports under this test.
// triggerAccessibleAction repeats the same test inline, so its indices line up with theirs.
bool FlowCanvasWidget::describesPorts() const {
    return state_->isEditing() && state_->editor() != nullptr;
}

// The layout frame is mapped to the view: its top-left goes through toView and its size is
// multiplied by the scale.
AccessibleElement FlowCanvasWidget::nodeElement(const FlowLayout::NodeBox& box, const Described& described) const {
    const FlowLayout& layout = *described.layout;
    const double s = state_->scale();
    const FlowPoint topLeft = state_->toView({box.frame.x, box.frame.y});
    QString value = elementText(layout.connectionSummary(box.id, *described.links));
    if (state_->inputs().openNodeIDs.contains(box.id.str())) value += QStringLiteral(" Open: what's inside shows below.");
    return {QStringLiteral("flowNode.") + elementText(box.id), QAccessible::Button, elementText(layout.displayName(box.id)), value,
            QRectF(topLeft.x, topLeft.y, box.frame.width * s, box.frame.height * s), {QStringLiteral("Open")}};
}

// In editing mode every port is a button: an output arms, an input takes the armed output.
AccessibleElement FlowCanvasWidget::portElement(const FlowLayout::NodeBox& box, const FlowLayout::PortAnchor& anchor,
                                                const Described& described) const {
    const FlowLayout& layout = *described.layout;
    // Half the wiring hit target in view points; the element is a square of that target size
    // centred on the port.
    const double half = WiringController::targetSize / 2 * state_->scale();
    const FlowPoint at = state_->toView(anchor.position);
    // An input is named after the box's title, an output after its display name.
    const QString label = anchor.isInput ? elementText(box.title) + QStringLiteral(" input ") + elementText(anchor.name)
                                         : elementText(layout.displayName(box.id)) + QStringLiteral(" output ") + elementText(anchor.name);
    return {(anchor.isInput ? QStringLiteral("port.in.") : QStringLiteral("port.out.")) + elementText(box.id) +
                QLatin1Char('.') + elementText(anchor.name),
            QAccessible::Button, label, elementText(portExplanation(anchor, box.id, layout, *described.links)),
            QRectF(at.x - half, at.y - half, 2 * half, 2 * half),
            {anchor.isInput ? QStringLiteral("Connect") : QStringLiteral("Arm")}};
}

AccessibleElement FlowCanvasWidget::buttonElement(Button button, const QRectF& rect) const {
    switch (button) {
    case Button::wireTypes:
        return {QStringLiteral("flowWireTypes"), QAccessible::CheckBox, QStringLiteral("Show wire types"),
                state_->wantsTypes() ? QStringLiteral("On") : QStringLiteral("Off"), rect, {QStringLiteral("Press")}};
    case Button::edit:
        return {QStringLiteral("flowEdit"), QAccessible::Button, QStringLiteral("Edit the wiring"), {}, rect,
                {QStringLiteral("Press")}};
    case Button::fit:
        break;
    }
    // Button::fit breaks out of the switch to reach this return, which also serves any value the
    // switch does not name.
    return {QStringLiteral("flowFit"), QAccessible::Button, QStringLiteral("Fit to screen"), {}, rect,
            {QStringLiteral("Press")}};
}

// The order here, nodes, then each box's outputs and inputs, then the toolbar, then the tip, is
// the order that accessibleElement, accessibleElementCount and triggerAccessibleAction index by.
std::vector<AccessibleElement> FlowCanvasWidget::accessibleElements() const {
    std::vector<AccessibleElement> elements;
    const Described& told = described();
    const FlowLayout& layout = *told.layout;
    for (const auto& box : layout.nodes) elements.push_back(nodeElement(box, told));
    if (describesPorts()) {
        for (const auto& box : layout.nodes) {
            for (const auto& anchor : box.outputs) elements.push_back(portElement(box, anchor, told));
            for (const auto& anchor : box.inputs) elements.push_back(portElement(box, anchor, told));
        }
    }
    for (const auto& [button, rect] : toolbarButtons()) elements.push_back(buttonElement(button, rect));
    if (auto tip = tipElement()) elements.push_back(std::move(*tip));
    return elements;
}

std::size_t FlowCanvasWidget::accessibleElementCount() const {
    const Described& told = described();
    // Adds up the same groups as accessibleElements, so the count matches its size without
    // building the elements.
    return told.layout->nodes.size() + (describesPorts() ? told.portsBefore.back() : 0) + toolbarButtons().size() +
           (state_->portTip(width()) ? 1 : 0);
}

AccessibleElement FlowCanvasWidget::accessibleElement(std::size_t index) const {
    const Described& told = described();
    const FlowLayout& layout = *told.layout;
    if (index < layout.nodes.size()) return nodeElement(layout.nodes[index], told);
    index -= layout.nodes.size();
    if (describesPorts()) {
        if (index < told.portsBefore.back()) {
            // The box whose ports hold the index: the last that begins at or before it.
            const auto after = std::upper_bound(told.portsBefore.begin(), told.portsBefore.end(), index);
            // With portsBefore {0, 0, 3}, index 0 finds 3 at position 2, so at is 1: a box with no
            // ports repeats its start value and is skipped.
            const std::size_t at = std::size_t(after - told.portsBefore.begin()) - 1;
            const FlowLayout::NodeBox& box = layout.nodes[at];
            // Outputs come before inputs within a box, so a port at or beyond the output count is
            // an input.
            const std::size_t port = index - told.portsBefore[at];
            return portElement(box, port < box.outputs.size() ? box.outputs[port] : box.inputs[port - box.outputs.size()],
                               told);
        }
        index -= told.portsBefore.back();
    }
    const auto buttons = toolbarButtons();
    if (index < buttons.size()) return buttonElement(buttons[index].first, buttons[index].second);
    // The tip is only at the index right after the buttons; any index past that gives an empty
    // element.
    if (index == buttons.size())
        if (auto tip = tipElement()) return std::move(*tip);
    return {};
}

// Walks the same order as accessibleElement, but subtracts each box's port count in turn instead
// of using the cache. The action's name is not read, and a negative index does nothing.
void FlowCanvasWidget::triggerAccessibleAction(int index, const QString&) {
    const FlowLayout& layout = state_->layout();
    if (index < 0) return;
    std::size_t at = std::size_t(index);
    if (at < layout.nodes.size()) {
        // The default action of a module, in any mode.
        if (state_->inputs().onSelectNode) state_->inputs().onSelectNode(layout.nodes[at].id.str());
        return;
    }
    at -= layout.nodes.size();
    if (state_->isEditing() && state_->editor() != nullptr) {
        for (const auto& box : layout.nodes) {
            const std::size_t ports = box.outputs.size() + box.inputs.size();
            if (at >= ports) {
                at -= ports;
                continue;
            }
            // Within a box, positions below the output count are outputs and the rest are inputs.
            const bool isInput = at >= box.outputs.size();
            const auto& anchor = isInput ? box.inputs[at - box.outputs.size()] : box.outputs[at];
            activate({box.id.str(), FlowPortRef{box.id.str(), anchor.name.str(), isInput}});
            return;
        }
    }
    const auto buttons = toolbarButtons();
    // An index past the toolbar, including the tip's, triggers nothing.
    if (at < buttons.size()) press(buttons[at].first);
}

} // namespace vl
