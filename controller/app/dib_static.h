#pragma once
// Drawing of a DibImage (unscaled, or stretched with smooth filtering when its stretch flag is
// set: averaged when made smaller, interpolated when made larger) and CDibStatic, the control that
// paints one image scaled to its client area.

#include <QImage>
#include <QWidget>

class DibImage;
class QPainter;

// A copy of the picture with rows top first; a null image when the DibImage is empty.
QImage DibToQImage(const DibImage& image);
// `source` made smaller to `size`, each pixel the mean of the source area it covers (edge pixels
// weighted by the part inside); a larger size is interpolated instead.
QImage AreaScaled(const QImage& source, const QSize& size);
// Draws nothing for an empty image.
void DrawDibImage(QPainter& painter, const DibImage& image, const QRect& target);

class CDibStatic final : public QWidget {
  Q_OBJECT

 public:
  explicit CDibStatic(QWidget* parent = nullptr);
  // Non-owning; nullptr for none.
  void SetImage(DibImage* image);
  DibImage* Image() const { return m_image; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DibImage* m_image = nullptr;
};
