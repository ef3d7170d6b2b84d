// The small painted pieces of the main window: the toolbar's buttons (a symbol, with its title beside
// it where the toolbar shows one), the listening badge, and the pane that stands where a part of the
// application is not available yet.
//
// Threads: main thread.
#pragma once

#include "app/ui/Icons.h"

#include <QAbstractButton>
#include <QWidget>

namespace vl {

class AudioHost;

// A toolbar button: a symbol, and its title beside it when `showsTitle`; the title is always its
// accessible name. Checkable buttons show a pressed look while on.
class ShellButton : public QAbstractButton {
    Q_OBJECT

public:
    ShellButton(Icon icon, const QString& title, bool showsTitle, QWidget* parent = nullptr);
    void setIcon(Icon icon);
    void setTitle(const QString& title);
    QString title() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Icon icon_;
    bool showsTitle_;
    bool hovered_ = false;
};

// The listening badge: while the mix is heard as through a phone's or a laptop's speakers, a yellow
// label that says so over the window's columns; a click turns the listening mode off. Hidden while
// the mode is off.
class ListenAsBadge : public QAbstractButton {
    Q_OBJECT

public:
    explicit ListenAsBadge(AudioHost& audio, QWidget* parent = nullptr);
    // "📱 Phone" or "💻 Laptop"; empty while off.
    QString label() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();
    AudioHost& audio_;
};

// Where a part of the application stands that is not available yet: its title and a line saying so.
class StandInPane : public QWidget {
    Q_OBJECT

public:
    StandInPane(QString title, QString line, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString line() const { return line_; }
    QSize sizeHint() const override { return {280, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QString line_;
};

} // namespace vl
