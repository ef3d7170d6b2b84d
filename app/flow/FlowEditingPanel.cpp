/*
 * Builds the editing panel's widgets, lays them out as a bar over a message line and paints the
 * panel's rounded backdrop. The constructor creates every child and fills the "+" menu once from
 * FlowEditor::sections, using titles from the shared catalogue. It then calls refresh so the first
 * frame matches the state. Clicks and menu actions go straight to FlowCanvasState. refresh reads
 * the hint, the wire selection and the message back out; nothing here listens for changes to that
 * state, so the owner must call refresh again after each one.
 */
#include "app/flow/FlowEditingPanel.h"

#include "app/flow/FlowCatalog.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

FlowEditingPanel::FlowEditingPanel(FlowCanvasState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("flowEditingPanel"));
    // Without a filled square background, only the rounded shape drawn in paintEvent covers the
    // canvas, and its corners stay clear.
    setAttribute(Qt::WA_TranslucentBackground);

    hint_ = new QLabel(this);
    hint_->setObjectName(QStringLiteral("flowHint"));
    hint_->setWordWrap(true);
    hint_->setFont(Theme::font(TextStyle::footnote));
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    hint_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QPalette soft = hint_->palette();
    soft.setColor(QPalette::WindowText, Theme::secondaryText());
    hint_->setPalette(soft);

    delete_ = new QToolButton(this);
    delete_->setObjectName(QStringLiteral("flowDeleteLink"));
    delete_->setAccessibleName(QStringLiteral("Delete the wire"));
    delete_->setToolTip(QStringLiteral("Delete the wire"));
    delete_->setIcon(symbolIcon(Icon::trash, Theme::red()));
    delete_->setIconSize({16, 16});
    delete_->setFixedSize(32, 32);
    delete_->setAutoRaise(true);
    // refresh shows this button only while a wire is selected.
    connect(delete_, &QToolButton::clicked, this, [this] { state_.deleteSelectedWire(); });

    add_ = new QToolButton(this);
    add_->setObjectName(QStringLiteral("flowAdd"));
    add_->setIcon(symbolIcon(Icon::plus, Theme::primaryText()));
    add_->setIconSize({18, 18});
    add_->setFixedSize(44, 32); // the bar's height stays that of its text
    add_->setAutoRaise(true);
    // InstantPopup opens the menu as soon as the button is pressed. The style sheet hides the
    // drop-down arrow, so only the plus icon shows.
    add_->setPopupMode(QToolButton::InstantPopup);
    add_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    addMenu_ = new QMenu(add_);
    addMenu_->setObjectName(QStringLiteral("flowAddMenu"));
    // The menu is built only this once; refresh later changes just its header's text.
    buildAddMenu();
    add_->setMenu(addMenu_);

    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setObjectName(QStringLiteral("flowEditDone"));
    done_->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
    done_->setCursor(Qt::PointingHandCursor);
    connect(done_, &QPushButton::clicked, this, [this] { state_.finishEditing(); });

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("flowMessage"));
    message_->setWordWrap(true);
    message_->setFont(Theme::font(TextStyle::footnote));
    message_->setContentsMargins(10, 6, 10, 6);
    message_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255, 59, 48, 191); "
                                           "border-radius: 8px; }"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);
    bar->addWidget(hint_, 1);
    bar->addWidget(delete_);
    bar->addWidget(add_);
    bar->addWidget(done_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    column->addLayout(bar);
    column->addWidget(message_);
    // This must come after buildAddMenu, because refresh writes through addHeader_, which is null
    // until buildAddMenu sets it.
    refresh();
}

// There is one submenu per section and one action per type, each titled by FlowCatalog::title. If
// the catalogue failed to decode, the entries are still built, titled from their type ids. Each
// action's data holds its type id.
void FlowEditingPanel::buildAddMenu() {
    addHeader_ = addMenu_->addSection(QStringLiteral("Add a module"));
    const FlowCatalog& catalog = FlowCatalog::shared();
    for (const FlowEditor::Section& section : FlowEditor::sections()) {
        QMenu* inner = addMenu_->addMenu(qText(section.title));
        inner->setObjectName(QStringLiteral("flowAdd.") + qText(section.title));
        for (const std::string& type : section.types) {
            QAction* action = inner->addAction(qText(catalog.title(type)));
            action->setData(qText(type));
            // type is captured by copy. The same call serves both adding a module and inserting
            // one into a wire; refresh only relabels the menu to match.
            connect(action, &QAction::triggered, this, [this, type] { state_.addOrInsert(type); });
        }
    }
}

void FlowEditingPanel::refresh() {
    const bool wireSelected = state_.selectedLink().has_value();
    hint_->setText(qText(state_.hintText()));
    delete_->setVisible(wireSelected);
    const QString addLabel = wireSelected ? QStringLiteral("Insert a module into the wire") : QStringLiteral("Add a module");
    add_->setAccessibleName(addLabel);
    add_->setToolTip(addLabel);
    // addHeader_ is the section action created by buildAddMenu.
    addHeader_->setText(wireSelected ? QStringLiteral("Insert into the selected wire") : QStringLiteral("Add a module"));
    const auto& message = state_.message();
    // With no message the line is hidden and its text is cleared.
    message_->setVisible(message.has_value());
    message_->setText(message ? qText(*message) : QString());
    // The accessible name follows the text so that a screen reader announces the current refusal.
    message_->setAccessibleName(message_->text());
}

// Both labels wrap words, so the layout usually reports height-for-width and the wrapped height of
// the hint and message is used. Otherwise the size hint's height is used.
int FlowEditingPanel::heightFor(int width) const {
    return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : layout()->totalSizeHint().height();
}

void FlowEditingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1-pixel outline on pixel centres, so its edges are not clipped
    // by the widget's rectangle.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    painter.fillPath(shape, Theme::material(Theme::Material::ultraThin));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.1f), 1));
    painter.drawPath(shape);
}

} // namespace vl
