// Draws a widget (and what it holds) at an opacity and scaled about its centre: a view coming or going
// on a Transition. At full opacity and scale 1 the widget is drawn as it is, untouched.
//
// Threads: main thread (painting).
#pragma once

#include <QGraphicsEffect>

namespace vl {

class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit ScaleFadeEffect(QObject* parent = nullptr);

    // 0 (not drawn) … 1.
    double opacity() const { return opacity_; }
    // Above 0; 1 is the widget's own size.
    double scale() const { return scale_; }
    void setOpacity(double opacity);
    void setScale(double scale);

protected:
    void draw(QPainter* painter) override;

private:
    double opacity_ = 1;
    double scale_ = 1;
};

} // namespace vl
