#include "dib_static.h"

#include <QPainter>
#include <algorithm>
#include <vector>

#include "dib_image.h"

namespace {

// How the pixels of a line of `from` pixels make those of a line of `to` (to <= from): for
// target pixel i, the source pixels m_first[i] .. m_first[i + 1] - 1 of m_source with their
// weights, the parts of each that the target pixel covers.
struct AreaTaps {
  std::vector<int> m_first;
  std::vector<int> m_source;
  std::vector<float> m_weight;

  AreaTaps(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    for (int i = 0; i < to; ++i) {
      m_first.push_back(static_cast<int>(m_source.size()));
      const double begin = i * scale;
      const double end = (i + 1) * scale;
      for (int s = static_cast<int>(begin); s < from && s < end; ++s) {
        const double part = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
        if (part > 0) {
          m_source.push_back(s);
          m_weight.push_back(static_cast<float>(part / scale));
        }
      }
    }
    m_first.push_back(static_cast<int>(m_source.size()));
  }
};

}  // namespace

QImage AreaScaled(const QImage& source, const QSize& size) {
  const QImage from = source.convertToFormat(QImage::Format_RGB888);
  const int width = size.width();
  const int height = size.height();
  if (from.isNull() || width < 1 || height < 1 || width > from.width() || height > from.height()) {
    return source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  const AreaTaps across(from.width(), width);
  const AreaTaps down(from.height(), height);
  // Across each source row first, then down each target column.
  std::vector<float> rows(static_cast<std::size_t>(from.height()) * width * 3);
  for (int y = 0; y < from.height(); ++y) {
    const uchar* line = from.constScanLine(y);
    float* out = &rows[static_cast<std::size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      float sum[3] = {0, 0, 0};
      for (int t = across.m_first[x]; t < across.m_first[x + 1]; ++t) {
        const uchar* pixel = line + across.m_source[t] * 3;
        for (int c = 0; c < 3; ++c) {
          sum[c] += pixel[c] * across.m_weight[t];
        }
      }
      std::copy(sum, sum + 3, out + x * 3);
    }
  }
  QImage to(size, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar* line = to.scanLine(y);
    for (int x = 0; x < width * 3; ++x) {
      float sum = 0;
      for (int t = down.m_first[y]; t < down.m_first[y + 1]; ++t) {
        sum += rows[static_cast<std::size_t>(down.m_source[t]) * width * 3 + x] * down.m_weight[t];
      }
      line[x] = static_cast<uchar>(std::clamp(sum + 0.5f, 0.0f, 255.0f));
    }
  }
  return to;
}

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
    // A picture made smaller is averaged over the pixels each target pixel covers: the
    // toolkit's smooth scaling interpolates between a few of them when it reduces by less than
    // half, which shows fine detail as blocks at the two larger thumbnail sizes. One made
    // larger is interpolated.
    const QSize size = target.size();
    if (size.width() <= picture.width() && size.height() <= picture.height()) {
      painter.drawImage(target.topLeft(), AreaScaled(picture, size));
      return;
    }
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
