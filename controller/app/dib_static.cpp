#include "dib_static.h"

#include <QPainter>

#include "dib_image.h"

QImage DibToQImage(const DibImage& image) {
  if (!image.IsPresent() || image.Width() <= 0 || image.Height() <= 0) {
    return {};
  }
  // Stored rows run bottom-up, padded to four bytes, blue-green-red.
  const QImage stored(image.Bits(), image.Width(), image.Height(),
                      static_cast<qsizetype>(image.Stride()), QImage::Format_BGR888);
  return stored.mirrored(false, true);
}

void DrawDibImage(QPainter& painter, const DibImage& image, const QRect& target) {
  const QImage picture = DibToQImage(image);
  if (picture.isNull()) {
    return;
  }
  if (image.Stretch()) {
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, picture);
    painter.restore();
  } else {
    painter.drawImage(target.topLeft(), picture);
  }
}

CDibStatic::CDibStatic(QWidget* parent) : QWidget(parent) {}

void CDibStatic::SetImage(DibImage* image) {
  m_image = image;
  update();
}

void CDibStatic::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (m_image != nullptr && m_image->IsPresent()) {
    m_image->SetStretch(true);
    DrawDibImage(painter, *m_image, rect());
  } else {
    painter.fillRect(rect(), palette().color(QPalette::Button));
  }
}
