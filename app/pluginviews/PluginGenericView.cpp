/*
 * Builds a scrolling form with one row for each writable parameter whose minimum is below its
 * maximum. A two-option boolean gets a checkbox, other parameters with options get a combo box,
 * and the rest get a 0–1000 slider mapped through the parameter's KnobScale; each sits beside a
 * value label. Rows are shared Row records keyed by address in rows_. Controls write through
 * write, and show pushes a value back into a row with its updating flag set, so the control's own
 * signal does not write again. A parameter observer queues each outside change onto the main
 * thread.
 */
#include "app/pluginviews/PluginGenericView.h"

#include "app/pluginhost/PluginHost.h"
#include "app/pluginviews/PluginViewParts.h"
#include "app/ui/Theme.h"
#include "app/values/KnobScale.h"
#include "platform/plugins/PluginUnit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace vl {

using namespace pluginparts;

struct PluginGenericView::Row {
    PluginParameterInfo info;
    KnobScale scale;
    QSlider* slider = nullptr;
    QComboBox* menu = nullptr;
    QCheckBox* toggle = nullptr;
    QLabel* value = nullptr;
    // Set only while show is moving the controls, so the change signals they emit are not written
    // back to the plug-in.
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
    grid->setColumnStretch(1, 1);
    int line = 0;
    for (const PluginParameterInfo& info : unit_->allParameters()) {
        // The comparison also skips a NaN bound, since !(a < b) holds when either side is NaN.
        if (!info.writable || !(info.minValue < info.maxValue)) continue;
        // A parameter the unit gives no value for starts at its minimum.
        const float current = unit_->parameterValue(info.address).value_or(info.minValue);
        // Shared, so the control callbacks can hold the row as well as rows_.
        auto row = std::make_shared<Row>();
        row->info = info;
        const Patch::Plugin::Knob knob = PluginHost::knobForParameter(info, current);
        row->scale = KnobScale::forPluginKnob(knob);
        const QString id = QString::number(info.address);
        auto* name = makeLabel(qs(info.name), TextStyle::callout, Theme::primaryText(), form);
        grid->addWidget(name, line, 0, Qt::AlignRight | Qt::AlignVCenter);
        const std::uint64_t address = info.address;
        if (knob.options && info.unit == PluginParameterInfo::booleanUnit && knob.options->size() == 2) {
            row->toggle = new QCheckBox(form);
            row->toggle->setObjectName("pluginParameterSwitch." + id);
            row->toggle->setAccessibleName(qs(info.name));
            connect(row->toggle, &QCheckBox::toggled, this, [this, address, row](bool on) {
                // Writes the maximum for on and the minimum for off.
                if (!row->updating) write(address, on ? row->info.maxValue : row->info.minValue);
            });
            grid->addWidget(row->toggle, line, 1, Qt::AlignLeft);
        } else if (knob.options) {
            row->menu = new QComboBox(form);
            row->menu->setObjectName("pluginParameterMenu." + id);
            row->menu->setAccessibleName(qs(info.name));
            for (const std::string& option : *knob.options) row->menu->addItem(qs(option));
            connect(row->menu, &QComboBox::activated, this, [this, address, row](int index) {
                // The item index is an offset from the minimum: with a minimum of 1, the third
                // item (index 2) writes 3.
                if (!row->updating) write(address, row->info.minValue + float(index));
            });
            grid->addWidget(row->menu, line, 1, Qt::AlignLeft);
        } else {
            row->slider = new QSlider(Qt::Horizontal, form);
            row->slider->setObjectName("pluginParameterSlider." + id);
            row->slider->setAccessibleName(qs(info.name));
            row->slider->setRange(0, 1000);
            row->slider->setMinimumWidth(200);
            connect(row->slider, &QSlider::valueChanged, this, [this, address, row](int position) {
                // The position is scaled to 0..1; the KnobScale turns it into a parameter value.
                // Position 250 asks for the value at 0.25.
                if (!row->updating) write(address, row->scale.valueAt(position / 1000.0));
            });
            grid->addWidget(row->slider, line, 1);
        }
        row->value = makeLabel({}, TextStyle::callout, Theme::secondaryText(), form);
        row->value->setMinimumWidth(84);
        grid->addWidget(row->value, line, 2, Qt::AlignLeft | Qt::AlignVCenter);
        rows_[address] = row;
        // Sets the control's starting position and the label's text from the current value.
        show(address, current);
        ++line;
    }
    // A stretch row below the last parameter keeps the rows at the top of the scroll area.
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
    // observer_ is 0 only if no observer was registered.
    if (observer_ != 0) unit_->removeParameterObserver(observer_);
}

QSize PluginGenericView::sizeHint() const {
    const QSize form = form_ != nullptr ? form_->sizeHint() : QSize();
    // The size is clamped to 480–760 wide and 160–700 high: a 400×100 form gives 480×160.
    return {std::clamp(form.width() + 24, 480, 760), std::clamp(form.height() + 8, 160, 700)};
}

void PluginGenericView::write(std::uint64_t address, float value) {
    // As the plug-in's own interface: every observer hears of it, the host's included.
    unit_->setParameterValue(address, value, 0);
    // Shows the value the unit reports after the write, falling back to the written value if it
    // reports none.
    show(address, unit_->parameterValue(address).value_or(value));
}

void PluginGenericView::show(std::uint64_t address, float value) {
    const auto found = rows_.find(address);
    // Addresses without a row, such as read-only parameters, are ignored.
    if (found == rows_.end()) return;
    Row& row = *found->second;
    row.updating = true;
    // Slider positions are thousandths: positionOf giving 0.25 sets position 250.
    if (row.slider != nullptr) row.slider->setValue(int(std::lround(row.scale.positionOf(value) * 1000)));
    // The inverse of the menu's write: value minus minimum, rounded, is the index.
    if (row.menu != nullptr) row.menu->setCurrentIndex(int(std::lround(value - row.info.minValue)));
    // Any value above the minimum shows as on.
    if (row.toggle != nullptr) row.toggle->setChecked(value > row.info.minValue);
    row.value->setText(qs(row.scale.textFor(value)));
    row.updating = false;
}

} // namespace vl
