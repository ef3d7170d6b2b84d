/*
 * Builds the widgets for one open level from ModuleLevelModel and keeps them in step with the
 * sound. Every patchChanged calls refresh. It rebuilds all cards only when the model's card list
 * differs from the one last shown; otherwise it updates the heading, the module cards and the face
 * text in place. shown_ and cards_ remember what was built, keyed by card path, and clear()
 * empties both together. registerModuleOfYourOwnViews gives the rack factories for the module
 * card, the level and the breadcrumb, each tied to the nearest enclosing RackView when there is
 * one.
 */
#include "app/ownmodules/ModuleLevelView.h"

#include "SynthEngine/catalog/ModuleCatalog.h"
#include "app/model/SynthModel.h"
#include "app/ownmodules/FaceSourceView.h"
#include "app/ownmodules/ModuleBreadcrumb.h"
#include "app/ownmodules/ModuleOfYourOwnRow.h"
#include "app/ownmodules/ModulePortsView.h"
#include "app/rack/CardInserts.h"
#include "app/rack/ModuleCardView.h"
#include "app/rack/RackView.h"
#include "app/rack/SelectableCard.h"
#include "app/ui/LessonAnchorModifier.h"
#include "app/ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vl {

ModuleLevelView::ModuleLevelView(SynthModel& model, std::string path,
                                 std::function<bool(const std::string&)> highlighted,
                                 std::function<void(KnobEntry)> askValue, QWidget* parent, FrameTicker& ticker)
    : QWidget(parent), model_(model), state_(model, std::move(path)), highlighted_(std::move(highlighted)),
      askValue_(std::move(askValue)), ticker_(ticker), layout_(new QVBoxLayout(this)) {
    // Named "level." plus the path, so each open level can be found by its name.
    setObjectName(QStringLiteral("level.") + QString::fromStdString(state_.path()));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    // Every change of the sound reaches refresh; the call below builds the cards right away.
    connect(&model_, &SynthModel::patchChanged, this, &ModuleLevelView::refresh);
    refresh();
}

QWidget* ModuleLevelView::card(const std::string& path) const {
    const auto found = cards_.find(path);
    return found == cards_.end() ? nullptr : found->second;
}

std::vector<std::string> ModuleLevelView::cardOrder() const {
    std::vector<std::string> order;
    // Only paths that have a widget are listed, in the order the model gave them.
    for (const LevelCard& card : shown_)
        if (cards_.contains(card.path)) order.push_back(card.path);
    return order;
}

void ModuleLevelView::clear() {
    // The old cards go once the event that changed the level has returned: it may be one of theirs.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        // Each widget is hidden and unparented at once, so it leaves the layout and the screen
        // now; only its deletion waits.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // The layout item itself is not a widget and is deleted directly.
        delete item;
    }
    // A null own_ makes the next refresh rebuild everything.
    own_ = nullptr;
    heading_ = nullptr;
    face_ = nullptr;
    cards_.clear();
    shown_.clear();
}

QWidget* ModuleLevelView::makeCard(const LevelCard& card) {
    // Counts only the inner cards; the level's own card is made in refresh and is not counted.
    ++cardsMade_;
    switch (card.kind) {
    case LevelCard::Kind::moduleOfYourOwn: {
        auto* row = new ModuleOfYourOwnRow(model_, card.path, highlighted_, this, ticker_);
        SelectableCard::attach(model_, card.path, row);
        return row;
    }
    case LevelCard::Kind::port: {
        const Patch::Node* node = model_.node(card.path);
        return new PortCardView(PortCardModel(*node, card.path, card.outside), this);
    }
    case LevelCard::Kind::module: {
        // A copy, so the path can go in as the id without changing the sound.
        Patch::Node node = *model_.node(card.path);
        node.id = card.path; // the card turns the settings of the node inside, by its path
        const ModuleCatalog::Module* module = ModuleCatalog::shared().module(node.type);
        // Without askValue the card gets a callback that does nothing, so it always has one to
        // call.
        auto* made = new ModuleCardView(model_, node, *module, askValue_ ? askValue_ : [](KnobEntry) {}, this, ticker_);
        // Highlighted only when a highlight test was given and it answers yes for this path.
        made->setHighlighted(highlighted_ && highlighted_(card.path));
        SelectableCard::attach(model_, card.path, made);
        return made;
    }
    }
    return nullptr;
}

void ModuleLevelView::refresh() {
    // With the group gone the level empties. own_ is then null, so once the path names a group
    // again the next refresh builds everything anew.
    if (state_.node() == nullptr) {
        clear();
        return;
    }
    const std::vector<LevelCard> cards = state_.cards();
    if (own_ == nullptr || cards != shown_) {
        // The nodes inside changed (or their ports' connections): the cards are made anew, the face
        // text kept so that it stays expanded.
        const bool expanded = face_ != nullptr && face_->isExpanded();
        clear();
        own_ = new ModuleOfYourOwnRow(model_, state_.path(), highlighted_, this, ticker_);
        layout_->addWidget(own_);
        heading_ = new QLabel(QString::fromStdString(state_.heading()), this);
        heading_->setObjectName(QStringLiteral("level.heading"));
        heading_->setFont(Theme::font(TextStyle::caption, FontWeight::semibold));
        heading_->setContentsMargins(0, 4, 0, 0);
        heading_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        QPalette palette = heading_->palette();
        palette.setColor(QPalette::WindowText, Theme::secondaryText());
        heading_->setPalette(palette);
        layout_->addWidget(heading_);
        // A card that makeCard returns null for is skipped and stays out of cards_.
        for (const LevelCard& card : cards) {
            if (QWidget* made = makeCard(card)) {
                layout_->addWidget(made);
                cards_[card.path] = made;
            }
        }
        shown_ = cards;
        if (auto text = state_.faceText()) {
            face_ = new FaceSourceView(std::move(*text), this);
            face_->setObjectName(QStringLiteral("code.") + QString::fromStdString(state_.path()));
        new LessonAnchorModifier(face_, face_->objectName());
            // The new face takes the old expanded state and is put there without animating.
            face_->setExpanded(expanded);
            face_->finishAnimation();
            layout_->addWidget(face_);
        }
        // In a window taller than the level, the room left goes below the cards.
        layout_->addStretch(1);
        return;
    }
    // Same cards: only names and settings may have changed. The heading is set again, and each
    // module card is refreshed from a fresh copy of its node, again with the path as id.
    heading_->setText(QString::fromStdString(state_.heading()));
    for (const LevelCard& card : shown_) {
        auto* module = dynamic_cast<ModuleCardView*>(cards_[card.path]);
        const Patch::Node* node = model_.node(card.path);
        // Ports and modules of your own are left as they are here; the rows follow the model
        // through their own connections.
        if (module == nullptr || node == nullptr) continue;
        Patch::Node shown = *node;
        shown.id = card.path;
        module->refresh(shown, *ModuleCatalog::shared().module(shown.type));
        module->setHighlighted(highlighted_ && highlighted_(card.path));
    }
    auto text = state_.faceText();
    // A face that appeared is inserted at count() - 1, before the stretch, so it stays last above
    // the empty room. A face that went is removed from the layout and deleted later.
    if (text && face_ != nullptr) {
        face_->setSource(std::move(*text));
    } else if (text) {
        face_ = new FaceSourceView(std::move(*text), this);
        face_->setObjectName(QStringLiteral("code.") + QString::fromStdString(state_.path()));
        new LessonAnchorModifier(face_, face_->objectName());
        layout_->insertWidget(layout_->count() - 1, face_);
    } else if (face_ != nullptr) {
        layout_->removeWidget(face_);
        face_->hide();
        face_->deleteLater();
        face_ = nullptr;
    }
}

void registerModuleOfYourOwnViews() {
    // Walks up the parents to the nearest RackView; null when the widget sits outside any rack.
    const auto rackOf = [](QWidget* parent) -> RackView* {
        for (QWidget* at = parent; at != nullptr; at = at->parentWidget())
            if (auto* rack = qobject_cast<RackView*>(at)) return rack;
        return nullptr;
    };
    CardInserts::shared().addCard(InsertKind::moduleOfYourOwn,
                                  [rackOf](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
                                      RackView* rack = rackOf(parent);
                                      std::function<bool(const std::string&)> highlighted;
                                      // Outside a rack the highlight test stays empty, so no card
                                      // is highlighted.
                                      if (rack != nullptr)
                                          highlighted = [rack](const std::string& path) {
                                              return rack->state().highlighted(path);
                                          };
                                      return new ModuleOfYourOwnRow(model, id, std::move(highlighted), parent);
                                  });
    CardInserts::shared().addCard(InsertKind::moduleLevel,
                                  [rackOf](QWidget* parent, SynthModel& model, const std::string& id) -> QWidget* {
                                      RackView* rack = rackOf(parent);
                                      std::function<bool(const std::string&)> highlighted;
                                      std::function<void(KnobEntry)> ask;
                                      if (rack != nullptr) {
                                          highlighted = [rack](const std::string& path) {
                                              return rack->state().highlighted(path);
                                          };
                                          // Values asked for by a knob go to the rack's prompt.
                                          ask = [rack](KnobEntry entry) { rack->prompt().ask(std::move(entry)); };
                                      }
                                      return new ModuleLevelView(model, id, std::move(highlighted), std::move(ask),
                                                                 parent);
                                  });
    // The rack's breadcrumb names the rack's song, as the window sets it.
    CardInserts::shared().add(InsertKind::breadcrumb, [rackOf](QWidget* parent, SynthModel& model, const std::string&) {
        auto* crumbs = new ModuleBreadcrumb(model, parent);
        if (RackView* rack = rackOf(parent)) {
            // Copies the rack's song and its onSong into the breadcrumb. It runs once now and
            // again on every songChanged; the connection ends with the breadcrumb.
            const auto follow = [crumbs, rack] {
                crumbs->state().onSong = rack->onSong();
                crumbs->setSong(rack->song());
            };
            follow();
            QObject::connect(rack, &RackView::songChanged, crumbs, follow);
        }
        return crumbs;
    });
}

} // namespace vl
