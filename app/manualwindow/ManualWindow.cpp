/*
 * Shows the manual in one window: a bar with back, title and an optional Done over a stack whose
 * index 0 holds the search field and section list and index 1 holds section pages.
 * ManualNavigation owns the path and the query; the window listens through onPathChanged, which
 * runs showPath, and onScrollToBlock, while each search edit calls setQuery and then rebuildRoot.
 * Built pages are kept in pages_ by section and highlight, at most keptPages of them, so returning
 * to one reuses its widgets. blocks_ lists the shown page's block widgets in section order for
 * blockWidget and scrollToBlock.
 */
#include "app/manualwindow/ManualWindow.h"

#include "app/manual/InlineMarkdown.h"
#include "app/manual/Manual.h"
#include "app/manual/ManualNavigation.h"
#include "app/manual/ManualPicture.h"
#include "app/manualwindow/ManualPictureViewer.h"
#include "app/manualwindow/ManualBlocks.h"
#include "app/manualwindow/ManualTextBlock.h"
#include "app/manualwindow/ManualWidgets.h"
#include "app/ui/Icons.h"
#include "app/ui/Theme.h"
#include "platform/foundation/Clock.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace vl {

using namespace manualview;

// Delegates to the full constructor with the current clock.
ManualWindow::ManualWindow(const Manual& manual, Actions actions, std::string pictureFolder, QWidget* parent)
    : ManualWindow(manual, std::move(actions), std::move(pictureFolder), Clock::current(), parent) {}

ManualWindow::ManualWindow(const Manual& manual, Actions actions, std::string pictureFolder, Clock& clock,
                           QWidget* parent)
    : QWidget(parent), manual_(manual), actions_(std::move(actions)), folder_(std::move(pictureFolder)),
      clock_(clock), navigation_(std::make_unique<ManualNavigation>(manual, clock)) {
    setObjectName(QStringLiteral("manual"));
    setWindowTitle(ManualNavigation::rootTitle());
    setAutoFillBackground(true);
    QPalette palette = Theme::palette();
    palette.setColor(QPalette::Window, Theme::windowBackground());
    setPalette(palette);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar: back, title, Done.
    auto* bar = new QWidget;
    bar->setFixedHeight(44);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 0, 10, 0);
    back_ = new QToolButton;
    back_->setObjectName(QStringLiteral("manual.back"));
    back_->setText(QStringLiteral("\u2039 Back"));
    back_->setAccessibleName(QStringLiteral("Back"));
    back_->setAutoRaise(true);
    back_->setFont(Theme::font(TextStyle::body));
    // Back only tells navigation; the visible change arrives through onPathChanged.
    connect(back_, &QToolButton::clicked, this, [this] { navigation_->back(); });
    barRow->addWidget(back_);
    title_ = new QLabel;
    title_->setFont(Theme::font(TextStyle::headline));
    title_->setAlignment(Qt::AlignCenter);
    barRow->addWidget(title_, 1);
    if (actions_.close) {
        auto* done = new QPushButton(QStringLiteral("Done"));
        done->setObjectName(QStringLiteral("manual.done"));
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { actions_.close(); });
        barRow->addWidget(done);
    } else {
        // Without a close action there is no Done button, and a gap as wide as the back button
        // keeps the title near the centre.
        barRow->addSpacing(back_->sizeHint().width());
    }
    layout->addWidget(bar);
    layout->addWidget(hairline());

    stack_ = new QStackedWidget;
    layout->addWidget(stack_, 1);

    // The root: the search field over the list.
    auto* root = new QWidget;
    auto* rootLayout = new QVBoxLayout(root);
    rootLayout->setContentsMargins(16, 12, 16, 0);
    rootLayout->setSpacing(10);
    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("manual.search"));
    search_->setPlaceholderText(ManualNavigation::searchPrompt());
    search_->setClearButtonEnabled(true);
    search_->setFont(Theme::font(TextStyle::body));
    search_->setMinimumHeight(30);
    search_->setTextMargins(6, 0, 6, 0);
    // Every edit rebuilds the whole list from navigation's new state.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        navigation_->setQuery(text);
        rebuildRoot();
    });
    rootLayout->addWidget(search_);
    rootScroll_ = new QScrollArea;
    rootScroll_->setFrameShape(QFrame::NoFrame);
    rootScroll_->setWidgetResizable(true);
    rootLayout->addWidget(rootScroll_, 1);
    // The root is stack index 0 and pageHolder_ index 1; showPath switches by these indices.
    stack_->addWidget(root);

    pageHolder_ = new QWidget;
    auto* pageLayout = new QVBoxLayout(pageHolder_);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(pageHolder_);

    // The callbacks are set before the first showPath so that later path changes reach this
    // window.
    navigation_->onPathChanged = [this] { showPath(); };
    navigation_->onScrollToBlock = [this](std::size_t index) { scrollToBlock(index); };
    rebuildRoot();
    showPath();
    resize(760, 820);
}

ManualWindow::~ManualWindow() {
    // Cleared so that nothing navigation does from here on calls back into a window whose members
    // are being destroyed.
    navigation_->onPathChanged = nullptr;
    navigation_->onScrollToBlock = nullptr;
}

void ManualWindow::open(const ManualRequest& request) {
    navigation_->open(request);
}

void ManualWindow::setAskUnavailable(std::optional<QString> reason) {
    // An unchanged reason costs nothing; a changed one makes every cached page stale, since pages
    // are built with it.
    if (askUnavailable_ == reason) return;
    askUnavailable_ = std::move(reason);
    dropPages();
    if (!navigation_->path().empty()) {
        // dropPages has already hidden and scheduled the old scroll area; the pointer is cleared
        // so showPath does not touch it, and the old scroll offset is put back on the rebuilt
        // page.
        const int scroll = pageScroll_ ? pageScroll_->verticalScrollBar()->value() : 0;
        pageScroll_ = nullptr;
        showPath();
        if (pageScroll_) pageScroll_->verticalScrollBar()->setValue(scroll);
    }
}

QWidget* ManualWindow::blockWidget(std::size_t index) const {
    // An index past the shown page's blocks gives null.
    return index < blocks_.size() ? blocks_[index] : nullptr;
}

void ManualWindow::rebuildRoot() {
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(2);
    auto rowButton = [this](const QString& name, QWidget* content, std::function<void()> open) {
        auto* button = new RowButton;
        button->setObjectName(name);
        auto* inner = new QVBoxLayout(button);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->addWidget(content);
        // Clicks pass through the content so the whole row acts as the button.
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(button, &QAbstractButton::clicked, this, std::move(open));
        return button;
    };
    // A group of rows on a rounded card, hairlines between the rows.
    auto card = [](const std::vector<QWidget*>& rows) {
        auto* frame = new Fill(Theme::controlBackground(), 10);
        frame->setObjectName(QStringLiteral("manual.group"));
        auto* inner = new QVBoxLayout(frame);
        inner->setContentsMargins(4, 4, 4, 4);
        inner->setSpacing(0);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Hairlines go only between rows, inset 10 px, so one row gets none.
            if (i > 0) {
                inner->addWidget(hairline(10));
            }
            inner->addWidget(rows[i]);
        }
        return frame;
    };
    auto titleWithChevron = [](const QString& text, TextStyle style) {
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(plainBlock(text, style, Theme::primaryText()), 1);
        auto* chevron = plainBlock(QStringLiteral("\u203A"), TextStyle::title3, Theme::tertiaryText());
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        return content;
    };
    if (!navigation_->searching()) {
        for (const ManualNavigation::PartGroup& group : ManualNavigation::groupsByPart(manual_)) {
            auto* header = plainBlock(QString::fromStdString(group.part), TextStyle::subheadline,
                                     Theme::secondaryText());
            header->setContentsMargins(10, 14, 0, 4);
            // Sections without a part get an 8 px gap in place of a header.
            if (group.part.empty()) header->setFixedHeight(8);
            column->addWidget(header);
            std::vector<QWidget*> rows;
            for (const Manual::Section* section : group.sections) {
                // The id is copied so the click handler keeps its own string.
                const std::string id = section->id;
                auto* row = rowButton(QString::fromStdString("manual.section." + id),
                                      titleWithChevron(QString::fromStdString(section->title), TextStyle::body),
                                      [this, id] { navigation_->openSection(id); });
                row->setAccessibleName(QString::fromStdString(section->title));
                rows.push_back(row);
            }
            column->addWidget(card(rows));
        }
    } else {
        const std::vector<ManualNavigation::Result> results = navigation_->results();
        // The query is the highlight for every result's title and snippet.
        const std::optional<std::string> highlight = navigation_->query().toStdString();
        // No results shows an icon and two lines of text; rows stays empty, so no card is added
        // below.
        if (results.empty()) {
            auto* empty = new QWidget;
            auto* emptyColumn = new QVBoxLayout(empty);
            emptyColumn->setContentsMargins(0, 80, 0, 0);
            auto* symbol = new QLabel;
            symbol->setAlignment(Qt::AlignCenter);
            symbol->setPixmap(paintedIcon([](QPainter& p, const QRectF& box, const QColor& colour) {
                                  paintIcon(p, Icon::book, box, colour);
                              }, Theme::secondaryText()).pixmap(40, 40));
            emptyColumn->addWidget(symbol);
            auto* text = textLabel(escaped(navigation_->noResultsText()), TextStyle::title3, Theme::primaryText());
            text->setObjectName(QStringLiteral("manual.noResults"));
            text->setAlignment(Qt::AlignCenter);
            emptyColumn->addWidget(text);
            auto* hint = textLabel(QStringLiteral("Check the spelling or try a new search."), TextStyle::callout,
                                   Theme::secondaryText());
            hint->setAlignment(Qt::AlignCenter);
            emptyColumn->addWidget(hint);
            column->addWidget(empty);
        }
        std::vector<QWidget*> rows;
        for (const ManualNavigation::Result& result : results) {
            auto* content = new QWidget;
            auto* lines = new QVBoxLayout(content);
            lines->setContentsMargins(0, 2, 0, 2);
            lines->setSpacing(4);
            lines->addWidget(textBlock(ManualTextBlock::Content::plain(QString::fromStdString(result.section->title), highlight), TextStyle::headline, Theme::primaryText()));
            if (result.part)
                lines->addWidget(plainBlock(QString::fromStdString(*result.part), TextStyle::caption,
                                           Theme::secondaryText()));
            auto* snippet = textBlock(ManualTextBlock::Content::plain(QString::fromStdString(result.snippetText), highlight), TextStyle::callout, Theme::secondaryText());
            // Snippets are cut after three lines so each result row stays short.
            snippet->setMaximumLines(3);
            lines->addWidget(snippet);
            const std::string id = result.section->id;
            auto* row = rowButton(QString::fromStdString("manual.result." + id), content,
                                  [this, id] { navigation_->openResult(id); });
            row->setAccessibleName(QString::fromStdString(result.section->title));
            rows.push_back(row);
        }
        if (!rows.empty()) {
            column->addSpacing(8);
            column->addWidget(card(rows));
        }
    }
    column->addStretch();
    // QScrollArea deletes the list it held before, so each rebuild replaces the old rows entirely.
    rootScroll_->setWidget(list);
}

void ManualWindow::dropPages() {
    for (const BuiltPage& built : pages_) {
        // Hidden at once, deleted later from the event loop; blocks_ is cleared because it points
        // into these pages.
        built.scroll->hide();
        built.scroll->deleteLater();
    }
    pages_.clear();
    blocks_.clear();
}

void ManualWindow::showPath() {
    // Emptied first; the cached or new page fills it again.
    blocks_.clear();
    if (pageScroll_) {
        // The old page is only hidden: it stays in pages_ and can be shown again.
        pageScroll_->hide();
        pageScroll_ = nullptr;
    }
    const ManualPage* page = navigation_->currentPage();
    back_->setVisible(page != nullptr);
    // No current page means the root list with the fixed title.
    if (!page) {
        title_->setText(ManualNavigation::rootTitle());
        stack_->setCurrentIndex(0);
        return;
    }
    const Manual::Section* section = navigation_->sectionOf(*page);
    title_->setText(section ? QString::fromStdString(section->title) : QString());
    // A page built before for the same words is shown again, from its top.
    const auto built = std::find_if(pages_.begin(), pages_.end(), [page](const BuiltPage& b) {
        return b.section == page->section && b.highlight == page->highlight;
    });
    if (built != pages_.end()) {
        // Moving the match to the back keeps pages_ ordered from least to most recently shown, so
        // eviction takes the front.
        BuiltPage again = std::move(*built);
        pages_.erase(built);
        pageScroll_ = again.scroll;
        blocks_ = again.blocks;
        pages_.push_back(std::move(again));
        // A reused page is shown again from its top, as the comment above says.
        pageScroll_->verticalScrollBar()->setValue(0);
        pageScroll_->horizontalScrollBar()->setValue(0);
        pageScroll_->show();
    } else {
        pageScroll_ = new QScrollArea;
        pageScroll_->setObjectName(QStringLiteral("manual.page"));
        pageScroll_->setFrameShape(QFrame::NoFrame);
        pageScroll_->setWidgetResizable(true);
        // buildPage fills blocks_ as it goes, which is why blocks_ is copied into the cache entry
        // only after this call.
        pageScroll_->setWidget(buildPage());
        pageHolder_->layout()->addWidget(pageScroll_);
        pages_.push_back(BuiltPage{page->section, page->highlight, pageScroll_, blocks_});
        // With more than one page kept, the front is never the page just pushed to the back.
        if (pages_.size() > keptPages) {
            pages_.front().scroll->deleteLater();
            pages_.erase(pages_.begin());
        }
    }
    stack_->setCurrentIndex(1);
}

// Requires a current page, which is dereferenced below; showPath only calls this after checking
// it. The content is at most 720 px wide, centred by the equal stretches on either side.
QWidget* ManualWindow::buildPage() {
    auto* outer = new QWidget;
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(16, 16, 16, 16);
    auto* content = new QWidget;
    content->setMaximumWidth(720);
    centre->addStretch();
    centre->addWidget(content, 100);
    centre->addStretch();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const ManualPage& page = *navigation_->currentPage();
    const Manual::Section* section = navigation_->sectionOf(page);
    // A page whose section is not found is shown empty.
    if (!section) {
        column->addStretch();
        return outer;
    }
    column->addWidget(plainBlock(QString::fromStdString(section->title), TextStyle::title2,
                                Theme::primaryText()));
    // The gallery holds every image of the section and is captured by value, so the viewer can
    // step through all of them from any one.
    const std::vector<ManualImage> gallery = Manual::allImages(section->blocks);
    ManualBlocks builder{actions_, page.highlight, askUnavailable_,
                         [this, gallery](const ManualImage& image, bool full) { openViewer(gallery, image, full); },
                         folder_};
    auto* blocks = new QVBoxLayout;
    blocks->setSpacing(12);
    for (const Manual::Block& block : section->blocks) {
        QWidget* widget = builder.build(block);
        // blocks_[i] belongs to section->blocks[i]; scrollToBlock relies on this order.
        blocks_.push_back(widget);
        blocks->addWidget(widget);
    }
    column->addLayout(blocks);
    // The next button is added only when navigation reports a next section.
    if (const Manual::Section* next = navigation_->nextSection(page)) {
        column->addSpacing(8);
        auto* button = new QPushButton(ManualNavigation::nextTitle(*next) + QStringLiteral("  \u2192"));
        button->setObjectName(QStringLiteral("manual.next"));
        button->setAccessibleName(ManualNavigation::nextTitle(*next));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-align: left; padding: 6px 0; }")
                                  .arg(Theme::accent().name()));
        button->setFont(Theme::font(TextStyle::body, FontWeight::semibold));
        connect(button, &QPushButton::clicked, this, [this] { navigation_->openNext(); });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    column->addStretch();
    return outer;
}

void ManualWindow::scrollToBlock(std::size_t index) {
    QWidget* block = blockWidget(index);
    if (!pageScroll_ || !block) return;
    // A page built moments ago may not be laid out yet; activating the layout first makes mapTo
    // give the block's real position.
    pageScroll_->widget()->layout()->activate();
    const QPoint top = block->mapTo(pageScroll_->widget(), QPoint(0, 0));
    pageScroll_->verticalScrollBar()->setValue(top.y());
}

void ManualWindow::openViewer(const std::vector<ManualImage>& images, const ManualImage& start, bool full) {
    // The close callback hides and deletes the viewer and clears the pointer, so at most one
    // viewer lives at a time.
    if (viewer_) viewer_->deleteLater();
    auto* viewer = new ManualPictureViewer(images, start, full, folder_, [this] {
        if (viewer_) {
            viewer_->hide();
            viewer_->deleteLater();
            viewer_ = nullptr;
        }
    }, clock_, this);
    viewer_ = viewer;
    // The viewer is a child covering the whole window, raised above the page and given focus so it
    // gets the keys.
    viewer->setGeometry(rect());
    viewer->show();
    viewer->raise();
    viewer->setFocus();
}

void ManualWindow::keyPressEvent(QKeyEvent* event) {
    // Escape steps back while a page is shown; on the root it goes to the default handling.
    if (event->key() == Qt::Key_Escape && !navigation_->path().empty()) {
        navigation_->back();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vl
