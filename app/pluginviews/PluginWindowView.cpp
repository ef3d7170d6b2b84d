#include "app/pluginviews/PluginWindowView.h"

#include "app/audio/AudioHost.h"
#include "app/model/SynthModel.h"
#include "app/pluginviews/BusyIndicator.h"
#include "app/pluginviews/PluginGenericView.h"
#include "app/pluginviews/PluginViewParts.h"
#include "app/pluginviews/PluginX11View.h"
#include "app/ui/Icons.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"
#include "platform/foundation/Log.h"
#include "platform/plugins/Lv2Instrument.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <exception>
#include <optional>

namespace vl {

using namespace pluginparts;

namespace {

constexpr int pluginPanelHeaderHeight = 52;

// Holds a plug-in's view for as long as the panel shows it, and lets go of it (without deleting it:
// the slot keeps it) when the panel goes.
class PluginViewHost : public QWidget {
public:
    PluginViewHost(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
        setObjectName(QStringLiteral("pluginViewHost"));
        view->setParent(this);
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
    return std::shared_ptr<QObject>(view, [guard](QObject*) {
        if (guard) delete guard.data();
    });
}

} // namespace

PluginWindowView::PluginWindowView(SynthModel& model, std::string path, std::function<void()> close, QWidget* parent)
    : QWidget(parent), model_(model), path_(std::move(path)), close_(std::move(close)) {
    setObjectName(QStringLiteral("pluginWindow"));
    const PluginPanelHeader header = pluginPanelHeader(model_.patch(), path_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setFixedHeight(pluginPanelHeaderHeight);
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
    done_->setDefault(true);
    done_->setAutoDefault(true);
    new LessonAnchorModifier(done_, done_->objectName());
    connect(done_, &QPushButton::clicked, this, [this] {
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
    // The view area scrolls when the room given is smaller than it; it shows no frame of its own.
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("pluginViewScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setWidgetResizable(false);
    scroller_->setAlignment(Qt::AlignCenter);
    scroller_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroller_);
    auto* area = new QWidget(scroller_->viewport()); // never a window of its own, even for a moment
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    areaLayout->addStretch();
    areaLayout->addWidget(new BusyIndicator(22, area), 0, Qt::AlignCenter);
    areaLayout->addStretch();
    showArea(area);
    QTimer::singleShot(0, this, [this] { loadNow(); });
}

PluginWindowView::~PluginWindowView() {
    delete area_; // lets go of the plug-in's view before the slot's hold is released
    area_ = nullptr;
}

void PluginWindowView::loadNow() {
    if (loaded_ || loading_) return;
    loading_ = true;
    const int part = model_.audio().selectedPart();
    PluginHost& plugins = *model_.audio().plugins();
    if (!plugins.instrument(part, path_)) {
        finishLoading(nullptr);
        return;
    }
    const double rate = model_.audio().plugins()->sampleRate ? model_.audio().plugins()->sampleRate() : 48000;
    keep_ = plugins.viewController(part, path_, [rate](const PluginHost::Slot& slot) -> std::shared_ptr<QObject> {
        if (!slot.unit) return nullptr;
        // Its own interface where it has one and the display can take it.
        if (const auto* lv2 = dynamic_cast<const Lv2Instrument*>(slot.unit.get());
            lv2 != nullptr && PluginX11View::available(lv2->component().uri)) {
            try {
                return keptView(new PluginX11View(slot.unit, lv2->component().uri, rate));
            } catch (const std::exception& error) {
                qCCritical(pluginsLog, "Plugin %s interface failed: %s", lv2->component().name.c_str(), error.what());
            }
        }
        if (slot.unit->allParameters().empty()) return nullptr;
        return keptView(new PluginGenericView(slot.unit));
    });
    finishLoading(qobject_cast<QWidget*>(keep_.get()));
}

QPixmap PluginWindowView::picture() {
    QPixmap picture = grab();
    // A plug-in's own interface is a window of its own, which no widget's picture holds: its pixels
    // come from the screen.
    const auto* own = qobject_cast<const PluginX11View*>(view_.data());
    if (own == nullptr || own->holder() == nullptr || !own->holder()->isVisible() || screen() == nullptr) return picture;
    const QPixmap shown = screen()->grabWindow(own->holder()->winId());
    if (shown.isNull()) return picture;
    QPainter painter(&picture);
    painter.drawPixmap(QRect(own->mapTo(this, QPoint(0, 0)), own->size()), shown);
    return picture;
}

void PluginWindowView::finishLoading(QWidget* view) {
    // LV2 offers no view configurations: the size is the view's own, within bounds, else the default.
    std::optional<QSizeF> preferred;
    if (view != nullptr) preferred = QSizeF(view->sizeHint());
    size_ = pluginViewSize(preferred);
    view_ = view;
    loaded_ = true;
    loading_ = false;
    auto* area = new QWidget(scroller_->viewport()); // never a window of its own, even for a moment
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(0, 0, 0, 0);
    if (view != nullptr) {
        areaLayout->addWidget(new PluginViewHost(view, area));
    } else {
        areaLayout->addWidget(
            new EmptyState(Icon::puzzlepieceExtension, QStringLiteral("This plugin has no view of its own"), {}, area));
    }
    showArea(area);
}

void PluginWindowView::showArea(QWidget* area) {
    area->setObjectName(QStringLiteral("pluginViewArea"));
    area->setAutoFillBackground(false);
    area->setFixedSize(size_);
    area_ = area;
    scroller_->setWidget(area); // the area before it goes
    applySize();
    area->show();
}

void PluginWindowView::setRoom(QSize room) {
    if (room == room_) return;
    room_ = room;
    applySize();
}

void PluginWindowView::applySize() {
    const QSize panel = pluginPanelSize(size_, pluginPanelHeaderHeight, room_);
    scroller_->setFixedSize(panel.width(), panel.height() - pluginPanelHeaderHeight - 1);
    setFixedSize(panel);
}

void PluginWindowView::keyPressEvent(QKeyEvent* event) {
    // Return and Enter press Done, the panel's default action; Escape closes the panel the same way.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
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
        inner.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
        return inner;
    }());
}

} // namespace vl
