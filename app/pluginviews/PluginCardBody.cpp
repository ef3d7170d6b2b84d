/*
 * Builds a plug-in module's card from the PluginCard snapshot that pluginCard gives for this node,
 * and refreshes it whenever the model, the plug-in statuses or the selected part signal a change.
 * refresh compares the new snapshot with shown_ and rebuilds only what differs. The status widget
 * and the button row are rebuilt together when the chosen state or the status changes. The knob
 * grid is rebuilt when the knob keys or their order change; otherwise only the buttons' enabled
 * state and each knob's look are updated. The three buttons are placed by hand across one to three
 * rows by width, and heightForWidth reuses that count so the height matches the placement.
 */
#include "app/pluginviews/PluginCardBody.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/pluginviews/BusyIndicator.h"
#include "app/pluginviews/PluginViewParts.h"
#include "app/rack/KnobView.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

using namespace pluginparts;

PluginCardBody::PluginCardBody(SynthModel& model, std::string nodeID, QWidget* parent)
    : QWidget(parent), model_(model), nodeID_(std::move(nodeID)) {
    setObjectName(qs("pluginCard." + nodeID_));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    layout_->setAlignment(Qt::AlignTop);
    // Each of these signals leads to refresh, which returns at once when the snapshot equals what
    // is shown.
    connect(&model_, &SynthModel::patchChanged, this, &PluginCardBody::refresh);
    connect(&model_, &SynthModel::spotlightChanged, this, &PluginCardBody::refresh);
    connect(&model_, &SynthModel::openedChanged, this, &PluginCardBody::refresh);
    connect(model_.audio().plugins().get(), &PluginHost::statusesChanged, this, &PluginCardBody::refresh);
    connect(&model_.audio(), &AudioHost::selectedPartChanged, this, &PluginCardBody::refresh);
    refresh();
}

// A linear search over the shown knobs; returns null for a key not on the card.
KnobView* PluginCardBody::knob(std::string_view key) const {
    for (const auto& [k, view] : knobs_)
        if (k == key) return view;
    return nullptr;
}

QPushButton* PluginCardBody::button(const QString& identifier) const {
    // Searches all descendants by object name, so it finds buttons in both status_ and buttons_,
    // and returns null once a rebuild has deleted them.
    return findChild<QPushButton*>(identifier);
}

void PluginCardBody::refresh() {
    PluginCard card = pluginCard(model_, nodeID_);
    // built_ is false on the first call, so the first call always builds, even when the snapshot
    // equals the default shown_.
    if (built_ && card == shown_) return;
    const bool statusChanged = !built_ || card.chosen != shown_.chosen || card.status != shown_.status;
    std::vector<std::string> keys, shownKeys;
    for (const auto& knob : card.knobs) keys.push_back(knob.key);
    for (const auto& knob : shown_.knobs) shownKeys.push_back(knob.key);
    // Only the key lists are compared. A knob whose look changed under the same key is updated in
    // place below, without a rebuild.
    const bool knobsChanged = !built_ || keys != shownKeys;
    // shown_ must hold the new snapshot before the rebuilds, which read only shown_.
    shown_ = std::move(card);
    built_ = true;
    if (statusChanged) rebuildStatus();
    // show_ is null when no plug-in is chosen, since that case builds no buttons.
    if (show_ != nullptr) {
        show_->setEnabled(shown_.showEnabled);
        addKnob_->setEnabled(shown_.knobEnabled);
    }
    if (knobsChanged) {
        rebuildKnobs();
    } else {
        // Index i matches because the keys are unchanged and knobs_ was filled in shown_.knobs
        // order.
        for (std::size_t i = 0; i < shown_.knobs.size(); ++i) knobs_[i].second->setLook(shown_.knobs[i].look);
    }
    if (statusChanged || knobsChanged) {
        // heightForWidth depends on which parts exist and on their contents, so both this widget
        // and its parent re-ask the layout.
        updateGeometry();
        if (parentWidget() != nullptr) parentWidget()->updateGeometry();
    }
}

void PluginCardBody::rebuildStatus() {
    // The status widget and the buttons are always replaced together. Deleting a null pointer does
    // nothing, so the first build needs no check.
    delete status_;
    delete buttons_;
    status_ = new QWidget(this);
    buttons_ = nullptr;
    // These stay null when no plug-in is chosen, which makes buttonsHeight return 0 and
    // placeButtons do nothing.
    show_ = addKnob_ = change_ = nullptr;
    auto* column = new QVBoxLayout(status_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString id = qs(nodeID_);
    // With no plug-in chosen, the card shows only the text and Choose, with no button row. Whether
    // knobs show is decided by rebuildKnobs alone.
    if (!shown_.chosen) {
        column->addWidget(makeLabel(QStringLiteral("No plugin chosen yet."), TextStyle::body, Theme::secondaryText(), status_, true));
        auto* choose = makeButton(QStringLiteral("Choose a Plugin…"),
                                  symbolIcon(Icon::puzzlepieceExtension, Theme::primaryText()),
                                  "choosePlugin." + id, status_);
        connect(choose, &QPushButton::clicked, this, [this] { model_.showPluginWindow(nodeID_); });
        column->addWidget(choose, 0, Qt::AlignLeft);
        // Index 0 keeps the status at the top; the knobs area is always appended after it.
        layout_->insertWidget(0, status_);
        status_->show();
        return;
    }
    // Relies on status being set whenever chosen is true.
    const PluginCardStatus& line = *shown_.status;
    switch (line.kind) {
    case PluginCardStatus::Kind::loading: {
        auto* row = new QHBoxLayout();
        row->setSpacing(8);
        row->addStretch();
        row->addWidget(new BusyIndicator(14, status_));
        row->addWidget(makeLabel(qs(line.text), TextStyle::body, Theme::secondaryText(), status_));
        row->addStretch();
        column->addLayout(row);
        break;
    }
    case PluginCardStatus::Kind::ready: {
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addStretch();
        row->addWidget(makeLabel(qs(line.text), TextStyle::subheadline, Theme::secondaryText(), status_));
        if (line.latency) {
            QLabel* latency = makeLabel(qs(*line.latency), TextStyle::subheadline, Theme::secondaryText(), status_);
            // Only the latency label gets the row's identifier as its name, not the whole line.
            latency->setObjectName(qs(line.identifier));
            row->addWidget(latency);
        }
        row->addStretch();
        column->addLayout(row);
        break;
    }
    case PluginCardStatus::Kind::missing:
    case PluginCardStatus::Kind::crashed:
    case PluginCardStatus::Kind::failed: {
        auto* warning = new SymbolLine(qs(line.text), Theme::orange(), status_);
        if (!line.identifier.empty()) warning->setObjectName(qs(line.identifier));
        column->addWidget(warning);
        if (!line.note.empty())
            column->addWidget(makeLabel(qs(line.note), TextStyle::footnote, Theme::secondaryText(), status_, true));
        if (line.reload) {
            auto* reload = makeButton(QStringLiteral("Reload"), symbolIcon(Icon::arrowClockwise, Theme::primaryText()),
                                      "reloadPlugin." + id, status_);
            connect(reload, &QPushButton::clicked, this, [this] { model_.reloadPlugin(nodeID_); });
            column->addWidget(reload, 0, Qt::AlignLeft);
        }
        break;
    }
    }
    // Inserted at 0, as in the no-plug-in branch; the buttons then go at index 1, between it and
    // any knobs.
    layout_->insertWidget(0, status_);
    status_->show();

    // buttons_ has no layout: placeButtons sets each button's geometry itself.
    buttons_ = new QWidget(this);
    show_ = makeButton(QStringLiteral("Show Plugin"), symbolIcon(Icon::macwindow, Theme::primaryText()), "showPlugin." + id, buttons_);
    new LessonAnchorModifier(show_, show_->objectName());
    connect(show_, &QPushButton::clicked, this, [this] { model_.showPluginWindow(nodeID_); });
    addKnob_ = makeButton(QStringLiteral("Knob"), symbolIcon(Icon::plus, Theme::primaryText()), "addPluginKnob." + id, buttons_);
    addKnob_->setAccessibleName(QStringLiteral("Add a knob"));
    new LessonAnchorModifier(addKnob_, addKnob_->objectName());
    connect(addKnob_, &QPushButton::clicked, this, [this] { model_.setPluginKnobPicker(nodeID_); });
    change_ = makeButton(QStringLiteral("Change…"), QIcon(), "changePlugin." + id, buttons_);
    connect(change_, &QPushButton::clicked, this,
            [this] { model_.setPluginPicker(PluginPickerRequest::choose(nodeID_)); });
    show_->setEnabled(shown_.showEnabled);
    addKnob_->setEnabled(shown_.knobEnabled);
    // The height is set from the current width before the widget is inserted; placeButtons sets it
    // again with the same width.
    buttons_->setFixedHeight(buttonsHeight(width()));
    layout_->insertWidget(1, buttons_);
    buttons_->show();
    placeButtons(width());
}

int PluginCardBody::buttonRows(int width) const {
    // Gaps between buttons are 12 wide, so one row needs the three widths plus 24.
    const int s = show_->sizeHint().width(), k = addKnob_->sizeHint().width(), c = change_->sizeHint().width();
    // Example: widths 110, 70 and 90 need 294, so a width of 300 gives one row. At 250, Show
    // Plugin and Knob need 192 and fit, giving two rows. At 180 they do not fit, giving three
    // rows.
    if (s + k + c + 24 <= width) return 1;
    return s + 12 + k <= width ? 2 : 3;
}

int PluginCardBody::buttonsHeight(int width) const {
    if (show_ == nullptr) return 0;
    const int rows = buttonRows(width);
    // Every row uses the height of Show Plugin, with an 8 gap between rows. Three rows of height
    // 28 give 3·28 + 2·8 = 100.
    return rows * show_->sizeHint().height() + (rows - 1) * 8;
}

void PluginCardBody::placeButtons(int width) {
    if (show_ == nullptr) return;
    const QSize s = show_->sizeHint(), k = addKnob_->sizeHint(), c = change_->sizeHint();
    switch (buttonRows(width)) {
    case 1: {
        // Centred. This case is chosen only when everything fits, so x is never negative.
        int x = (width - (s.width() + k.width() + c.width() + 24)) / 2;
        show_->setGeometry(x, 0, s.width(), s.height());
        x += s.width() + 12;
        addKnob_->setGeometry(x, 0, k.width(), k.height());
        x += k.width() + 12;
        change_->setGeometry(x, 0, c.width(), c.height());
        break;
    }
    case 2: {
        // Show Plugin and Knob centred on a row, Change… below them at the leading edge.
        const int x = (width - (s.width() + 12 + k.width())) / 2;
        show_->setGeometry(x, 0, s.width(), s.height());
        addKnob_->setGeometry(x + s.width() + 12, 0, k.width(), k.height());
        change_->setGeometry(0, s.height() + 8, c.width(), c.height());
        break;
    }
    default:
        // Too narrow for two side by side: one a row, at the leading edge.
        show_->setGeometry(0, 0, s.width(), s.height());
        addKnob_->setGeometry(0, s.height() + 8, k.width(), k.height());
        change_->setGeometry(0, 2 * (s.height() + 8), c.width(), c.height());
        break;
    }
    // Keeps the box's height in step with the row count chosen here.
    buttons_->setFixedHeight(buttonsHeight(width));
}

void PluginCardBody::rebuildKnobs() {
    // Deleting the area deletes every KnobView in it, so knobs_ is cleared at once to drop the
    // dangling pointers.
    delete knobsArea_;
    knobsArea_ = nullptr;
    knobs_.clear();
    // With no knobs there is no area, so heightForWidth counts one part fewer.
    if (shown_.knobs.empty()) return;
    knobsArea_ = new QWidget(this);
    auto* grid = new QGridLayout(knobsArea_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(10);
    const QString node = qs(nodeID_);
    // Each cell holds an optional index into shown_.knobs; an empty optional is a blank cell.
    for (std::size_t r = 0; r < shown_.rows.size(); ++r) {
        for (std::size_t c = 0; c < shown_.rows[r].size(); ++c) {
            if (!shown_.rows[r][c]) {
                // An empty cell: the knobs of every row stand in the same four columns.
                auto* cell = new QWidget(knobsArea_);
                cell->setFixedHeight(1);
                cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
                grid->addWidget(cell, int(r), int(c), Qt::AlignTop);
                continue;
            }
            const PluginCardKnob& shownKnob = shown_.knobs[*shown_.rows[r][c]];
            auto* view = new KnobView(knobsArea_);
            view->setObjectName(qs(shownKnob.identifier));
            new LessonAnchorModifier(view, view->objectName());
            const std::string key = shownKnob.key;
            const std::string action = shownKnob.actionName;
            // key and action are copied into each callback. onChange passes plain values between
            // onBegin and onEnd, and the action name goes with the end. onAdjust sends one value
            // together with the action name.
            view->onBegin = [this, key] { model_.beginParamEdit(nodeID_, key); };
            view->onChange = [this, key](float value) { model_.setParam(nodeID_, key, value); };
            view->onEnd = [this, key, action] { model_.endParamEdit(nodeID_, key, action); };
            view->onAdjust = [this, key, action](float value) { model_.setParamWithUndo(nodeID_, key, value, action); };
            view->moreMenu = [this, key](QMenu& menu) {
                QAction* remove = menu.addAction(symbolIcon(Icon::minusCircle, Theme::red()),
                                                 QStringLiteral("Remove Knob"));
                // Queued: the menu closes first, then the knob goes (with this view).
                QObject::connect(remove, &QAction::triggered, this, [this, key] {
                    // The timer has this card as its context, so Qt drops the call if the card is
                    // destroyed first.
                    QTimer::singleShot(0, this, [this, key] { model_.removePluginKnob(nodeID_, key); });
                });
            };
            view->setLook(shownKnob.look);
            view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            grid->addWidget(view, int(r), int(c));
            // knobs_ pairs each key with its view, in the order the grid is walked; knob and the
            // in-place look update both depend on it.
            knobs_.emplace_back(key, view);
        }
    }
    // Keep knobs_ in the stored order (the grid is walked row by row, which is that order).
    layout_->addWidget(knobsArea_);
    knobsArea_->show();
}

// Adds up the heights of the parts that exist, then one layout spacing for each gap between them.
int PluginCardBody::heightForWidth(int width) const {
    int height = 0;
    int parts = 0;
    if (status_ != nullptr) {
        height += status_->hasHeightForWidth() ? status_->heightForWidth(width) : status_->sizeHint().height();
        if (status_->layout() != nullptr && status_->layout()->hasHeightForWidth())
            height = status_->layout()->totalHeightForWidth(width);
        ++parts;
    }
    if (buttons_ != nullptr) {
        // Uses the same row count as placeButtons, so the height reserved matches where the
        // buttons end up.
        height += buttonsHeight(width);
        ++parts;
    }
    if (knobsArea_ != nullptr) {
        // The knob grid's height is taken from its size hint, whatever the width.
        height += knobsArea_->sizeHint().height();
        ++parts;
    }
    // With all three parts and spacing 10, this adds 20; with one part it adds nothing.
    return height + std::max(0, parts - 1) * layout_->spacing();
}

QSize PluginCardBody::sizeHint() const {
    // The width of 300 is a nominal width; the real height comes from heightForWidth at the actual
    // width.
    return {300, heightForWidth(300)};
}

void PluginCardBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The buttons are not in a layout, so each resize must place them again by hand.
    placeButtons(width());
}

} // namespace vl
