/*
 * Builds a picture of the interface's visual foundation and describes it for assistive technology.
 * The constructor runs layOut once, which walks down the page section by section: symbols, text
 * styles, colours and materials, module tints, then the spotlight ring. It records each section's
 * top and a cell per item, with the identifier "gallery.KIND.NAME", a name, a rectangle and a
 * role. paintEvent reads those same cells back and picks the drawing for each by its KIND, and
 * accessibleElements and symbolBox reuse the rectangles, so the picture and the accessibility tree
 * share one geometry. Only the ring section is drawn without cells.
 */
#include "Gallery.h"

#include "app/rack/ModuleTint.h"
#include "app/rack/SpotlightRing.h"
#include "app/ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <iterator>

namespace uiprobe {

namespace {

using vl::Theme::Material;

// Every section lays out in content, 960 − 2 × 32 = 896 points between the margins.
constexpr qreal margin = 32, galleryWidth = 960, content = galleryWidth - 2 * margin;
constexpr qreal sectionGap = 28, headerHeight = 30;
constexpr int symbolColumns = 4;
constexpr qreal symbolCellHeight = 72, symbolSide = 28;
constexpr int swatchColumns = 9;
// 896 / 9 ≈ 99.6 points per swatch column.
constexpr qreal swatchWidth = content / swatchColumns, swatchHeight = 74;
constexpr qreal tintHeight = 36;
constexpr qreal ringHeight = 150;

// The theme function is called at paint time, so the swatch shows the colour the theme gives when
// drawn.
struct NamedColour {
    const char* name;
    QColor (*colour)();
};

// The order here is the swatch order; layOut and paintEvent both match entries by name.
const NamedColour colours[] = {
    {"accent", vl::Theme::accent},
    {"yellow", vl::Theme::yellow},
    {"orange", vl::Theme::orange},
    {"red", vl::Theme::red},
    {"green", vl::Theme::green},
    {"gray", vl::Theme::gray},
    {"primaryText", vl::Theme::primaryText},
    {"secondaryText", vl::Theme::secondaryText},
    {"tertiaryText", vl::Theme::tertiaryText},
    {"separator", vl::Theme::separator},
    {"windowBackground", vl::Theme::windowBackground},
    {"controlBackground", vl::Theme::controlBackground},
    {"launchBackground", vl::Theme::launchBackground},
};

// These follow the colours in the same swatch grid: 13 colours, then 4 materials, make 17
// swatches.
const std::pair<const char*, Material> materials[] = {
    {"ultraThin", Material::ultraThin},
    {"thin", Material::thin},
    {"regular", Material::regular},
    {"thick", Material::thick},
};

// A module type of every family, and one without a family.
const char* const tintTypes[] = {
    "voice@1",        "osc.basic@1",    "string@1",       "shaper@1",    "env.adsr@1",  "vca@1",         "lfo@1",
    "mod.steps@1",    "fx.reverb@2",    "filter.svf@1",   "master@1",    "analyzer@1",  "xyplot@1",      "exciter@1",
    "resonator.string@1", "body@1",     "hammer@1",       "strings.piano@1", "soundboard@1", "bow@1",     "string.cello@1",
    "vibrato@1",      "body.cello@1",   "granular@1",     "au.effect@1", "fm.op@1",     "euclid@1",      "group@1",
};

// Drawn in every text style; it holds middle dots, so paintEvent reads it with fromUtf8.
const char* const sample = "Vellora 0123456789 · Cutoff 1.2 kHz · Release 350 ms";

// The title fills the header less 8 points, and a 1-point separator sits 4 points above the
// header's bottom.
void sectionTitle(QPainter& painter, qreal top, const QString& title) {
    painter.setFont(vl::Theme::font(vl::TextStyle::title3, vl::FontWeight::semibold));
    painter.setPen(vl::Theme::primaryText());
    painter.drawText(QRectF(margin, top, content, headerHeight - 8), Qt::AlignLeft | Qt::AlignVCenter, title);
    painter.fillRect(QRectF(margin, top + headerHeight - 4, content, 1), vl::Theme::separator());
}

// A knob's dial as the rack draws it: the track, the value arc in the tint and the pointer.
void paintDial(QPainter& painter, QPointF centre, qreal side, qreal shown, const QColor& tint) {
    // save and restore keep this pen, brush and rotation out of the caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // Inset by 3 so the 6-point pen stays inside side: side 58 gives radius 26.
    const qreal radius = side / 2 - 3;
    const QRectF round(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    QColor track = Qt::white;
    track.setAlphaF(0.12f);
    painter.setPen(QPen(track, 6, Qt::SolidLine, Qt::FlatCap));
    painter.drawEllipse(round);
    painter.setPen(QPen(tint, 6, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are sixteenths of a degree; the arc starts at 225° and a negative span runs
    // clockwise, so shown 0.62 sweeps about 167° of the 270°.
    painter.drawArc(round, 225 * 16, -int(270 * 16 * shown));
    painter.translate(centre);
    // shown 0 turns the pointer to −135°, the arc's start, and shown 1 turns it to +135°; 0.62
    // gives about 32°.
    painter.rotate(270 * shown - 135);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // Before the rotation the pointer spans y −25 to −11, just inside the rim, straight above the
    // centre.
    painter.drawRoundedRect(QRectF(-1.5, -18 - 7, 3, 14), 1.5, 1.5);
    painter.restore();
}

} // namespace

Gallery::Gallery(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("gallery"));
    setAutoFillBackground(true);
    // autoFill paints this colour behind everything; the gallery command counts a symbol's ink
    // against the same windowBackground.
    setPalette(QPalette(vl::Theme::windowBackground()));
    // Cells and height_ must exist before sizeHint, symbolBox or accessibleElements is asked.
    layOut();
}

QSize Gallery::sizeHint() const {
    return QSize(int(galleryWidth), int(height_));
}

void Gallery::layOut() {
    // Leaves room for the title and subtitle that paintEvent draws; the "Symbols" header is
    // painted at margin + 60.
    qreal y = margin + 60;
    const auto add = [&](QString identifier, QString name, QRectF rect, QAccessible::Role role) {
        cells_.push_back({std::move(identifier), std::move(name), rect, role});
    };

    y += headerHeight;
    const auto icons = vl::allIcons();
    for (std::size_t i = 0; i < icons.size(); ++i) {
        const qreal cellWidth = content / symbolColumns;
        // Row-major: icon 5 lands in column 1 of row 1.
        const QRectF cell(margin + cellWidth * qreal(i % symbolColumns), y + symbolCellHeight * qreal(i / symbolColumns),
                          cellWidth, symbolCellHeight);
        const QString name = QString::fromLatin1(vl::iconName(icons[i]));
        add(QStringLiteral("gallery.symbol.") + name, name, cell, QAccessible::Graphic);
    }
    // Integer ceiling of the row count: 10 icons give (10 + 3) / 4 = 3 rows.
    y += symbolCellHeight * qreal((icons.size() + symbolColumns - 1) / symbolColumns) + sectionGap;

    stylesTop_ = y;
    y += headerHeight;
    for (const vl::TextStyle style : vl::Theme::allTextStyles) {
        // Each row is the style's font size plus 14, so larger styles get taller rows.
        const qreal rowHeight = vl::Theme::fontSize(style) + 14;
        const QString name = QString::fromLatin1(vl::Theme::textStyleName(style));
        add(QStringLiteral("gallery.style.") + name, name, QRectF(margin, y, content, rowHeight), QAccessible::StaticText);
        y += rowHeight;
    }
    y += sectionGap;

    coloursTop_ = y;
    y += headerHeight;
    // The index is shared across colours and materials, so the materials carry on in the grid
    // after the colours.
    int index = 0;
    const auto swatch = [&](const QString& name) {
        const QRectF cell(margin + swatchWidth * (index % swatchColumns), y + swatchHeight * (index / swatchColumns),
                          swatchWidth, swatchHeight);
        add(QStringLiteral("gallery.colour.") + name, name, cell, QAccessible::Graphic);
        ++index;
    };
    for (const NamedColour& colour : colours) swatch(QString::fromLatin1(colour.name));
    for (const auto& [name, material] : materials) swatch(QStringLiteral("material.") + QString::fromLatin1(name));
    // 17 swatches give (17 + 8) / 9 = 2 rows.
    y += swatchHeight * ((index + swatchColumns - 1) / swatchColumns) + sectionGap;

    tintsTop_ = y;
    y += headerHeight;
    constexpr int tintColumns = 4;
    for (std::size_t i = 0; i < std::size(tintTypes); ++i) {
        const QRectF cell(margin + content / tintColumns * qreal(i % tintColumns), y + tintHeight * qreal(i / tintColumns),
                          content / tintColumns, tintHeight);
        const QString type = QString::fromLatin1(tintTypes[i]);
        add(QStringLiteral("gallery.tint.") + type, type, cell, QAccessible::Graphic);
    }
    // 28 tint types in 4 columns give 7 rows, 252 points.
    y += tintHeight * qreal((std::size(tintTypes) + tintColumns - 1) / tintColumns) + sectionGap;

    ringTop_ = y;
    // The ring section has a fixed height and no cells; paintEvent draws it from ringTop_.
    y += headerHeight + ringHeight;
    // The bottom margin matches the top one; sizeHint reports this height.
    height_ = y + margin;
}

// Found by a linear search on the identifier; the result is an empty rectangle when the icon has
// no cell.
QRectF Gallery::symbolBox(vl::Icon icon) const {
    const QString identifier = QStringLiteral("gallery.symbol.") + QString::fromLatin1(vl::iconName(icon));
    for (const Cell& cell : cells_)
        if (cell.identifier == identifier)
            return QRectF(cell.rect.center().x() - symbolSide / 2, cell.rect.top() + 10, symbolSide, symbolSide);
    return {};
}

std::vector<vl::AccessibleElement> Gallery::accessibleElements() const {
    std::vector<vl::AccessibleElement> elements;
    // Cells carry only an identifier, role, name and rectangle; the remaining fields stay empty.
    for (const Cell& cell : cells_) elements.push_back({cell.identifier, cell.role, cell.name, {}, cell.rect, {}});
    return elements;
}

void Gallery::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    painter.setPen(vl::Theme::primaryText());
    painter.setFont(vl::Theme::font(vl::TextStyle::title, vl::FontWeight::bold));
    painter.drawText(QRectF(margin, margin, content, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Interface gallery"));
    painter.setPen(vl::Theme::secondaryText());
    painter.setFont(vl::Theme::font(vl::TextStyle::callout));
    painter.drawText(QRectF(margin, margin + 32, content, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Symbols, text styles, colours and materials, module tints and the spotlight ring, "
                                    "in the %1 font")
                         .arg(vl::Theme::fontFamily()));

    sectionTitle(painter, margin + 60, QStringLiteral("Symbols"));
    sectionTitle(painter, stylesTop_, QStringLiteral("Text styles"));
    sectionTitle(painter, coloursTop_, QStringLiteral("Colours and materials"));
    sectionTitle(painter, tintsTop_, QStringLiteral("Module tints"));
    sectionTitle(painter, ringTop_, QStringLiteral("Spotlight ring"));

    const QFont caption = vl::Theme::font(vl::TextStyle::caption);
    for (const Cell& cell : cells_) {
        // Only the second dot-separated field is taken, so names with dots still sort:
        // "gallery.tint.osc.basic@1" gives "tint".
        const QString kind = cell.identifier.section(u'.', 1, 1);
        if (kind == QStringLiteral("symbol")) {
            // The name was stored from iconName in layOut, so it is looked up to find the same
            // icon.
            const auto icon = vl::iconNamed(cell.name.toStdString());
            vl::paintIcon(painter, *icon, symbolBox(*icon), vl::Theme::primaryText(),
                          *icon == vl::Icon::chevronDownCircleFill ? vl::Theme::yellow() : QColor());
            painter.setFont(caption);
            painter.setPen(vl::Theme::secondaryText());
            painter.drawText(QRectF(cell.rect.left() + 4, cell.rect.top() + 44, cell.rect.width() - 8, 18),
                             Qt::AlignHCenter | Qt::AlignVCenter, cell.name);
        } else if (kind == QStringLiteral("style")) {
            painter.setFont(caption);
            painter.setPen(vl::Theme::secondaryText());
            painter.drawText(QRectF(cell.rect.left(), cell.rect.top(), 120, cell.rect.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, cell.name);
            // The sample is drawn only for the style whose name matches the cell, 120 points right
            // of the label column.
            for (const vl::TextStyle style : vl::Theme::allTextStyles) {
                if (cell.name != QLatin1String(vl::Theme::textStyleName(style))) continue;
                painter.setFont(vl::Theme::font(style));
                painter.setPen(vl::Theme::primaryText());
                painter.drawText(QRectF(cell.rect.left() + 120, cell.rect.top(), cell.rect.width() - 120, cell.rect.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(sample));
            }
        } else if (kind == QStringLiteral("colour")) {
            // 40 high, inset 6 at the sides and 4 at the top, leaving room for the label below.
            const QRectF swatch(cell.rect.left() + 6, cell.rect.top() + 4, cell.rect.width() - 12, 40);
            QColor fill;
            if (cell.name.startsWith(QStringLiteral("material."))) {
                // A material over stripes, which show through it.
                painter.save();
                QPainterPath clip;
                clip.addRoundedRect(swatch, 8, 8);
                painter.setClipPath(clip);
                painter.fillRect(swatch, vl::Theme::accent());
                painter.setPen(QPen(Qt::white, 5));
                // Stripes 14 apart rise from bottom-left to top-right. They start one swatch
                // height left of the edge so the left corner is covered too.
                for (qreal x = swatch.left() - swatch.height(); x < swatch.right(); x += 14)
                    painter.drawLine(QPointF(x, swatch.bottom()), QPointF(x + swatch.height(), swatch.top()));
                painter.restore();
                for (const auto& [name, material] : materials)
                    if (cell.name.endsWith(QLatin1String(name))) fill = vl::Theme::material(material);
            } else {
                for (const NamedColour& colour : colours)
                    if (cell.name == QLatin1String(colour.name)) fill = colour.colour();
            }
            // A separator outline keeps pale and translucent swatches visible against the
            // background.
            painter.setPen(QPen(vl::Theme::separator(), 1));
            painter.setBrush(fill);
            painter.drawRoundedRect(swatch, 8, 8);
            painter.setFont(vl::Theme::font(vl::TextStyle::caption2));
            painter.setPen(vl::Theme::secondaryText());
            painter.drawText(QRectF(cell.rect.left(), swatch.bottom() + 4, cell.rect.width(), 16),
                             Qt::AlignHCenter | Qt::AlignVCenter, cell.name);
        } else if (kind == QStringLiteral("tint")) {
            const QColor tint = vl::moduleTint(cell.name.toStdString());
            // The corner radius is half the chip's height, which makes its ends fully round.
            const QRectF chip = cell.rect.adjusted(4, 4, -4, -6);
            QColor wash = tint;
            // The chip is filled with the tint at 16% opacity and outlined in the full tint.
            wash.setAlphaF(0.16f);
            painter.setPen(QPen(tint, 1));
            painter.setBrush(wash);
            painter.drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(tint);
            // A tint dot 14 points in; the label starts at 26 so it clears the dot.
            painter.drawEllipse(QPointF(chip.left() + 14, chip.center().y()), 4, 4);
            painter.setFont(caption);
            painter.setPen(vl::Theme::primaryText());
            painter.drawText(chip.adjusted(26, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, cell.name);
        }
    }

    // The ring around a knob's dial at both ends of its pulse, and around a module's card.
    const qreal top = ringTop_ + headerHeight + 16;
    // The filter's tint colours both dials and the card's outline.
    const QColor tint = vl::moduleTint("filter.svf@1");
    // The first values are the pulses passed to SpotlightRing::paint: 1 and 0.
    const std::pair<double, const char*> pulses[] = {{1, "swollen (pulse 1)"}, {0, "shrunk (pulse 0)"}};
    for (std::size_t i = 0; i < 2; ++i) {
        // The two dials sit 170 points apart, starting 70 right of the margin.
        const QPointF centre(margin + 70 + 170 * qreal(i), top + 50);
        paintDial(painter, centre, 58, 0.62, tint);
        // The ring's box is 74 square, 8 points beyond the 58-point dial on each side; its third
        // argument is nullopt here and 11, the card's corner radius, for the card.
        vl::SpotlightRing::paint(painter, QRectF(centre - QPointF(37, 37), QSizeF(74, 74)), std::nullopt, pulses[i].first);
        painter.setFont(caption);
        painter.setPen(vl::Theme::secondaryText());
        painter.drawText(QRectF(centre.x() - 80, top + 104, 160, 18), Qt::AlignHCenter, QString::fromLatin1(pulses[i].second));
    }
    // Placed 400 points in, to the right of both dials and their captions.
    const QRectF card(margin + 400, top + 14, 200, 72);
    painter.setPen(QPen(tint, 1.5));
    painter.setBrush(vl::Theme::controlBackground());
    painter.drawRoundedRect(card, 11, 11);
    painter.setPen(vl::Theme::primaryText());
    painter.setFont(vl::Theme::font(vl::TextStyle::headline));
    painter.drawText(card.adjusted(16, 12, -16, -36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Filter"));
    painter.setPen(vl::Theme::secondaryText());
    painter.setFont(caption);
    painter.drawText(card.adjusted(16, 38, -16, -12), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Low-pass · 1.2 kHz"));
    vl::SpotlightRing::paint(painter, card, 11, 0.6);
    painter.setPen(vl::Theme::secondaryText());
    painter.drawText(QRectF(card.left(), top + 104, card.width(), 18), Qt::AlignHCenter, QStringLiteral("on a card"));
}

} // namespace uiprobe
