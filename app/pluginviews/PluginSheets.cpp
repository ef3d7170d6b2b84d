/*
 * Keeps at most one plug-in picker sheet and one knob picker sheet open over a window, each
 * following an optional request held in the model. Each change signal from the model re-runs the
 * matching follow method. That method keeps a sheet whose view already shows the current request;
 * otherwise it closes the sheet and opens one for the new request, if there is one. A view ends
 * its sheet through onDone, which accepts the dialog. However the dialog finishes, its callback
 * clears the model's request only if that request is still the one the sheet was opened for.
 */
#include "app/pluginviews/PluginSheets.h"

#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginKnobPickerView.h"
#include "app/pluginviews/PluginPickerView.h"
#include "app/ui/ScreenFit.h"

#include <QVBoxLayout>

#include <functional>
#include <string>

namespace vl {

namespace {

// A sheet: a window-modal dialog over the window holding the view; however it closes, `closed` runs.
QDialog* presentSheet(QWidget* window, QWidget* view, const std::function<void()>& closed) {
    // Qt::Sheet gives a sheet window on platforms that have them and an ordinary dialog owned by
    // the window elsewhere.
    auto* dialog = new QDialog(window, Qt::Sheet);
    // The dialog deletes itself once closed, taking the view with it, so the QPointer members fall
    // back to null on their own.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(0, 0, 0, 0);
    view->setParent(dialog);
    column->addWidget(view);
    // The dialog starts at 460 by 520, or larger where the view's minimum needs it, and is then
    // fitted to the screen. A view with a minimum of 500 by 400 gives 500 by 520.
    fitToScreen(*dialog, view->minimumSize().expandedTo(QSize(460, 520)));
    // The dialog is the context object, so the callback is dropped along with the dialog.
    QObject::connect(dialog, &QDialog::finished, dialog, closed);
    dialog->show();
    return dialog;
}

} // namespace

// Following both requests at once shows any request the model already held before this object
// existed.
PluginSheets::PluginSheets(SynthModel& model, QWidget* window) : QObject(window), model_(model), window_(window) {
    connect(&model_, &SynthModel::pluginPickerChanged, this, &PluginSheets::followPicker);
    connect(&model_, &SynthModel::pluginKnobPickerChanged, this, &PluginSheets::followKnobPicker);
    followPicker();
    followKnobPicker();
}

PluginSheets::~PluginSheets() {
    // Deleting a null pointer does nothing, so a sheet that has already closed is skipped.
    delete picker_.data();
    delete knobPicker_.data();
}

void PluginSheets::followPicker() {
    if (picker_) {
        auto* view = picker_->findChild<PluginPickerView*>();
        // An open sheet already showing the requested thing stays as it is, so a repeated signal
        // with an unchanged request opens nothing new.
        if (model_.pluginPicker() && view != nullptr && view->state().request() == *model_.pluginPicker()) return;
        QDialog* old = picker_;
        // The pointer is cleared before the close, so the old view's onDone can no longer accept
        // it. The old dialog's finished callback compares against its own, older request and
        // leaves the new request in the model.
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

} // namespace vl
