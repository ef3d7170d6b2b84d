#include "app/shell/SoundDeviceNotice.h"

#include "app/audio/AudioHost.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vl {

namespace {

constexpr int noticeSymbolSize = 18;
constexpr int noticeLeading = 16;   // from the edge to the symbol
constexpr int noticeSymbolGap = 12; // from the symbol to the text
constexpr int noticeVertical = 10;  // above and below the text

QLabel* noticeLabel(const QString& text, TextStyle style, FontWeight weight, const QColor& colour,
                    QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Theme::font(style, weight));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

SoundDeviceNotice::SoundDeviceNotice(AudioHost& audio, QWidget* parent) : QWidget(parent), audio_(audio) {
    setObjectName(QStringLiteral("soundDeviceNotice"));
    setAccessibleName(QString::fromUtf8(title));
    setAccessibleDescription(QString::fromUtf8(advice));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(noticeLeading + noticeSymbolSize + noticeSymbolGap, noticeVertical, noticeLeading,
                            noticeVertical);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    title_ = noticeLabel(QString::fromUtf8(title), TextStyle::callout, FontWeight::semibold,
                         Theme::primaryText(), this);
    title_->setObjectName(QStringLiteral("soundDeviceNotice.title"));
    advice_ = noticeLabel(QString::fromUtf8(advice), TextStyle::footnote, FontWeight::regular,
                          Theme::secondaryText(), this);
    advice_->setObjectName(QStringLiteral("soundDeviceNotice.advice"));
    lines->addWidget(title_);
    lines->addWidget(advice_);
    row->addLayout(lines, 1);
    connect(&audio, &AudioHost::outputStateChanged, this, &SoundDeviceNotice::follow);
    follow();
}

void SoundDeviceNotice::follow() {
    shown_ = audio_.outputState().state == AudioHost::OutputState::Case::noDevice;
    setVisible(shown_);
}

void SoundDeviceNotice::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // The window's background tinted with the warning colour, with a stronger line at the top and
    // a hairline below, so that it reads as a note over the canvas rather than part of it.
    painter.fillRect(area, Theme::windowBackground());
    QColor tint = Theme::orange();
    tint.setAlphaF(0.14f);
    painter.fillRect(area, tint);
    QColor edge = Theme::orange();
    edge.setAlphaF(0.75f);
    painter.fillRect(QRectF(0, 0, area.width(), 2), edge);
    painter.fillRect(QRectF(0, area.height() - 1, area.width(), 1), Theme::separator());
    // The symbol beside the title's first line.
    const double titleMiddle = title_->geometry().center().y() + 0.5;
    paintIcon(painter, Icon::speakerSlashFill,
              QRectF(noticeLeading, titleMiddle - noticeSymbolSize / 2.0, noticeSymbolSize, noticeSymbolSize),
              Theme::orange(), {}, IconWeight::semibold);
}

} // namespace vl
