// The views other subsystems put into the rack (a plug-in's controls, the track's notes, the analyzer,
// the XY plot, the Euclid ring, the step bars, a card's scope, the macros card, a fixed synth's
// panel, modules of your own) come through this registry: each subsystem registers a factory for its
// kind. Until one does, a card keeps the insert's size and says in a dim line that it "is not
// available yet"; a scope slot stays empty.
//
// Threads: main thread.
#pragma once

#include "app/rack/CardKnobs.h"

#include <QWidget>

#include <functional>
#include <map>
#include <string>

namespace vl {

class SynthModel;

class CardInserts {
public:
    // Makes the view of the insert for a node (or the row's id) as a child of the parent.
    using Factory = std::function<QWidget*(QWidget* parent, SynthModel& model, const std::string& id)>;

    // The registry of the application.
    static CardInserts& shared();

    void add(InsertKind kind, Factory factory) {
        factories_[kind] = std::move(factory);
        cards_.erase(kind);
    }
    // A view that is a whole card of the rack by itself (a module of your own's card, an open level):
    // the rack shows it without a card frame of its own around it.
    void addCard(InsertKind kind, Factory factory) {
        factories_[kind] = std::move(factory);
        cards_[kind] = true;
    }
    void remove(InsertKind kind) {
        factories_.erase(kind);
        cards_.erase(kind);
    }
    bool has(InsertKind kind) const { return factories_.contains(kind); }
    bool isCard(InsertKind kind) const { return cards_.contains(kind); }

    // The registered view, else (except for a scope and the breadcrumb) the line that says it is not
    // available yet; null for a scope or breadcrumb without a factory.
    QWidget* make(InsertKind kind, QWidget* parent, SynthModel& model, const std::string& id) const;

private:
    std::map<InsertKind, Factory> factories_;
    std::map<InsertKind, bool> cards_;
};

// The dim line shown in an insert's place: "The Euclid ring is not available yet", "The step bars are
// not available yet".
class InsertPlaceholder : public QWidget {
    Q_OBJECT

public:
    InsertPlaceholder(InsertKind kind, QWidget* parent);
    InsertKind kind() const { return kind_; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    InsertKind kind_;
};

} // namespace vl
