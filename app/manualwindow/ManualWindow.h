// The manual's window: a navigation stack of the root list (the sections grouped by part, or the
// results of the search typed so far) and one page per opened section, with a back button. A page
// shows the section's blocks (headings, paragraphs, lists, tables, quotes, the "Ask the AI" and
// "Try it" boxes, listen rows, picture strips) and ends with a link to the following section. The
// window acts through the actions it is given; it loads nothing itself.
//
// Threads: main thread.
#pragma once

#include "app/manual/ManualLink.h"
#include "app/manual/ManualRequest.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QLabel;
class QToolButton;
class QPushButton;

namespace vl {

class Clock;
class Manual;
class ManualNavigation;
struct ManualImage;

class ManualWindow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::string&)> ask;  // a prompt of an "Ask the AI" box
        std::function<void(const ManualLink&)> perform; // a "Try it" button or a listen row
        std::function<void()> didAct;                  // after ask or a "Try it" button
        std::function<void()> close;                   // none: no Done button
    };

    // The manual must outlive the window; pictures are read from `pictureFolder` (empty: the
    // shipped manual's).
    ManualWindow(const Manual& manual, Actions actions, std::string pictureFolder = {}, QWidget* parent = nullptr);
    ManualWindow(const Manual& manual, Actions actions, std::string pictureFolder, Clock& clock,
                 QWidget* parent = nullptr);
    ~ManualWindow() override;

    ManualNavigation& navigation() { return *navigation_; }
    QLineEdit& searchField() { return *search_; }
    // Opens the request's section after a short wait (a new id opens it again).
    void open(const ManualRequest& request);
    // Why the assistant cannot take prompts now (the Ask boxes' buttons are off and it is their
    // note), or none when it can.
    void setAskUnavailable(std::optional<QString> reason);
    // The page's scroll area (none at the root), and the widget of a block of the page.
    QScrollArea* pageScroll() const { return pageScroll_; }
    QWidget* blockWidget(std::size_t index) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuildRoot();
    void showPath();
    // Forgets the pages built so far (their widgets go).
    void dropPages();
    QWidget* buildPage();
    void scrollToBlock(std::size_t index);
    void openViewer(const std::vector<ManualImage>& images, const ManualImage& start, bool full);

    const Manual& manual_;
    Actions actions_;
    std::string folder_;
    Clock& clock_;
    std::unique_ptr<ManualNavigation> navigation_;
    std::optional<QString> askUnavailable_;
    QStackedWidget* stack_ = nullptr;
    QLineEdit* search_ = nullptr;
    QScrollArea* rootScroll_ = nullptr;
    QScrollArea* pageScroll_ = nullptr;
    QWidget* pageHolder_ = nullptr;
    QToolButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    std::vector<QWidget*> blocks_;
    // The pages built most recently, kept to be shown again at once (the newest last).
    struct BuiltPage {
        std::string section;
        std::optional<std::string> highlight;
        QScrollArea* scroll = nullptr;
        std::vector<QWidget*> blocks;
    };
    static constexpr std::size_t keptPages = 4;
    std::vector<BuiltPage> pages_;
    QWidget* viewer_ = nullptr;
};

} // namespace vl
