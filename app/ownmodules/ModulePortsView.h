// The ports of a module of your own on screen: the line of chips on its card (ModulePortsView) and
// the card of one port node inside the open module (PortCardView). Both are painted from their
// models and read by assistive technology as one element each.
//
// Threads: main thread.
#pragma once

#include "app/ownmodules/ModulePortsModel.h"

#include <QWidget>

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
    const std::optional<ModulePortsModel>& ports() const { return ports_; }
    // The chips' rectangles, inputs first, then outputs (for tests).
    std::vector<QRectF> chipRects() const;
    QRectF arrowRect() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double chipWidth(const PortChip& chip) const;
    void measure();

    std::optional<ModulePortsModel> ports_;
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
