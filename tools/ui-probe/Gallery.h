// The interface's gallery: every symbol with its name, every text style, the theme's colours and
// materials, the module family tints and the spotlight ring on a dial and on a card, so that the
// foundation can be looked at in one picture. Each cell is an accessible element.
#pragma once

#include "app/ui/Accessibility.h"
#include "app/ui/Icons.h"

#include <QWidget>

namespace uiprobe {

class Gallery : public QWidget, public vl::AccessibleElements {
public:
    explicit Gallery(QWidget* parent = nullptr);

    // The square a symbol is drawn in.
    QRectF symbolBox(vl::Icon icon) const;

    QSize sizeHint() const override;
    std::vector<vl::AccessibleElement> accessibleElements() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Cell {
        QString identifier, name;
        QRectF rect;
        QAccessible::Role role;
    };
    void layOut();

    std::vector<Cell> cells_;
    qreal height_ = 0;
    qreal stylesTop_ = 0, coloursTop_ = 0, tintsTop_ = 0, ringTop_ = 0;
};

} // namespace uiprobe
