/*
 * Builds the Add a Knob sheet over a PluginKnobPickerState, and builds its whole list again
 * whenever the search text, the patch, the plug-in statuses or the selected part changes. rebuild
 * clears the list, then adds the state's refusal text if there is one, an empty-state message when
 * the plug-in has no parameters, and one painted RowButton for each listed row. Rows whose
 * parameter is already on the card are disabled and ticked. Clicking a row asks the state to
 * choose that parameter: success calls onDone, and failure schedules another rebuild.
 */
#include "app/pluginviews/PluginKnobPickerView.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginViewParts.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vl {

using namespace pluginparts;

PluginKnobPickerView::PluginKnobPickerView(SynthModel& model, std::string path, QWidget* parent)
    : QWidget(parent), state_(model, std::move(path)) {
    setObjectName(QStringLiteral("pluginKnobPicker"));
    setMinimumSize(minimumSheetSize);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(sheetBar(QStringLiteral("Add a Knob"), nullptr, this, [this] {
        // The state is dismissed before onDone runs, and onDone is called only when it is set.
        state_.dismiss();
        if (onDone) onDone();
    }));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("pluginKnobSearch"));
    search_->setPlaceholderText(QStringLiteral("Find a setting"));
    search_->setClearButtonEnabled(true);
    search_->setFont(Theme::font(TextStyle::body));
    auto* searchRow = new QHBoxLayout();
    searchRow->setContentsMargins(16, 0, 16, 6);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    column->addWidget(sheetList(this, &listArea_, &list_), 1);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Every edit of the text stores the search in the state and rebuilds the whole list.
        state_.search = text.toStdString();
        rebuild();
    });
    connect(&model, &SynthModel::patchChanged, this, &PluginKnobPickerView::rebuild);
    connect(model.audio().plugins().get(), &PluginHost::statusesChanged, this, &PluginKnobPickerView::rebuild);
    connect(&model.audio(), &AudioHost::selectedPartChanged, this, &PluginKnobPickerView::rebuild);
    rebuild();
}

void PluginKnobPickerView::rebuild() {
    clearList(list_);
    // The refusal goes above the rows, not instead of them.
    if (state_.refusal()) {
        auto* refusal = makeLabel(qs(*state_.refusal()), TextStyle::footnote, Theme::red(), listArea_, true);
        refusal->setObjectName(QStringLiteral("pluginKnobPickerRefusal"));
        refusal->setContentsMargins(8, 4, 8, 4);
        list_->addWidget(refusal);
    }
    if (state_.parameters().empty()) {
        list_->addWidget(new EmptyState(
            Icon::sliderHorizontal3, QStringLiteral("No parameters"),
            QStringLiteral("This plugin doesn't offer any settings to a host. Use its own window."), listArea_));
    }
    for (const KnobPickerRow& shownRow : state_.listed()) {
        auto* row = new RowButton(listArea_);
        row->setObjectName(qs(shownRow.identifier));
        row->setAccessibleName(qs(shownRow.parameter.name));
        row->setAccessibleDescription(qs(shownRow.valueText));
        // A parameter already on the card stays listed but cannot be chosen again.
        row->setEnabled(!shownRow.onCard);
        // Rows with a subtitle are taller (44 against 32) to fit a second line.
        row->rowHeight = shownRow.subtitle ? 44 : 32;
        const QString name = qs(shownRow.parameter.name), value = qs(shownRow.valueText);
        const QString subtitle = shownRow.subtitle ? qs(*shownRow.subtitle) : QString();
        const bool checked = shownRow.onCard;
        // Copies of the texts go into the paint callback, so it does not depend on shownRow, which
        // the next rebuild replaces.
        row->content = [name, value, subtitle, checked](QPainter& painter, const QRectF& box) {
            const QFont nameFont = Theme::font(TextStyle::body), small = Theme::font(TextStyle::caption);
            const QFontMetricsF nameMetrics(nameFont), smallMetrics(small);
            qreal right = box.right();
            if (checked) {
                paintIcon(painter, Icon::checkmark, QRectF(right - 14, box.center().y() - 7, 14, 14), Theme::accent());
                // The tick takes 14 plus an 8 gap, so the value text ends 22 further left.
                right -= 22;
            }
            const qreal valueWidth = smallMetrics.horizontalAdvance(value);
            painter.setFont(small);
            painter.setPen(Theme::secondaryText());
            painter.drawText(QRectF(right - valueWidth, box.top(), valueWidth, box.height()), Qt::AlignVCenter | Qt::AlignRight, value);
            // The name gets what is left of the row after the value and a 12 gap. For a box from 0
            // to 300 with a tick and a value 60 wide: 300 − 22 − 60 − 12 = 206.
            const qreal textWidth = right - valueWidth - 12 - box.left();
            const qreal block = nameMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + smallMetrics.height());
            // The name, and the subtitle below it when there is one, are centred together as one
            // block.
            const qreal top = box.center().y() - block / 2;
            painter.setFont(nameFont);
            painter.setPen(Theme::primaryText());
            painter.drawText(QRectF(box.left(), top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             nameMetrics.elidedText(name, Qt::ElideRight, textWidth));
            if (!subtitle.isEmpty()) {
                painter.setFont(small);
                painter.setPen(Theme::secondaryText());
                painter.drawText(QRectF(box.left(), top + nameMetrics.height() + 2, textWidth, smallMetrics.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, smallMetrics.elidedText(subtitle, Qt::ElideRight, textWidth));
            }
        };
        const std::uint64_t address = shownRow.parameter.address;
        connect(row, &QPushButton::clicked, this, [this, address] {
            // choose reports whether the knob was added; only then does the sheet ask to close.
            if (state_.choose(address)) {
                if (onDone) onDone();
            } else {
                // Rebuilt after the click has finished with the row.
                QTimer::singleShot(0, this, &PluginKnobPickerView::rebuild);
            }
        });
        list_->addWidget(row);
    }
    // The stretch keeps the rows packed at the top of the list.
    list_->addStretch();
    showRows(listArea_);
}

} // namespace vl
