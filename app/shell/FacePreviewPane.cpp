/*
 * Puts a scroll area over a fixed note label, and shows a PanelFaceView at the top of the scroll
 * area's content column for the module whose face the model is editing. follow runs once from the
 * constructor and again on every faceEditingChanged signal. It compares the model's editing path
 * with shown_ and replaces the view only when the two differ. The pane paints its own background,
 * because the scroll viewport and the content widget do not fill theirs.
 */
#include "app/shell/FacePreviewPane.h"

#include "app/model/SynthModel.h"
#include "app/rack/PanelFaceView.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vl {

FacePreviewPane::FacePreviewPane(SynthModel& model, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), ticker_(ticker) {
    setObjectName(QStringLiteral("facePreview"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    content_ = new QWidget(scroll);
    content_->setAutoFillBackground(false);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(16, 20, 16, 20);
    // The stretch stays last, so a face inserted at index 0 sits at the top and the leftover
    // height falls below it.
    contentLayout_->addStretch(1);
    scroll->setWidget(content_);
    column->addWidget(scroll, 1);

    auto* line = new QLabel(QString::fromUtf8(pendingLine), this);
    line->setObjectName(QStringLiteral("facePreviewLine"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    line->setFont(Theme::font(TextStyle::callout));
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Theme::tertiaryText());
    line->setPalette(palette);
    line->setContentsMargins(16, 10, 16, 14);
    column->addWidget(line);

    connect(&model_, &SynthModel::faceEditingChanged, this, &FacePreviewPane::follow);
    follow();
}

void FacePreviewPane::follow() {
    const std::optional<std::string>& editing = model_.faceEditing();
    // An unchanged path keeps the same view, and whatever state it holds, across repeated signals.
    if (editing == shown_) return;
    shown_ = editing;
    // The old view is removed at once. Deleting null on the first call with nothing shown does
    // nothing.
    delete face_;
    face_ = nullptr;
    if (!editing) return;
    // The view is built for the edited path with the shared ticker and lives in the scroll
    // content.
    face_ = new PanelFaceView(model_, *editing, content_, ticker_);
    contentLayout_->insertWidget(0, face_, 0, Qt::AlignHCenter | Qt::AlignTop);
}

// The theme's window background is filled under the transparent scroll area and content.
void FacePreviewPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::windowBackground());
}

} // namespace vl
