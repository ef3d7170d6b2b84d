/*
 * Builds the plug-in picker sheet over a PluginPickerState: a bar with the title and Cancel, then
 * a list area that rebuild() empties and fills again from the state. rebuild() runs once at
 * construction, on every patch change, after a load and after a refused choice, so the sheet
 * always reflects the state's current listing and refusal. Listing the installed plug-ins is put
 * off until the event loop runs, so the sheet first appears with a spinner; loadNow() does it at
 * once. A row's click hands its component to the state, and the sheet asks to close through onDone
 * only when the sound took it.
 */
#include "app/pluginviews/PluginPickerView.h"

#include "app/model/SynthModel.h"
#include "app/pluginviews/BusyIndicator.h"
#include "app/pluginviews/PluginViewParts.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

using namespace pluginparts;

PluginPickerView::PluginPickerView(SynthModel& model, PluginPickerRequest request, QWidget* parent)
    : QWidget(parent), state_(model, std::move(request)) {
    setObjectName(QStringLiteral("pluginPicker"));
    setMinimumSize(minimumSheetSize);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Cancel first drops the model's request through dismiss(), then asks to close; onDone may be
    // unset, so it is checked before each call.
    column->addWidget(sheetBar(qs(state_.title()), &title_, this, [this] {
        state_.dismiss();
        if (onDone) onDone();
    }));
    column->addWidget(sheetList(this, &listArea_, &list_), 1);
    // Kind and title are worked out from the patch whenever asked, so a patch change can alter the
    // title and what the empty state says.
    connect(&model, &SynthModel::patchChanged, this, &PluginPickerView::rebuild);
    rebuild();
    // A zero-delay timer runs after control returns to the event loop, so the spinner is drawn
    // before the listing. With this view as the context, the call is dropped if the view is
    // deleted first, and the check skips a second load when loadNow() already filled the list.
    QTimer::singleShot(0, this, [this] {
        if (!state_.components()) loadNow();
    });
}

void PluginPickerView::loadNow() {
    // The list is rebuilt right after loading, so the spinner gives way to rows or the empty
    // state.
    state_.load();
    rebuild();
}

void PluginPickerView::rebuild() {
    title_->setText(qs(state_.title()));
    // Each rebuild starts from an empty list, so rows, spinner, empty state and refusal are never
    // stacked from earlier passes.
    clearList(list_);
    if (state_.refusal()) {
        auto* refusal = makeLabel(qs(*state_.refusal()), TextStyle::footnote, Theme::red(), listArea_, true);
        refusal->setObjectName(QStringLiteral("pluginPickerRefusal"));
        refusal->setContentsMargins(8, 4, 8, 4);
        list_->addWidget(refusal);
    }
    // Worked out once per rebuild and captured by value into each row's painter, which picks the
    // dial symbol for effects and the keys for instruments.
    const bool effect = state_.kind() == PluginKind::effect;
    // No listing yet means not loaded, shown as a spinner; a loaded but empty listing gets the
    // empty state instead.
    if (!state_.components()) {
        auto* busy = new BusyIndicator(22, listArea_);
        list_->addSpacing(40);
        list_->addWidget(busy, 0, Qt::AlignHCenter);
    } else if (state_.components()->empty()) {
        list_->addWidget(new EmptyState(Icon::puzzlepieceExtension, qs(state_.emptyTitle()),
                                        qs(state_.emptyDescription()), listArea_));
    } else {
        for (const PluginComponent& component : *state_.components()) {
            auto* row = new RowButton(listArea_);
            row->setObjectName(qs("plugin." + component.name));
            row->setAccessibleName(qs(component.name));
            row->setAccessibleDescription(qs(component.maker));
            const QString name = qs(component.name), maker = qs(component.maker);
            row->content = [name, maker, effect](QPainter& painter, const QRectF& box) {
                // LV2 plug-ins carry no icon: the kind's symbol on a rounded well.
                const QRectF icon(box.left(), box.center().y() - 16, 32, 32);
                QPainterPath well;
                well.addRoundedRect(icon, 7, 7);
                painter.fillPath(well, Theme::controlBackground());
                // The symbol is inset 5 pixels on each side, so it fills 22 × 22 of the 32-pixel
                // well.
                paintIcon(painter, effect ? Icon::dialMedium : Icon::pianokeys, icon.adjusted(5, 5, -5, -5),
                          Theme::secondaryText());
                const QFont nameFont = Theme::font(TextStyle::body), makerFont = Theme::font(TextStyle::caption);
                const qreal nameHeight = QFontMetricsF(nameFont).height(), makerHeight = QFontMetricsF(makerFont).height();
                const qreal top = box.center().y() - (nameHeight + 2 + makerHeight) / 2;
                const QRectF text(icon.right() + 12, top, box.right() - icon.right() - 12, nameHeight);
                painter.setFont(nameFont);
                painter.setPen(Theme::primaryText());
                painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                                 QFontMetricsF(nameFont).elidedText(name, Qt::ElideRight, text.width()));
                painter.setFont(makerFont);
                painter.setPen(Theme::secondaryText());
                painter.drawText(text.translated(0, nameHeight + 2), Qt::AlignLeft | Qt::AlignVCenter,
                                 QFontMetricsF(makerFont).elidedText(maker, Qt::ElideRight, text.width()));
            };
            // The component is copied into the handler, since the vector the loop reads from is
            // replaced whenever load() runs again.
            connect(row, &QPushButton::clicked, this, [this, component] {
                // On success choose() has already cleared the model's request; on refusal the
                // rebuild shows its text in red above the rows.
                if (state_.choose(component)) {
                    if (onDone) onDone();
                } else {
                    rebuild();
                }
            });
            list_->addWidget(row);
        }
    }
    // The stretch keeps the rows packed at the top of the list area.
    list_->addStretch();
    showRows(listArea_);
}

} // namespace vl
