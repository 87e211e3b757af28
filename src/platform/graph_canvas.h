// The graph surface: a bordered control whose picture is a retained raster
// image. Whatever is drawn stays until the image is cleared; the widget only
// shows the image.
#pragma once

#include <QFrame>
#include <QImage>

namespace platform {

class GraphCanvas : public QFrame {
    Q_OBJECT
public:
    explicit GraphCanvas(QWidget* parent = nullptr);

    // The drawing area inside the border, in pixels.
    QSize areaSize() const;
    QImage& image() { return image_; }
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
};

}  // namespace platform
