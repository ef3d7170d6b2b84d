/*
 * A widget over SelectionBarModel laid out as Cancel, the centred count and Make Module. Its
 * buttons forward to the bar model. follow refreshes the count text and Make Module's enabled
 * state whenever the flow selection or the patch changes.
 */
#include "app/ownmodules/SelectionBar.h"

#include "app/model/SynthModel.h"
#include "app/ownmodules/MakeModuleSheet.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace vl {

SelectionBar::SelectionBar(SynthModel& model, QWidget* parent)
    : QWidget(parent), bar_(model), cancel_(new QPushButton(QStringLiteral("Cancel"), this)),
      count_(new QLabel(this)), make_(new QPushButton(QStringLiteral("Make Module"), this)) {
    setObjectName(QStringLiteral("selectionBar"));
    setMinimumHeight(minimumBarHeight);
    setPalette(Theme::palette());
    cancel_->setObjectName(QStringLiteral("selection.cancel"));
    cancel_->setFlat(true);
    count_->setObjectName(QStringLiteral("selection.count"));
    count_->setFont(Theme::font(TextStyle::callout, FontWeight::semibold));
    count_->setAlignment(Qt::AlignCenter);
    make_->setObjectName(QStringLiteral("selection.make"));
    styleMakeModuleButton(*make_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->addWidget(cancel_);
    // The stretches on both sides push Cancel and Make Module to the ends and keep the count
    // between them.
    row->addStretch(1);
    row->addWidget(count_);
    row->addStretch(1);
    row->addWidget(make_);

    connect(cancel_, &QPushButton::clicked, this, [this] { bar_.cancel(); });
    connect(make_, &QPushButton::clicked, this, [this] { bar_.make(); });
    connect(&model, &SynthModel::flowSelectionChanged, this, &SelectionBar::follow);
    // Patch edits can change which selected modules still count, so they refresh the bar too.
    connect(&model, &SynthModel::patchChanged, this, &SelectionBar::follow);
    // Shows the current state before any signal arrives.
    follow();
}

void SelectionBar::follow() {
    count_->setText(QString::fromStdString(bar_.countText()));
    // Screen readers hear the same "N selected" text.
    count_->setAccessibleName(count_->text());
    make_->setEnabled(bar_.canMake());
}

void SelectionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::material(Theme::Material::thick));
    painter.setPen(Theme::separator());
    // The half-point offset puts the one-pixel top separator on a pixel row instead of across two.
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}

} // namespace vl
