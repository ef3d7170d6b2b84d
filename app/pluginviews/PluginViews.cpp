/*
 * Builds the app's plug-in views: the card body with a plug-in's status, buttons and knobs, the
 * track notes card body, the plug-in and knob picker sheets with their presenter, a generic
 * parameter form, an embedded X11 interface, and the floating plug-in panel with its layer. The
 * card and the sheets read a plain description from the model, compare it with what they show and
 * rebuild their widgets when it differs. Edits go back through the model or straight to the
 * plug-in unit, and the unit's changes reach the views through observers queued onto the main
 * thread. The panel layer follows the model's plug-in window path, fading a stage in for each new
 * panel and deleting a leaving stage once its transition settles.
 */
#include "app/pluginviews/PluginViews.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/rack/CardInserts.h"
#include "platform/plugins/Lv2Instrument.h"
#include "platform/plugins/Lv2UiHost.h"
#include "platform/foundation/Log.h"
#include "app/values/KnobScale.h"
#include "app/rack/KnobView.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/ScaleFadeEffect.h"
#include "app/ui/Theme.h"
#include "app/ui/Transition.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* makeLabel(const QString& text, TextStyle style, const QColor& colour, QWidget* parent, bool wrap = false,
                  FontWeight weight = FontWeight::regular) {
    auto* label = new QLabel(text, parent);
    label->setFont(weight == FontWeight::regular ? Theme::font(style) : Theme::font(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    label->setWordWrap(wrap);
    // Plain text, so plug-in names and status texts are never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton* makeButton(const QString& text, const QIcon& icon, const QString& identifier, QWidget* parent) {
    auto* button = new QPushButton(icon, text, parent);
    button->setObjectName(identifier);
    button->setFont(Theme::font(TextStyle::body));
    button->setIconSize(QSize(15, 15));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// A symbol before a text that wraps, in one colour (the card's warnings).
class SymbolLine : public QWidget {
public:
    SymbolLine(const QString& text, const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(22, 0, 0, 0);
        label_ = makeLabel(text, TextStyle::body, colour, this, true);
        row->addWidget(label_);
        setAccessibleName(text);
    }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const qreal line = QFontMetricsF(label_->font()).height();
        // The symbol is vertically centred on the label's first line, whatever the font.
        paintIcon(painter, Icon::exclamationmarkTriangleFill, QRectF(0, (line - 16) / 2 + 1, 16, 16), colour_);
    }

private:
    QColor colour_;
    QLabel* label_ = nullptr;
};

// The empty state of a list: a large symbol, a title and a description, centred.
class EmptyState : public QWidget {
public:
    EmptyState(Icon symbol, const QString& title, const QString& description, QWidget* parent)
        : QWidget(parent), symbol_(symbol) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 64, 24, 24);
        column->setSpacing(6);
        column->addSpacing(44);
        auto* heading = makeLabel(title, TextStyle::title3, Theme::secondaryText(), this, true, FontWeight::semibold);
        heading->setAlignment(Qt::AlignHCenter);
        column->addWidget(heading);
        if (!description.isEmpty()) {
            auto* text = makeLabel(description, TextStyle::callout, Theme::tertiaryText(), this, true);
            text->setAlignment(Qt::AlignHCenter);
            column->addWidget(text);
        }
        column->addStretch();
        setAccessibleName(title);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The symbol is horizontally centred on the widget's current width.
        paintIcon(painter, symbol_, QRectF(width() / 2.0 - 19, 56, 38, 38), Theme::secondaryText());
    }

private:
    Icon symbol_;
};

} // namespace

// ---- The progress indicator --------------------------------------------------------------------

BusyIndicator::BusyIndicator(int side, QWidget* parent) : QWidget(parent), side_(side) {
    // A fixed square of the given side; the card's status line uses 14 and the lists and the panel
    // use 22.
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("In progress"));
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    // With side 14, the outer radius is 6 and the inner 3, so each spoke runs from half the radius
    // out to the edge; the pen is max(1.5, 14 / 9 ≈ 1.56) wide.
    const qreal outer = side_ / 2.0 - 1, inner = outer * 0.5;
    for (int spoke = 0; spoke < 8; ++spoke) {
        QColor colour = Theme::secondaryText();
        // The spoke's distance ahead of step_, taken modulo 8 without going negative, sets its
        // opacity. The spoke at step_ gets 0.25 and the one just before it gets 1.0. For example,
        // with step_ 3, spoke 2 gives ((2 - 3) % 8 + 8) % 8 = 7, so full opacity.
        colour.setAlphaF(0.25 + 0.75 * (((spoke - step_) % 8 + 8) % 8) / 7.0);
        // Spoke 0 points straight up, and each later spoke is 45 degrees further clockwise, since
        // y grows downwards.
        const double angle = spoke * M_PI / 4;
        painter.setPen(QPen(colour, std::max(1.5, side_ / 9.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + QPointF(std::sin(angle), -std::cos(angle)) * inner,
                         centre + QPointF(std::sin(angle), -std::cos(angle)) * outer);
    }
}

void BusyIndicator::showEvent(QShowEvent*) {
    // The timer runs only while the indicator is visible; the check keeps a second show from
    // starting a second timer.
    if (timer_ == 0) timer_ = startTimer(100);
}

void BusyIndicator::hideEvent(QHideEvent*) {
    if (timer_ != 0) killTimer(timer_);
    timer_ = 0;
}

void BusyIndicator::timerEvent(QTimerEvent*) {
    // One step every 100 ms turns the pattern once in 800 ms.
    step_ = (step_ + 1) % 8;
    update();
}

// ---- The card ------------------------------------------------------------------------------------

PluginCardBody::PluginCardBody(SynthModel& model, std::string nodeID, QWidget* parent)
    : QWidget(parent), model_(model), nodeID_(std::move(nodeID)) {
    // The object name is "pluginCard." followed by the node id.
    setObjectName(qs("pluginCard." + nodeID_));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(10);
    layout_->setAlignment(Qt::AlignTop);
    // Any of these signals may change the card's description; refresh compares descriptions and
    // does nothing when they are the same.
    connect(&model_, &SynthModel::patchChanged, this, &PluginCardBody::refresh);
    connect(&model_, &SynthModel::spotlightChanged, this, &PluginCardBody::refresh);
    connect(&model_, &SynthModel::openedChanged, this, &PluginCardBody::refresh);
    connect(model_.audio().plugins().get(), &PluginHost::statusesChanged, this, &PluginCardBody::refresh);
    connect(&model_.audio(), &AudioHost::selectedPartChanged, this, &PluginCardBody::refresh);
    refresh();
}

KnobView* PluginCardBody::knob(std::string_view key) const {
    // A linear search over the knobs in their stored order; returns null when no knob has that
    // key.
    for (const auto& [k, view] : knobs_)
        if (k == key) return view;
    return nullptr;
}

QPushButton* PluginCardBody::button(const QString& identifier) const {
    return findChild<QPushButton*>(identifier);
}

void PluginCardBody::refresh() {
    PluginCard card = pluginCard(model_, nodeID_);
    // Nothing to do once built if the model's card equals the one shown.
    if (built_ && card == shown_) return;
    // The status block is rebuilt only when the plug-in's chosen state or its status line changed,
    // not when only knob looks changed.
    const bool statusChanged = !built_ || card.chosen != shown_.chosen || card.status != shown_.status;
    std::vector<std::string> keys, shownKeys;
    for (const auto& knob : card.knobs) keys.push_back(knob.key);
    for (const auto& knob : shown_.knobs) shownKeys.push_back(knob.key);
    // The knob grid is rebuilt only when the sequence of keys differs. The same keys in another
    // order count as a change.
    const bool knobsChanged = !built_ || keys != shownKeys;
    shown_ = std::move(card);
    built_ = true;
    if (statusChanged) rebuildStatus();
    // show_ is null while no plug-in is chosen. show_, addKnob_ and change_ are created and
    // cleared together, so checking one covers all three.
    if (show_ != nullptr) {
        show_->setEnabled(shown_.showEnabled);
        addKnob_->setEnabled(shown_.knobEnabled);
    }
    if (knobsChanged) {
        rebuildKnobs();
    } else {
        // With the same keys, each KnobView only takes its new look and the views stay. This
        // relies on knobs_ holding one entry per knob, in shown_.knobs order, which rebuildKnobs
        // keeps.
        for (std::size_t i = 0; i < shown_.knobs.size(); ++i) knobs_[i].second->setLook(shown_.knobs[i].look);
    }
    if (statusChanged || knobsChanged) {
        // The card's height depends on these blocks, so both this body and the card around it
        // recompute their layouts.
        updateGeometry();
        if (parentWidget() != nullptr) parentWidget()->updateGeometry();
    }
}

void PluginCardBody::rebuildStatus() {
    // Deleting the old widgets also takes them out of layout_; both are rebuilt from shown_.
    delete status_;
    delete buttons_;
    status_ = new QWidget(this);
    buttons_ = nullptr;
    // Cleared together so that placeButtons, buttonsHeight and refresh see no buttons in the
    // unchosen state, which returns early below.
    show_ = addKnob_ = change_ = nullptr;
    auto* column = new QVBoxLayout(status_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString id = qs(nodeID_);
    if (!shown_.chosen) {
        column->addWidget(makeLabel(QStringLiteral("No plugin chosen yet."), TextStyle::body, Theme::secondaryText(), status_, true));
        auto* choose = makeButton(QStringLiteral("Choose a Plugin…"),
                                  symbolIcon(Icon::puzzlepieceExtension, Theme::primaryText()),
                                  "choosePlugin." + id, status_);
        // Choosing a plug-in goes through the plug-in window, the same call Show Plugin makes.
        connect(choose, &QPushButton::clicked, this, [this] { model_.showPluginWindow(nodeID_); });
        column->addWidget(choose, 0, Qt::AlignLeft);
        // The status block always sits at index 0 of layout_, the buttons row at index 1, and the
        // knobs area after them.
        layout_->insertWidget(0, status_);
        status_->show();
        return;
    }
    // A chosen card must carry a status line; it is read here without a check.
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
        // The latency text is optional, and only that label takes the status identifier as its
        // object name.
        if (line.latency) {
            QLabel* latency = makeLabel(qs(*line.latency), TextStyle::subheadline, Theme::secondaryText(), status_);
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
        // An empty identifier leaves the warning without an object name.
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
    layout_->insertWidget(0, status_);
    status_->show();

    buttons_ = new QWidget(this);
    show_ = makeButton(QStringLiteral("Show Plugin"), symbolIcon(Icon::macwindow, Theme::primaryText()), "showPlugin." + id, buttons_);
    // The anchor gets the button's object name, so both carry the same identifier.
    new LessonAnchorModifier(show_, show_->objectName());
    connect(show_, &QPushButton::clicked, this, [this] { model_.showPluginWindow(nodeID_); });
    addKnob_ = makeButton(QStringLiteral("Knob"), symbolIcon(Icon::plus, Theme::primaryText()), "addPluginKnob." + id, buttons_);
    addKnob_->setAccessibleName(QStringLiteral("Add a knob"));
    new LessonAnchorModifier(addKnob_, addKnob_->objectName());
    // Only the model's request is set; the knob picker sheet follows that request.
    connect(addKnob_, &QPushButton::clicked, this, [this] { model_.setPluginKnobPicker(nodeID_); });
    change_ = makeButton(QStringLiteral("Change…"), QIcon(), "changePlugin." + id, buttons_);
    connect(change_, &QPushButton::clicked, this,
            [this] { model_.setPluginPicker(PluginPickerRequest::choose(nodeID_)); });
    show_->setEnabled(shown_.showEnabled);
    addKnob_->setEnabled(shown_.knobEnabled);
    // A first height from the current width; placeButtons sets it again once the buttons are laid
    // out.
    buttons_->setFixedHeight(buttonsHeight(width()));
    layout_->insertWidget(1, buttons_);
    buttons_->show();
    placeButtons(width());
}

int PluginCardBody::buttonsHeight(int width) const {
    if (show_ == nullptr) return 0;
    // The 24 is the two 12 pixel gaps between the three buttons.
    const int rowWidth = show_->sizeHint().width() + addKnob_->sizeHint().width() + change_->sizeHint().width() + 24;
    const int h = show_->sizeHint().height();
    // For example, with buttons 30 high and 120, 80 and 90 wide, the row needs 314. At width 300
    // the buttons wrap, and the height becomes 2 × 30 + 8 = 68.
    return rowWidth <= width ? h : 2 * h + 8;
}

void PluginCardBody::placeButtons(int width) {
    if (show_ == nullptr) return;
    const QSize s = show_->sizeHint(), k = addKnob_->sizeHint(), c = change_->sizeHint();
    const int rowWidth = s.width() + k.width() + c.width() + 24;
    if (rowWidth <= width) {
        // Centred on one row. At width 400 with the widths above, the buttons start at x = 43, 175
        // and 267.
        int x = (width - rowWidth) / 2;
        show_->setGeometry(x, 0, s.width(), s.height());
        x += s.width() + 12;
        addKnob_->setGeometry(x, 0, k.width(), k.height());
        x += k.width() + 12;
        change_->setGeometry(x, 0, c.width(), c.height());
    } else {
        // Show Plugin and Knob centred on a row, Change… below them at the leading edge.
        const int pair = s.width() + 12 + k.width();
        // Clamped to 0, so on a card narrower than the pair, Show Plugin starts at the left edge
        // instead of off it.
        const int x = std::max(0, (width - pair) / 2);
        show_->setGeometry(x, 0, s.width(), s.height());
        addKnob_->setGeometry(x + s.width() + 12, 0, k.width(), k.height());
        // Change… sits 8 pixels below the first row, matching the 2h + 8 in buttonsHeight.
        change_->setGeometry(0, s.height() + 8, c.width(), c.height());
    }
    // The buttons are placed by hand rather than by a layout, so the container's height has to be
    // set here.
    buttons_->setFixedHeight(buttonsHeight(width));
}

void PluginCardBody::rebuildKnobs() {
    // The old grid goes with all its knob views, and knobs_ is emptied too, so no pointer to a
    // deleted view remains.
    delete knobsArea_;
    knobsArea_ = nullptr;
    knobs_.clear();
    // Without knobs there is no area at all, and heightForWidth adds nothing for it.
    if (shown_.knobs.empty()) return;
    knobsArea_ = new QWidget(this);
    auto* grid = new QGridLayout(knobsArea_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(10);
    const QString node = qs(nodeID_);
    // For each row, shown_.rows holds optional indices into shown_.knobs; an empty entry is a gap.
    for (std::size_t r = 0; r < shown_.rows.size(); ++r) {
        for (std::size_t c = 0; c < shown_.rows[r].size(); ++c) {
            if (!shown_.rows[r][c]) {
                // An empty cell: the knobs of every row stand in the same four columns.
                auto* cell = new QWidget(knobsArea_);
                // A 1 pixel, horizontally expanding placeholder keeps its column's share of the
                // width without adding visible height.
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
            // A drag goes through beginParamEdit, setParam and endParamEdit with the knob's action
            // name; onAdjust sets a value in a single call with the same action name.
            view->onBegin = [this, key] { model_.beginParamEdit(nodeID_, key); };
            view->onChange = [this, key](float value) { model_.setParam(nodeID_, key, value); };
            view->onEnd = [this, key, action] { model_.endParamEdit(nodeID_, key, action); };
            view->onAdjust = [this, key, action](float value) { model_.setParamWithUndo(nodeID_, key, value, action); };
            view->moreMenu = [this, key](QMenu& menu) {
                QAction* remove = menu.addAction(symbolIcon(Icon::minusCircle, Theme::red()),
                                                 QStringLiteral("Remove Knob"));
                // Queued: the menu closes first, then the knob goes (with this view).
                QObject::connect(remove, &QAction::triggered, this, [this, key] {
                    QTimer::singleShot(0, this, [this, key] { model_.removePluginKnob(nodeID_, key); });
                });
            };
            view->setLook(shownKnob.look);
            view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            grid->addWidget(view, int(r), int(c));
            knobs_.emplace_back(key, view);
        }
    }
    // Keep knobs_ in the stored order (the grid is walked row by row, which is that order).
    layout_->addWidget(knobsArea_);
    // Shown explicitly, so a grid added to a card already on screen appears at once.
    knobsArea_->show();
}

int PluginCardBody::heightForWidth(int width) const {
    int height = 0;
    int parts = 0;
    if (status_ != nullptr) {
        // The status block's height at this width, from its own height-for-width when it has one,
        // or else its size hint.
        height += status_->hasHeightForWidth() ? status_->heightForWidth(width) : status_->sizeHint().height();
        if (status_->layout() != nullptr && status_->layout()->hasHeightForWidth())
            height = status_->layout()->totalHeightForWidth(width);
        ++parts;
    }
    if (buttons_ != nullptr) {
        height += buttonsHeight(width);
        ++parts;
    }
    if (knobsArea_ != nullptr) {
        height += knobsArea_->sizeHint().height();
        ++parts;
    }
    // Spacing counts only between parts: three parts with a spacing of 10 add 20.
    return height + std::max(0, parts - 1) * layout_->spacing();
}

QSize PluginCardBody::sizeHint() const {
    // The preferred height is taken at a nominal width of 300.
    return {300, heightForWidth(300)};
}

void PluginCardBody::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The buttons are placed by hand, so every resize places them again and may switch them
    // between one row and two.
    placeButtons(width());
}

// ---- The Track notes card ------------------------------------------------------------------------

TrackNotesCardBody::TrackNotesCardBody(SynthModel& model, std::string nodeID, QWidget* parent)
    : QWidget(parent), model_(model), nodeID_(std::move(nodeID)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeLabel(QStringLiteral("The keys, MIDI and clips this track plays."), TextStyle::subheadline,
                                Theme::primaryText(), this, true));
    // Starts empty; refresh sets its text, identifier and colour.
    targets_ = makeLabel({}, TextStyle::subheadline, Theme::secondaryText(), this, true);
    column->addWidget(targets_);
    connect(&model_, &SynthModel::patchChanged, this, &TrackNotesCardBody::refresh);
    refresh();
}

void TrackNotesCardBody::refresh() {
    shown_ = trackNotesCard(model_, nodeID_);
    targets_->setObjectName(qs(shown_.identifier));
    targets_->setText(qs(shown_.targets));
    QPalette palette = targets_->palette();
    // Orange marks a track whose notes are not wired; otherwise the text is secondary.
    palette.setColor(QPalette::WindowText, shown_.wired ? Theme::secondaryText() : Theme::orange());
    targets_->setPalette(palette);
    updateGeometry();
}

void registerPluginCardInserts() {
    // Registers one factory per insert kind in the shared CardInserts; each factory builds a body
    // for the model and node id it is given.
    CardInserts::shared().add(InsertKind::pluginBody, [](QWidget* parent, SynthModel& model, const std::string& id) {
        return new PluginCardBody(model, id, parent);
    });
    CardInserts::shared().add(InsertKind::trackNotesBody, [](QWidget* parent, SynthModel& model, const std::string& id) {
        return new TrackNotesCardBody(model, id, parent);
    });
}

// ---- The sheets ---------------------------------------------------------------------------------

namespace {

// The sheet's top: Cancel in the cancellation place, the title in the middle.
QWidget* sheetBar(const QString& title, QLabel** titleLabel, QWidget* parent, const std::function<void()>& cancel) {
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 10, 12, 10);
    auto* button = new QPushButton(QStringLiteral("Cancel"), bar);
    button->setObjectName(QStringLiteral("cancel"));
    button->setFont(Theme::font(TextStyle::body));
    QObject::connect(button, &QPushButton::clicked, bar, cancel);
    row->addWidget(button);
    auto* label = makeLabel(title, TextStyle::headline, Theme::primaryText(), bar, false, FontWeight::semibold);
    label->setAlignment(Qt::AlignCenter);
    row->addWidget(label, 1);
    row->addSpacing(button->sizeHint().width());
    if (titleLabel != nullptr) *titleLabel = label;
    return bar;
}

QScrollArea* sheetList(QWidget* parent, QWidget** area, QVBoxLayout** list) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    *area = new QWidget(scroll);
    *list = new QVBoxLayout(*area);
    (*list)->setContentsMargins(12, 6, 12, 12);
    (*list)->setSpacing(2);
    scroll->setWidget(*area);
    return scroll;
}

// Rows added to a list on screen show at once, not at the next turn of the event loop.
void showRows(QWidget* area) {
    for (QWidget* row : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) row->show();
}

void clearList(QVBoxLayout* list) {
    while (QLayoutItem* item = list->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

// A row that is one button over its whole width, painted: hover and press shade it.
class RowButton : public QPushButton {
public:
    explicit RowButton(QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void(QPainter&, const QRectF&)> content;
    int rowHeight = 48;
    QSize sizeHint() const override { return {300, rowHeight}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isEnabled() && (underMouse() || isDown())) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 6, 6);
            painter.fillPath(shape, Theme::material(Theme::Material::thin));
        }
        if (hasFocus()) Theme::paintFocusRing(painter, QRectF(rect()).adjusted(2, 2, -2, -2), 6);
        if (content) content(painter, QRectF(rect()).adjusted(8, 0, -8, 0));
    }
};

} // namespace

PluginPickerView::PluginPickerView(SynthModel& model, PluginPickerRequest request, QWidget* parent)
    : QWidget(parent), state_(model, std::move(request)) {
    setObjectName(QStringLiteral("pluginPicker"));
    // The sheet dialog takes the larger of this minimum and 460 by 520.
    setMinimumSize(minimumSheetSize);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Cancel dismisses the picker's state, then lets the presenter close the sheet through onDone.
    column->addWidget(sheetBar(qs(state_.title()), &title_, this, [this] {
        state_.dismiss();
        if (onDone) onDone();
    }));
    column->addWidget(sheetList(this, &listArea_, &list_), 1);
    // A patch change can change what the list offers or refuses, so the list is rebuilt.
    connect(&model, &SynthModel::patchChanged, this, &PluginPickerView::rebuild);
    rebuild();
    // Loading waits for the next turn of the event loop, so the sheet first appears with a busy
    // indicator; it is skipped if components are already there.
    QTimer::singleShot(0, this, [this] {
        if (!state_.components()) loadNow();
    });
}

void PluginPickerView::loadNow() {
    state_.load();
    rebuild();
}

void PluginPickerView::rebuild() {
    // The title is read again on every rebuild, since state_ may report a different one.
    title_->setText(qs(state_.title()));
    clearList(list_);
    // When state_ holds a refusal, it heads the list in red.
    if (state_.refusal()) {
        auto* refusal = makeLabel(qs(*state_.refusal()), TextStyle::footnote, Theme::red(), listArea_, true);
        refusal->setObjectName(QStringLiteral("pluginPickerRefusal"));
        refusal->setContentsMargins(8, 4, 8, 4);
        list_->addWidget(refusal);
    }
    const bool effect = state_.kind() == PluginKind::effect;
    // Three cases: components not loaded yet (busy indicator), loaded but none found (empty
    // state), or one row per component.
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
            // The painter captures copies of the texts and the kind, so it needs nothing from the
            // component later.
            row->content = [name, maker, effect](QPainter& painter, const QRectF& box) {
                // LV2 plug-ins carry no icon: the kind's symbol on a rounded well.
                const QRectF icon(box.left(), box.center().y() - 16, 32, 32);
                QPainterPath well;
                well.addRoundedRect(icon, 7, 7);
                painter.fillPath(well, Theme::controlBackground());
                paintIcon(painter, effect ? Icon::dialMedium : Icon::pianokeys, icon.adjusted(5, 5, -5, -5),
                          Theme::secondaryText());
                const QFont nameFont = Theme::font(TextStyle::body), makerFont = Theme::font(TextStyle::caption);
                const qreal nameHeight = QFontMetricsF(nameFont).height(), makerHeight = QFontMetricsF(makerFont).height();
                // The name and the maker are stacked with a 2 pixel gap, and the pair is centred
                // vertically. With a 17 pixel name and a 14 pixel maker in a 48 pixel row at y =
                // 0, the name starts at 24 - 16.5 = 7.5.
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
            // The component is copied into the handler. A chosen component ends the sheet through
            // onDone; a refused one rebuilds the list so it shows whatever state_ now holds.
            connect(row, &QPushButton::clicked, this, [this, component] {
                if (state_.choose(component)) {
                    if (onDone) onDone();
                } else {
                    rebuild();
                }
            });
            list_->addWidget(row);
        }
    }
    // The stretch keeps the rows at the top when they don't fill the list.
    list_->addStretch();
    // Runs after the column is refilled, since the sheet may already be on screen.
    showRows(listArea_);
}

PluginKnobPickerView::PluginKnobPickerView(SynthModel& model, std::string path, QWidget* parent)
    : QWidget(parent), state_(model, std::move(path)) {
    setObjectName(QStringLiteral("pluginKnobPicker"));
    setMinimumSize(minimumSheetSize);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Cancel works as in the plug-in picker: dismiss the state, then end the sheet through onDone.
    column->addWidget(sheetBar(QStringLiteral("Add a Knob"), nullptr, this, [this] {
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
    // Each keystroke stores the search text in state_ and rebuilds the filtered list.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.search = text.toStdString();
        rebuild();
    });
    connect(&model, &SynthModel::patchChanged, this, &PluginKnobPickerView::rebuild);
    // Plug-in statuses and the selected part both change which parameters are listed.
    connect(model.audio().plugins().get(), &PluginHost::statusesChanged, this, &PluginKnobPickerView::rebuild);
    connect(&model.audio(), &AudioHost::selectedPartChanged, this, &PluginKnobPickerView::rebuild);
    rebuild();
}

void PluginKnobPickerView::rebuild() {
    clearList(list_);
    if (state_.refusal()) {
        auto* refusal = makeLabel(qs(*state_.refusal()), TextStyle::footnote, Theme::red(), listArea_, true);
        refusal->setObjectName(QStringLiteral("pluginKnobPickerRefusal"));
        refusal->setContentsMargins(8, 4, 8, 4);
        list_->addWidget(refusal);
    }
    // The empty state is for a plug-in with no parameters; the loop below still runs over whatever
    // state_ lists.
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
        // Parameters already on the card are shown disabled, with a check mark.
        row->setEnabled(!shownRow.onCard);
        // 44 pixels leaves room for two lines of text; 32 for one.
        row->rowHeight = shownRow.subtitle ? 44 : 32;
        const QString name = qs(shownRow.parameter.name), value = qs(shownRow.valueText);
        const QString subtitle = shownRow.subtitle ? qs(*shownRow.subtitle) : QString();
        const bool checked = shownRow.onCard;
        row->content = [name, value, subtitle, checked](QPainter& painter, const QRectF& box) {
            const QFont nameFont = Theme::font(TextStyle::body), small = Theme::font(TextStyle::caption);
            const QFontMetricsF nameMetrics(nameFont), smallMetrics(small);
            qreal right = box.right();
            if (checked) {
                // The check mark takes the right 14 pixels plus an 8 pixel gap, so the value text
                // moves 22 pixels left.
                paintIcon(painter, Icon::checkmark, QRectF(right - 14, box.center().y() - 7, 14, 14), Theme::accent());
                right -= 22;
            }
            const qreal valueWidth = smallMetrics.horizontalAdvance(value);
            painter.setFont(small);
            painter.setPen(Theme::secondaryText());
            painter.drawText(QRectF(right - valueWidth, box.top(), valueWidth, box.height()), Qt::AlignVCenter | Qt::AlignRight, value);
            // The name and subtitle get what is left before the value, less a 12 pixel gap, and
            // are elided to fit it.
            const qreal textWidth = right - valueWidth - 12 - box.left();
            // The text block is the name's height plus, with a subtitle, 2 pixels and the
            // caption's height; the block is centred on the row.
            const qreal block = nameMetrics.height() + (subtitle.isEmpty() ? 0 : 2 + smallMetrics.height());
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
        // Only the address is captured, so the handler holds nothing from the row description.
        const std::uint64_t address = shownRow.parameter.address;
        connect(row, &QPushButton::clicked, this, [this, address] {
            // A successful choice ends the sheet through onDone; otherwise the sheet stays open
            // and the list is redrawn.
            if (state_.choose(address)) {
                if (onDone) onDone();
            } else {
                // Rebuilt after the click has finished with the row.
                QTimer::singleShot(0, this, &PluginKnobPickerView::rebuild);
            }
        });
        list_->addWidget(row);
    }
    list_->addStretch();
    showRows(listArea_);
}

namespace {

// A sheet: a window-modal dialog over the window holding the view; however it closes, `closed` runs.
QDialog* presentSheet(QWidget* window, QWidget* view, const std::function<void()>& closed) {
    auto* dialog = new QDialog(window, Qt::Sheet);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    view->setParent(dialog);
    column->addWidget(view);
    // Here the dialog is sized to the larger of the view's minimum and 460 by 520, without fitting
    // it to the screen.
    dialog->resize(view->minimumSize().expandedTo(QSize(460, 520)));
    QObject::connect(dialog, &QDialog::finished, dialog, closed);
    dialog->show();
    return dialog;
}

} // namespace

PluginSheets::PluginSheets(SynthModel& model, QWidget* window) : QObject(window), model_(model), window_(window) {
    connect(&model_, &SynthModel::pluginPickerChanged, this, &PluginSheets::followPicker);
    connect(&model_, &SynthModel::pluginKnobPickerChanged, this, &PluginSheets::followKnobPicker);
    followPicker();
    followKnobPicker();
}

PluginSheets::~PluginSheets() {
    delete picker_.data();
    delete knobPicker_.data();
}

void PluginSheets::followPicker() {
    if (picker_) {
        auto* view = picker_->findChild<PluginPickerView*>();
        // A sheet already showing the same request stays open.
        if (model_.pluginPicker() && view != nullptr && view->state().request() == *model_.pluginPicker()) return;
        QDialog* old = picker_;
        // Cleared before the close, so the old view's onDone finds no sheet; the old dialog's
        // callback compares against its own request.
        picker_.clear();
        old->close();
    }
    if (!model_.pluginPicker()) return;
    auto* view = new PluginPickerView(model_, *model_.pluginPicker());
    PluginPickerRequest request = *model_.pluginPicker();
    view->onDone = [this] {
        if (picker_) picker_->accept();
    };
    picker_ = presentSheet(window_, view, [this, request] {
        // Every way a sheet goes clears the request it showed.
        if (model_.pluginPicker() == request) model_.setPluginPicker(std::nullopt);
    });
}

void PluginSheets::followKnobPicker() {
    if (knobPicker_) {
        auto* view = knobPicker_->findChild<PluginKnobPickerView*>();
        // A sheet already open on the same path stays.
        if (model_.pluginKnobPicker() && view != nullptr && view->state().path() == *model_.pluginKnobPicker()) return;
        QDialog* old = knobPicker_;
        knobPicker_.clear();
        old->close();
    }
    if (!model_.pluginKnobPicker()) return;
    const std::string path = *model_.pluginKnobPicker();
    auto* view = new PluginKnobPickerView(model_, path);
    view->onDone = [this] {
        if (knobPicker_) knobPicker_->accept();
    };
    knobPicker_ = presentSheet(window_, view, [this, path] {
        if (model_.pluginKnobPicker() == path) model_.setPluginKnobPicker(std::nullopt);
    });
}

// ---- The generic view --------------------------------------------------------------------------

struct PluginGenericView::Row {
    PluginParameterInfo info;
    KnobScale scale;
    // Exactly one of slider, menu and toggle is set, chosen by the parameter's kind in the
    // constructor.
    QSlider* slider = nullptr;
    QComboBox* menu = nullptr;
    QCheckBox* toggle = nullptr;
    QLabel* value = nullptr;
    // Raised while show moves the controls, so their change signals don't write the value back to
    // the plug-in.
    bool updating = false;
};

PluginGenericView::PluginGenericView(std::shared_ptr<PluginUnit> unit, QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)) {
    setObjectName(QStringLiteral("pluginGenericView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* form = new QWidget(scroll);
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(20, 14, 20, 14);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    // Column 1, the controls, takes the extra width.
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const PluginParameterInfo& info : unit_->allParameters()) {
        // Skips read-only parameters and those whose range is empty or reversed, where the minimum
        // is not below the maximum.
        if (!info.writable || !(info.minValue < info.maxValue)) continue;
        // A parameter with no current value starts at its minimum.
        const float current = unit_->parameterValue(info.address).value_or(info.minValue);
        auto row = std::make_shared<Row>();
        row->info = info;
        // The knob description decides the control through its options, and its scale maps slider
        // positions to values and formats values as text.
        const Patch::Plugin::Knob knob = PluginHost::knobForParameter(info, current);
        row->scale = KnobScale::forPluginKnob(knob);
        const QString id = QString::number(info.address);
        auto* name = makeLabel(qs(info.name), TextStyle::callout, Theme::primaryText(), form);
        grid->addWidget(name, line, 0, Qt::AlignRight | Qt::AlignVCenter);
        const std::uint64_t address = info.address;
        // A boolean parameter with exactly two options gets a checkbox: checked writes the
        // maximum, unchecked the minimum.
        if (knob.options && info.unit == PluginParameterInfo::booleanUnit && knob.options->size() == 2) {
            row->toggle = new QCheckBox(form);
            row->toggle->setObjectName("pluginParameterSwitch." + id);
            row->toggle->setAccessibleName(qs(info.name));
            connect(row->toggle, &QCheckBox::toggled, this, [this, address, row](bool on) {
                if (!row->updating) write(address, on ? row->info.maxValue : row->info.minValue);
            });
            grid->addWidget(row->toggle, line, 1, Qt::AlignLeft);
        } else if (knob.options) {
            row->menu = new QComboBox(form);
            row->menu->setObjectName("pluginParameterMenu." + id);
            row->menu->setAccessibleName(qs(info.name));
            for (const std::string& option : *knob.options) row->menu->addItem(qs(option));
            connect(row->menu, &QComboBox::activated, this, [this, address, row](int index) {
                // Menu indices count up from the minimum: with a minimum of 1, the third entry
                // (index 2) writes 3.
                if (!row->updating) write(address, row->info.minValue + float(index));
            });
            grid->addWidget(row->menu, line, 1, Qt::AlignLeft);
        } else {
            row->slider = new QSlider(Qt::Horizontal, form);
            row->slider->setObjectName("pluginParameterSlider." + id);
            row->slider->setAccessibleName(qs(info.name));
            // A normalised position in thousandths: position 250 writes valueAt(0.25).
            row->slider->setRange(0, 1000);
            row->slider->setMinimumWidth(200);
            connect(row->slider, &QSlider::valueChanged, this, [this, address, row](int position) {
                if (!row->updating) write(address, row->scale.valueAt(position / 1000.0));
            });
            grid->addWidget(row->slider, line, 1);
        }
        row->value = makeLabel({}, TextStyle::callout, Theme::secondaryText(), form);
        row->value->setMinimumWidth(84);
        grid->addWidget(row->value, line, 2, Qt::AlignLeft | Qt::AlignVCenter);
        // Rows are keyed by address, so show can find a row from the address an observer reports.
        rows_[address] = row;
        // Sets the controls to the current value without writing back, since show raises updating.
        show(address, current);
        ++line;
    }
    // A stretch below the last row keeps the rows at the top.
    grid->setRowStretch(line, 1);
    count_ = line;
    scroll->setWidget(form);
    // The panel's rounded background shows through.
    scroll->viewport()->setAutoFillBackground(false);
    form->setAutoFillBackground(false);
    outer->addWidget(scroll);
    form_ = form;
    // Changes made elsewhere (a knob, a lesson, automation) come on the writer's thread.
    QPointer<PluginGenericView> self(this);
    // The observer may run on any thread. It queues show onto the main thread, with the view as
    // context, or the application object once the view is gone, and the self check then drops the
    // call.
    observer_ = unit_->addParameterObserver([self](std::uint64_t address, float value) {
        QMetaObject::invokeMethod(
            self.data() != nullptr ? static_cast<QObject*>(self.data()) : QCoreApplication::instance(),
            [self, address, value] {
                if (self) self->show(address, value);
            },
            Qt::QueuedConnection);
    });
}

PluginGenericView::~PluginGenericView() {
    // Unregisters, so the unit stops calling into a view that no longer exists.
    if (observer_ != 0) unit_->removeParameterObserver(observer_);
}

QSize PluginGenericView::sizeHint() const {
    const QSize form = form_ != nullptr ? form_->sizeHint() : QSize();
    // For example, a form of 400 by 900 gives 480 by 700.
    return {std::clamp(form.width() + 24, 480, 760), std::clamp(form.height() + 8, 160, 700)};
}

void PluginGenericView::write(std::uint64_t address, float value) {
    // As the plug-in's own interface: every observer hears of it, the host's included.
    unit_->setParameterValue(address, value, 0);
    // The controls show the value the unit now reports, which may differ from the value written;
    // the written value is used only when the unit reports none.
    show(address, unit_->parameterValue(address).value_or(value));
}

void PluginGenericView::show(std::uint64_t address, float value) {
    const auto found = rows_.find(address);
    if (found == rows_.end()) return;
    Row& row = *found->second;
    row.updating = true;
    // The reverse of the slider's write: the scale's position times 1000, rounded.
    if (row.slider != nullptr) row.slider->setValue(int(std::lround(row.scale.positionOf(value) * 1000)));
    // The reverse of the menu's write: the value's offset from the minimum, rounded.
    if (row.menu != nullptr) row.menu->setCurrentIndex(int(std::lround(value - row.info.minValue)));
    // Any value above the minimum counts as on.
    if (row.toggle != nullptr) row.toggle->setChecked(value > row.info.minValue);
    row.value->setText(qs(row.scale.textFor(value)));
    row.updating = false;
}

// ---- A plug-in's own interface -----------------------------------------------------------------

bool PluginX11View::available(const std::string& pluginURI) {
    // Only on the X11 (xcb) platform, and only for a plug-in whose interface Lv2UiHost finds.
    return QGuiApplication::platformName() == QStringLiteral("xcb") && Lv2UiHost::find(pluginURI).has_value();
}

PluginX11View::PluginX11View(std::shared_ptr<PluginUnit> unit, const std::string& pluginURI, double sampleRate,
                             QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)) {
    setObjectName(QStringLiteral("pluginOwnView"));
    // A native window of its own gives winId an X11 window the interface can be embedded in; its
    // ancestors are not made native.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_DontCreateNativeAncestors);
    const std::optional<Lv2UiHost::Interface> found = Lv2UiHost::find(pluginURI);
    // loadNow catches this and falls back to the generic view.
    if (!found) throw std::runtime_error("it has no X11 interface");
    // The write callback holds the unit only weakly, so once the unit is gone, writes from the
    // interface are dropped.
    std::weak_ptr<PluginUnit> weakUnit = unit_;
    QPointer<PluginX11View> self(this);
    ui_ = Lv2UiHost::create(
        *found, std::uintptr_t(winId()), sampleRate,
        [weakUnit](std::uint32_t port, float value) {
            // As the plug-in's own window: every observer hears of it, the host's included.
            if (const auto unit = weakUnit.lock()) unit->setParameterValue(port, value, 0);
        },
        [self](int width, int height) {
            // Sizes that are not positive, and reports that arrive after the view is gone, are
            // ignored.
            if (!self || width <= 0 || height <= 0) return;
            self->preferred_ = QSize(width, height);
            self->updateGeometry();
        });
    // Sends the interface each parameter's current value once, at the start.
    for (const PluginParameterInfo& info : unit_->allParameters())
        if (const std::optional<float> value = unit_->parameterValue(info.address)) ui_->portEvent(std::uint32_t(info.address), *value);
    // Later changes are queued to the main thread through qApp; self and ui_ are checked when the
    // call runs.
    observer_ = unit_->addParameterObserver([self](std::uint64_t address, float value) {
        QMetaObject::invokeMethod(
            qApp,
            [self, address, value] {
                if (self && self->ui_) self->ui_->portEvent(std::uint32_t(address), value);
            },
            Qt::QueuedConnection);
    });
    // Drives the interface's idle calls every idleMilliseconds.
    timer_ = startTimer(idleMilliseconds);
}

PluginX11View::~PluginX11View() {
    if (observer_ != 0) unit_->removeParameterObserver(observer_);
    // The observer is removed before the interface is destroyed.
    ui_.reset();
}

void PluginX11View::timerEvent(QTimerEvent*) {
    // The timer stops for good once idle returns false.
    if (ui_ && !ui_->idle()) {
        killTimer(timer_);
        timer_ = 0;
    }
}

// ---- The panel ---------------------------------------------------------------------------------

namespace {

constexpr int headerHeight = 52;

// Holds a plug-in's view for as long as the panel shows it, and lets go of it (without deleting it:
// the slot keeps it) when the panel goes.
class PluginViewHost : public QWidget {
public:
    PluginViewHost(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
        setObjectName(QStringLiteral("pluginViewHost"));
        view->setParent(this);
        // The view fills the host; resizeEvent keeps it that way.
        view->setGeometry(rect());
        view->show();
    }
    ~PluginViewHost() override {
        // A panel on its way out lets go only of a view that no newer panel has taken meanwhile.
        if (view_ && view_->parentWidget() == this) {
            view_->hide();
            view_->setParent(nullptr);
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        if (view_) view_->setGeometry(rect());
    }

private:
    QPointer<QWidget> view_;
};

// A slot's view, deleted with the slot unless a panel's host holds it then (which lets go first).
std::shared_ptr<QObject> keptView(QWidget* view) {
    QPointer<QWidget> guard(view);
    // The deleter deletes the view only if it is still alive; if Qt already deleted it with a
    // parent, the guard is null and nothing is deleted twice.
    return std::shared_ptr<QObject>(view, [guard](QObject*) {
        if (guard) delete guard.data();
    });
}

} // namespace

PluginWindowView::PluginWindowView(SynthModel& model, std::string path, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model), path_(std::move(path)), close_(std::move(close)) {
    setObjectName(QStringLiteral("pluginWindow"));
    // The header is read once, at construction, from the patch for this path.
    const PluginPanelHeader header = pluginPanelHeader(model_.patch(), path_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(1);
    auto* name = makeLabel(qs(header.name), TextStyle::headline, Theme::primaryText(), bar, false, FontWeight::semibold);
    name->setObjectName(QStringLiteral("pluginWindowName"));
    titles->addWidget(name);
    titles->addWidget(makeLabel(qs(header.maker), TextStyle::caption, Theme::secondaryText(), bar));
    row->addLayout(titles);
    row->addStretch();
    done_ = new QPushButton(QStringLiteral("Done"), bar);
    done_->setObjectName(QStringLiteral("pluginWindowDone"));
    done_->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
    // Done is the default button; keyPressEvent also sends Return and Enter to it.
    done_->setDefault(true);
    done_->setAutoDefault(true);
    new LessonAnchorModifier(done_, done_->objectName());
    connect(done_, &QPushButton::clicked, this, [this] {
        // Without a close callback, Done only hides the panel.
        if (!close_) {
            hide();
            return;
        }
        const std::function<void()> close = close_; // a copy: closing may replace the panel
        close();
    });
    row->addWidget(done_);
    column->addWidget(bar);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, Theme::separator());
    divider->setPalette(palette);
    column->addWidget(divider);
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("pluginViewArea"));
    // A placeholder area at size_ holds a busy indicator until finishLoading replaces it.
    area_->setFixedSize(size_);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addStretch();
    areaLayout->addWidget(new BusyIndicator(22, area_), 0, Qt::AlignCenter);
    areaLayout->addStretch();
    column->addWidget(area_);
    // The 1 is the divider line between the header and the area.
    setFixedSize(size_.width(), headerHeight + 1 + size_.height());
    // Loading waits for the next turn of the event loop, so the panel appears with its busy
    // indicator first.
    QTimer::singleShot(0, this, [this] { loadNow(); });
}

PluginWindowView::~PluginWindowView() {
    delete area_; // lets go of the plug-in's view before the slot's hold is released
    area_ = nullptr;
}

void PluginWindowView::loadNow() {
    // Guards against running again once loading has started or finished.
    if (loaded_ || loading_) return;
    loading_ = true;
    const int part = model_.audio().selectedPart();
    PluginHost& plugins = *model_.audio().plugins();
    // With no instrument for this part and path, the panel shows its empty state.
    if (!plugins.instrument(part, path_)) {
        finishLoading(nullptr);
        return;
    }
    // sampleRate is checked before it is called; 48000 is used when it is unset.
    const double rate = model_.audio().plugins()->sampleRate ? model_.audio().plugins()->sampleRate() : 48000;
    keep_ = plugins.viewController(part, path_, [rate](const PluginHost::Slot& slot) -> std::shared_ptr<QObject> {
        // A slot without a unit gets no view.
        if (!slot.unit) return nullptr;
        // Its own interface where it has one and the display can take it.
        if (const auto* lv2 = dynamic_cast<const Lv2Instrument*>(slot.unit.get());
            lv2 != nullptr && PluginX11View::available(lv2->component().uri)) {
            try {
                return keptView(new PluginX11View(slot.unit, lv2->component().uri, rate));
            } catch (const std::exception& error) {
                // The failure is logged and the code falls through to the generic form.
                qCCritical(pluginsLog, "Plugin %s interface failed: %s", lv2->component().name.c_str(), error.what());
            }
        }
        // With no parameters either, the factory returns null and the panel shows its empty state.
        if (slot.unit->allParameters().empty()) return nullptr;
        return keptView(new PluginGenericView(slot.unit));
    });
    // keep_ holds the view; qobject_cast yields null when the factory returned null or something
    // other than a widget.
    finishLoading(qobject_cast<QWidget*>(keep_.get()));
}

void PluginWindowView::finishLoading(QWidget* view) {
    // LV2 offers no view configurations: the size is the view's own, within bounds, else the default.
    std::optional<QSizeF> preferred;
    if (view != nullptr) preferred = QSizeF(view->sizeHint());
    size_ = pluginViewSize(preferred);
    view_ = view;
    loaded_ = true;
    loading_ = false;
    QWidget* old = area_;
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("pluginViewArea"));
    area_->setFixedSize(size_);
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    if (view != nullptr) {
        areaLayout->addWidget(new PluginViewHost(view, area_));
    } else {
        areaLayout->addWidget(
            new EmptyState(Icon::puzzlepieceExtension, QStringLiteral("This plugin has no view of its own"), {}, area_));
    }
    delete layout()->replaceWidget(old, area_); // the old area's layout item, ours to delete
    // The old area goes with its busy indicator.
    delete old;
    // The panel takes the new area plus the header and divider: an area of 600 by 400 gives 600 by
    // 453.
    setFixedSize(size_.width(), headerHeight + 1 + size_.height());
    area_->show();
}

void PluginWindowView::keyPressEvent(QKeyEvent* event) {
    // Return and Enter press Done, the panel's default action.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PluginWindowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(shape, Theme::windowBackground());
    QColor border = Theme::primaryText();
    border.setAlphaF(0.12);
    painter.setPen(QPen(border, 1));
    painter.drawPath([&] {
        QPainterPath inner;
        // The half-pixel inset puts the 1 pixel border on pixel centres; the 11.5 radius is the
        // fill's 12 less that inset.
        inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        return inner;
    }());
}

// ---- The layer ---------------------------------------------------------------------------------

namespace {

// Room round a panel for its shadow (24 blur, 8 down).
constexpr int shadowRoom = 40;

} // namespace

// One panel and its shadow as they come and go: drawn through a ScaleFadeEffect that its transition
// drives, and drawn directly once fully in.
class PluginPanelStage : public QWidget {
public:
    explicit PluginPanelStage(QWidget* layer)
        : QWidget(layer), transition_(PluginPanelLayer::transitionTime, this), effect_(new ScaleFadeEffect(this)) {
        setObjectName(QStringLiteral("pluginPanelStage"));
        setGraphicsEffect(effect_);
        // The stage starts absent, transparent and at the arriving scale, before its transition
        // runs.
        appear(0);
        connect(&transition_, &Transition::presenceChanged, this, [this](double presence) { appear(presence); });
    }

    PluginWindowView* panel() const { return panel_; }
    Transition& transition() { return transition_; }
    const ScaleFadeEffect& effect() const { return *effect_; }

    void hold(PluginWindowView* panel) {
        panel_ = panel;
        // The panel sits shadowRoom in from the stage's corner, leaving room for the shadow on
        // every side.
        panel->move(shadowRoom, shadowRoom);
    }
    // Centred in the rectangle, with room for the shadow.
    void place(const QRect& within) {
        const QSize size = panel_->size() + QSize(2 * shadowRoom, 2 * shadowRoom);
        // For example, a 600 by 400 panel gives a 680 by 480 stage; within 1000 by 800 at the
        // origin, its top left lands at (160, 160).
        setGeometry(QRect(within.topLeft() + QPoint((within.width() - size.width()) / 2, (within.height() - size.height()) / 2),
                          size));
    }

private:
    void appear(double presence) {
        effect_->setOpacity(presence);
        // Presence 0 gives arrivingScale and 1 gives full size, linearly in between.
        effect_->setScale(PluginPanelLayer::arrivingScale + (1 - PluginPanelLayer::arrivingScale) * presence);
        // At full presence the effect is switched off, and the stage is drawn directly.
        effect_->setEnabled(presence < 1);
    }

    Transition transition_;
    ScaleFadeEffect* effect_;
    PluginWindowView* panel_ = nullptr;
};

PluginPanelLayer::PluginPanelLayer(SynthModel& model, QWidget* content)
    : QWidget(content), model_(model), backdrop_(new Transition(transitionTime, this)) {
    setObjectName(QStringLiteral("pluginPanelLayer"));
    // Hidden until a plug-in window is requested.
    hide();
    // Filtering the content widget lets its resizes place the layer again.
    content->installEventFilter(this);
    // Each step of the backdrop's presence repaints the dimming.
    connect(backdrop_, &Transition::presenceChanged, this, qOverload<>(&QWidget::update));
    // Once the backdrop settles, the layer hides if nothing remains to show.
    connect(backdrop_, &Transition::settled, this, &PluginPanelLayer::hideWhenGone);
    connect(&model_, &SynthModel::pluginWindowChanged, this, &PluginPanelLayer::follow);
    follow();
}

PluginWindowView* PluginPanelLayer::panel() const { return stage_ != nullptr ? stage_->panel() : nullptr; }

std::vector<PluginWindowView*> PluginPanelLayer::leavingPanels() const {
    std::vector<PluginWindowView*> panels;
    for (const QPointer<PluginPanelStage>& stage : leaving_)
        if (stage) panels.push_back(stage->panel());
    return panels;
}

double PluginPanelLayer::presence() const { return backdrop_->presence(); }

const ScaleFadeEffect* PluginPanelLayer::appearance(const PluginWindowView* panel) {
    // A panel's stage is its parent widget; a panel outside a stage yields null.
    const auto* stage = panel != nullptr ? dynamic_cast<const PluginPanelStage*>(panel->parentWidget()) : nullptr;
    return stage != nullptr ? &stage->effect() : nullptr;
}

void PluginPanelLayer::follow() {
    const std::optional<std::string>& path = model_.pluginWindow();
    // The current stage leaves when the request is cleared or names another path; the same path
    // keeps it.
    if (stage_ != nullptr && (!path || stage_->panel()->path() != *path)) {
        PluginPanelStage* going = stage_;
        stage_ = nullptr;
        leave(going);
    }
    // Clicks reach the window below as soon as no plug-in window is shown.
    setAttribute(Qt::WA_TransparentForMouseEvents, !path);
    // The backdrop fades in or out with the request.
    backdrop_->setShown(path.has_value());
    if (!path) {
        // Hides at once only if nothing is still visible; otherwise the settled signals hide the
        // layer later.
        hideWhenGone();
        return;
    }
    if (stage_ == nullptr) {
        const std::string shownPath = *path;
        stage_ = new PluginPanelStage(this);
        // The panel closes through closePluginPanel, with the path it was opened for.
        auto* panel = new PluginWindowView(
            model_, shownPath,
            [this, shownPath] {
                const std::string closing = shownPath; // the panel (and this callback) may go meanwhile
                closePluginPanel(model_, closing);
            },
            stage_);
        auto* shadow = new QGraphicsDropShadowEffect(panel);
        // 35% black, blurred 24 pixels and moved 8 down, which stays within shadowRoom.
        shadow->setColor(QColor(0, 0, 0, int(0.35 * 255)));
        shadow->setBlurRadius(24);
        shadow->setOffset(0, 8);
        panel->setGraphicsEffect(shadow);
        // Filtering the panel lets its size change after loading place the stage again.
        panel->installEventFilter(this);
        stage_->hold(panel);
        stage_->show();
        // Starts the arriving transition.
        stage_->transition().setShown(true);
    }
    // Every follow places, shows and raises the layer, so it covers the content and stays on top.
    place();
    show();
    raise();
}

void PluginPanelLayer::leave(PluginPanelStage* stage) {
    // It takes no more input while it goes: keys go elsewhere, clicks to what lies below it.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && stage->isAncestorOf(focused))
        focused->clearFocus();
    stage->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The stage is kept in leaving_ until its transition settles, so place still positions it and
    // hideWhenGone waits for it.
    leaving_.emplace_back(stage);
    // Settling shown is ignored; settling hidden removes the stage from leaving_ and deletes it.
    connect(&stage->transition(), &Transition::settled, this, [this, stage](bool shown) {
        if (shown) return;
        leaving_.erase(std::remove(leaving_.begin(), leaving_.end(), stage), leaving_.end());
        // Later: the panel's own Done may be what closed it, and is still running.
        stage->hide();
        stage->deleteLater();
        hideWhenGone();
    });
    // Starts the fade out.
    stage->transition().setShown(false);
}

void PluginPanelLayer::hideWhenGone() {
    // Hides only when no window is requested, the backdrop has fully faded and no stage is still
    // leaving.
    if (model_.pluginWindow() || backdrop_->presence() > 0 || !leaving_.empty()) return;
    hide();
}

void PluginPanelLayer::place() {
    // The layer covers its parent entirely.
    if (parentWidget() != nullptr) setGeometry(parentWidget()->rect());
    if (stage_ != nullptr) stage_->place(rect());
    for (const QPointer<PluginPanelStage>& stage : leaving_)
        if (stage) stage->place(rect());
}

bool PluginPanelLayer::eventFilter(QObject* watched, QEvent* event) {
    // A resize of the content or of any filtered panel places everything again.
    if (event->type() == QEvent::Resize && (watched == parentWidget() || qobject_cast<PluginWindowView*>(watched) != nullptr))
        place();
    return QWidget::eventFilter(watched, event);
}

void PluginPanelLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // For example, if dimming were 0.3, presence 0.5 would give an alpha of round(38.25) = 38.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(dimming * presence() * 255))));
}

void PluginPanelLayer::mousePressEvent(QMouseEvent* event) {
    // Clicks beside the panel neither close it nor reach the window below.
    event->accept();
}

} // namespace vl
