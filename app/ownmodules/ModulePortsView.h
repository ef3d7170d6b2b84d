// The ports of a module of your own on screen: the line of chips on its card (ModulePortsView) and
// the card of one port node inside the open module (PortCardView). Both are painted from their
// models and read by assistive technology as one element each.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/ModulePortsModel.h"

#include <QWidget>

#include <functional>

#include <optional>

namespace vl {

// The colour of a wire kind in the flow, as a QColor.
QColor wireColour(FlowLayout::LinkKind kind);

class ModulePortsView : public QWidget {
    Q_OBJECT

public:
    static constexpr double chipSpacing = 6;

    explicit ModulePortsView(QWidget* parent = nullptr);
    void setPorts(std::optional<ModulePortsModel> ports);
    // Ports worked out only when first needed (painted, read by assistive technology or asked for):
    // a level of many cards works out those that scroll into view.
    void setPortsSource(std::function<std::optional<ModulePortsModel>()> source);
    const std::optional<ModulePortsModel>& ports() const;
    // The chips' rectangles, inputs first, then outputs (for tests).
    std::vector<QRectF> chipRects() const;
    QRectF arrowRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void resolve() const;
    double chipWidth(const PortChip& chip) const;
    void measure();

    std::optional<ModulePortsModel> ports_;
    std::function<std::optional<ModulePortsModel>()> source_; // pending until resolved
    std::vector<QRectF> chips_; // measured when the ports are set
    QRectF arrow_;
    QSize size_;
};

class PortCardView : public QWidget {
    Q_OBJECT

public:
    explicit PortCardView(PortCardModel card, QWidget* parent = nullptr);
    void setCard(PortCardModel card);
    const PortCardModel& card() const { return card_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PortCardModel card_;
};

} // namespace vl
