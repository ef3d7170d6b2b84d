/*
 * Stacks a Knobs/Face switch, a RackView, a FaceEditor made on demand and a SelectionBar in one
 * column. follow decides what shows from three model states: whether modules are open, which face
 * is being edited, and whether modules are being picked. Each of the three model signals and both
 * switch buttons end in follow, so the column is brought back in line with the model after each of
 * them. The face editor is created for the edited module and replaced when that module changes.
 */
#include "app/shell/InspectorColumn.h"

#include "app/faceeditor/FaceEditor.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/SelectionBar.h"
#include "app/rack/RackView.h"
#include "app/shell/ShellWidgets.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vl {

InspectorColumn::InspectorColumn(SynthModel& model, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), ticker_(ticker) {
    setObjectName(QStringLiteral("inspector"));
    auto* column = new QVBoxLayout(this);
    column_ = column;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    picker_ = new QWidget(this);
    picker_->setObjectName(QStringLiteral("inspectorTabs"));
    auto* segments = new QHBoxLayout(picker_);
    segments->setContentsMargins(12, 8, 12, 8);
    segments->setSpacing(4);
    knobs_ = new ShellButton(Icon::sliderHorizontal3, QStringLiteral("Knobs"), true, picker_);
    face_ = new ShellButton(Icon::macwindow, QStringLiteral("Face"), true, picker_);
    for (ShellButton* button : {knobs_, face_}) {
        button->setCheckable(true);
        segments->addWidget(button, 1);
    }
    connect(knobs_, &QAbstractButton::clicked, this, [this] {
        // follow is also called directly. A checkable button toggles itself on click, and if the
        // model does not change, no signal fires to set the checked states back.
        model_.setFaceEditing(std::nullopt);
        follow();
    });
    connect(face_, &QAbstractButton::clicked, this, [this] {
        const std::vector<SynthModel::OpenLevel> levels = model_.currentLevel();
        // Face edits the deepest open level's module. With no open level nothing starts, and
        // follow resets the buttons.
        if (!levels.empty()) model_.startEditingFace(levels.back().path);
        follow();
    });
    column->addWidget(picker_);
    // Registers the Face button under the name faceTab with LessonAnchorModifier.
    new LessonAnchorModifier(face_, QStringLiteral("faceTab"));

    rack_ = new RackView(model, this, ticker);
    rack_->setObjectName(QStringLiteral("rack"));
    column->addWidget(rack_, 1);
    selectionBar_ = new SelectionBar(model, this);
    column->addWidget(selectionBar_);

    connect(&model, &SynthModel::openModulesChanged, this, &InspectorColumn::follow);
    connect(&model, &SynthModel::faceEditingChanged, this, &InspectorColumn::follow);
    connect(&model, &SynthModel::isSelectingModulesChanged, this, &InspectorColumn::follow);
    follow();
}

void InspectorColumn::follow() {
    const bool inside = !model_.openModules().empty();
    const bool editingFace = model_.faceEditing().has_value();
    // The switch shows only while at least one module is open.
    picker_->setVisible(inside);
    knobs_->setChecked(!editingFace);
    face_->setChecked(editingFace);
    // Editing a face hides the rack. The editor inserted below takes its place.
    rack_->setVisible(!editingFace);
    const std::optional<std::string>& editing = model_.faceEditing();
    // An editor for another module, or any editor once editing stops, is hidden at once. Its
    // deletion is deferred to the event loop through deleteLater.
    if (faceEditor_ != nullptr && (!editing || faceEditor_->module() != *editing)) {
        faceEditor_->hide();
        faceEditor_->deleteLater();
        faceEditor_ = nullptr;
    }
    if (editing && faceEditor_ == nullptr) {
        faceEditor_ = new FaceEditor(model_, *editing, true, {}, this, ticker_);
        // Inserted right after the rack with stretch 1, so it fills the space the hidden rack
        // left.
        column_->insertWidget(column_->indexOf(rack_) + 1, faceEditor_, 1);
    }
    // The bar shows only while the model is selecting modules.
    selectionBar_->setVisible(model_.isSelectingModules());
}

void InspectorColumn::setFocusNode(const std::optional<std::string>& id) {
    rack_->state().setFocusNode(id);
}

void InspectorColumn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::launchBackground());
}

} // namespace vl
