/*
 * Builds the card body as a fixed description line over a second label, and keeps that label in
 * step with the model. Each patchChanged reruns refresh, which recomputes the card from the model
 * and the node id and then rewrites the label's object name, text and colour.
 */
#include "app/pluginviews/TrackNotesCardBody.h"

#include "app/model/SynthModel.h"
#include "app/pluginviews/PluginViewParts.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vl {

using namespace pluginparts;

TrackNotesCardBody::TrackNotesCardBody(SynthModel& model, std::string nodeID, QWidget* parent)
    : QWidget(parent), model_(model), nodeID_(std::move(nodeID)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(makeLabel(QStringLiteral("The keys, MIDI and clips this track plays."), TextStyle::subheadline,
                                Theme::primaryText(), this, true));
    targets_ = makeLabel({}, TextStyle::subheadline, Theme::secondaryText(), this, true);
    column->addWidget(targets_);
    connect(&model_, &SynthModel::patchChanged, this, &TrackNotesCardBody::refresh);
    // Run once here, so the label holds the current targets before any patch change arrives.
    refresh();
}

void TrackNotesCardBody::refresh() {
    shown_ = trackNotesCard(model_, nodeID_);
    targets_->setObjectName(qs(shown_.identifier));
    targets_->setText(qs(shown_.targets));
    QPalette palette = targets_->palette();
    // Orange marks a module wired to nothing; a wired one keeps the dim secondary colour.
    palette.setColor(QPalette::WindowText, shown_.wired ? Theme::secondaryText() : Theme::orange());
    targets_->setPalette(palette);
    // New text can change the wrapped label's height, so the layout is asked to measure again.
    updateGeometry();
}

} // namespace vl
