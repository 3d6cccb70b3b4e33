#include "artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "resource_ids.h"

namespace {

// One palette for every icon: dark outline, a blue body, an accent per kind of action.
const QColor kInk(40, 44, 52);
const QColor kBody(66, 122, 196);
const QColor kLight(226, 236, 250);
const QColor kGood(46, 150, 74);
const QColor kBad(200, 52, 44);
const QColor kWarm(232, 160, 32);

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& color) {
  p.setPen(QPen(color, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(from, to);
  const QPointF d = to - from;
  const double len = std::hypot(d.x(), d.y());
  if (len <= 0) {
    return;
  }
  const QPointF u = d / len;
  const QPointF n(-u.y(), u.x());
  QPolygonF head;
  head << to + u * 1.5 << to - u * 4.5 + n * 4.0 << to - u * 4.5 - n * 4.0;
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPolygon(head);
}

void Monitor(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kLight);
  p.drawRoundedRect(r, 1.5, 1.5);
  p.drawLine(QPointF(r.center().x(), r.bottom()), QPointF(r.center().x(), r.bottom() + 2.5));
  p.drawLine(QPointF(r.center().x() - 3, r.bottom() + 2.5),
             QPointF(r.center().x() + 3, r.bottom() + 2.5));
}

void Recorder(QPainter& p, QRectF r) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kBody);
  p.drawRoundedRect(r, 1.5, 1.5);
  p.setBrush(kGood);
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(r.right() - 2.5, r.center().y()), 1.2, 1.2);
}

void Sheet(QPainter& p, QRectF r) {
  QPainterPath path;
  path.moveTo(r.topLeft());
  path.lineTo(r.right() - 3, r.top());
  path.lineTo(r.right(), r.top() + 3);
  path.lineTo(r.bottomRight());
  path.lineTo(r.bottomLeft());
  path.closeSubpath();
  p.setPen(QPen(kInk, 1.1));
  p.setBrush(Qt::white);
  p.drawPath(path);
  p.setPen(QPen(kBody, 1));
  for (double y = r.top() + 4; y < r.bottom() - 2; y += 3) {
    p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
  }
}

void Padlock(QPainter& p, QRectF body, const QColor& color) {
  p.setPen(QPen(kInk, body.width() / 7.0, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const double w = body.width() * 0.6;
  QRectF shackle(body.center().x() - w / 2, body.top() - w * 0.75, w, w * 1.3);
  p.drawArc(shackle, 0, 180 * 16);
  p.drawLine(QPointF(shackle.left(), shackle.center().y()), QPointF(shackle.left(), body.top()));
  p.drawLine(QPointF(shackle.right(), shackle.center().y()), QPointF(shackle.right(), body.top()));
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(color);
  p.drawRoundedRect(body, 1.5, 1.5);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(body.center().x(), body.center().y() - 0.5), body.width() / 10,
                body.width() / 10);
}

void Plug(QPainter& p, bool broken) {
  p.setPen(QPen(kInk, 1.2));
  p.setBrush(kBody);
  const double gap = broken ? 3.0 : 0.0;
  p.drawRoundedRect(QRectF(3 - gap, 9, 8, 7), 1.5, 1.5);     // plug
  p.drawRoundedRect(QRectF(14 + gap, 8.5, 8, 8), 1.5, 1.5);  // socket
  p.setPen(QPen(kInk, 1.6));
  p.drawLine(QPointF(11 - gap, 10.5), QPointF(14 - gap, 10.5));  // pins
  p.drawLine(QPointF(11 - gap, 14.5), QPointF(14 - gap, 14.5));
  if (broken) {
    p.setPen(QPen(kBad, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(12.5, 3), QPointF(12.5, 6));
    p.drawLine(QPointF(12.5, 19), QPointF(12.5, 22));
  } else {
    p.setPen(QPen(kGood, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 5), QPointF(17, 5));
  }
}

void DrawIcon(QPainter& p, int id) {
  switch (id) {
    case res::kConnect:
      Plug(p, false);
      break;
    case res::kDisconnect:
      Plug(p, true);
      break;
    case res::kViewSwitch: {
      p.setPen(QPen(kInk, 1));
      p.setBrush(kBody);
      for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
          p.drawRect(QRectF(3 + c * 5.5, 5 + r * 8, 4.5, 5));
        }
      }
      p.setPen(QPen(kInk, 1.6));
      for (int i = 0; i < 4; ++i) {
        p.drawLine(QPointF(15, 6 + i * 4), QPointF(22, 6 + i * 4));
      }
      break;
    }
    case res::kShowRemote: {
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(QColor(90, 96, 110));
      p.drawRoundedRect(QRectF(8, 2.5, 9, 20), 3, 3);
      p.setPen(Qt::NoPen);
      p.setBrush(kBad);
      p.drawEllipse(QPointF(12.5, 6.5), 1.6, 1.6);
      p.setBrush(kLight);
      for (int r = 0; r < 3; ++r) {
        p.drawEllipse(QPointF(10.8, 11 + r * 3.5), 1.1, 1.1);
        p.drawEllipse(QPointF(14.2, 11 + r * 3.5), 1.1, 1.1);
      }
      break;
    }
    case res::kLarger:
    case res::kSmaller: {
      p.setPen(QPen(kInk, 1.6));
      p.setBrush(kLight);
      p.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
      p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(15.5, 15.5), QPointF(21.5, 21.5));
      p.setPen(QPen(id == res::kLarger ? kGood : kBad, 2));
      p.drawLine(QPointF(7, 10.5), QPointF(14, 10.5));
      if (id == res::kLarger) {
        p.drawLine(QPointF(10.5, 7), QPointF(10.5, 14));
      }
      break;
    }
    case res::kReceive:
      Recorder(p, QRectF(2.5, 3, 11, 6));
      Monitor(p, QRectF(9.5, 12, 13, 8));
      Arrow(p, QPointF(5.5, 10), QPointF(8.5, 17.5), kGood);
      break;
    case res::kSend:
      Monitor(p, QRectF(2.5, 3, 13, 8));
      Recorder(p, QRectF(11.5, 16, 11, 6));
      Arrow(p, QPointF(18, 5), QPointF(18, 13.5), kWarm);
      break;
    case res::kPlayOnPc: {
      Monitor(p, QRectF(2.5, 3.5, 20, 14));
      QPolygonF play;
      play << QPointF(10, 6.5) << QPointF(17, 10.5) << QPointF(10, 14.5);
      p.setPen(Qt::NoPen);
      p.setBrush(kGood);
      p.drawPolygon(play);
      break;
    }
    case res::kReservation: {
      p.setPen(QPen(kInk, 1.4));
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(12.5, 12.5), 9.5, 9.5);
      p.setPen(QPen(kBody, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12.5, 12.5), QPointF(12.5, 6));
      p.drawLine(QPointF(12.5, 12.5), QPointF(17, 14.5));
      p.setPen(Qt::NoPen);
      p.setBrush(kBad);
      p.drawEllipse(QPointF(19.5, 19.5), 3, 3);
      break;
    }
    case res::kRename: {
      Sheet(p, QRectF(3, 3, 12, 17));
      p.setPen(QPen(kWarm, 3.2, Qt::SolidLine, Qt::FlatCap));
      p.drawLine(QPointF(11, 21), QPointF(21, 9));
      p.setPen(QPen(kInk, 1));
      p.drawLine(QPointF(10, 22.5), QPointF(11, 21));
      break;
    }
    case res::kLock:
      Padlock(p, QRectF(6, 11, 13, 10), kWarm);
      break;
    case res::kDelete: {
      Sheet(p, QRectF(3, 3, 12, 17));
      p.setPen(QPen(kBad, 3, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(13, 12), QPointF(21, 20));
      p.drawLine(QPointF(21, 12), QPointF(13, 20));
      break;
    }
    case res::kCopy:
      Sheet(p, QRectF(3, 2.5, 12, 15));
      Sheet(p, QRectF(9.5, 7.5, 12, 15));
      break;
    case res::kJoin: {
      p.setPen(QPen(kInk, 1.1));
      p.setBrush(kBody);
      p.drawRect(QRectF(2.5, 4, 8, 5));
      p.setBrush(kWarm);
      p.drawRect(QRectF(14.5, 4, 8, 5));
      p.setBrush(kBody);
      p.drawRect(QRectF(2.5, 17, 10, 5));
      p.setBrush(kWarm);
      p.drawRect(QRectF(12.5, 17, 10, 5));
      Arrow(p, QPointF(12.5, 9.5), QPointF(12.5, 15.5), kGood);
      break;
    }
    case res::kEdit: {
      p.setPen(QPen(kInk, 1.1));
      p.setBrush(QColor(60, 60, 70));
      p.drawRect(QRectF(2.5, 3.5, 20, 9));
      p.setBrush(Qt::white);
      for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(3.8 + i * 3.9, 4.5, 2, 1.5));
        p.drawRect(QRectF(3.8 + i * 3.9, 10, 2, 1.5));
      }
      p.setPen(QPen(kInk, 1.4));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(8, 19.5), 2.5, 2.5);
      p.drawEllipse(QPointF(17, 19.5), 2.5, 2.5);
      p.drawLine(QPointF(10, 18), QPointF(16, 13));
      p.drawLine(QPointF(15, 18), QPointF(9, 13));
      break;
    }
    default: {
      p.setPen(QPen(kInk, 1.2));
      p.setBrush(kLight);
      p.drawRoundedRect(QRectF(4, 4, 17, 17), 3, 3);
      break;
    }
  }
}

}  // namespace

QPixmap CommandPixmap(int command_id, bool enabled) {
  QPixmap pixmap(kToolbarIconSize, kToolbarIconSize);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!enabled) {
    painter.setOpacity(0.35);
  }
  DrawIcon(painter, command_id);
  return pixmap;
}

QIcon CommandIcon(int command_id) {
  QIcon icon;
  icon.addPixmap(CommandPixmap(command_id, true), QIcon::Normal);
  icon.addPixmap(CommandPixmap(command_id, false), QIcon::Disabled);
  return icon;
}

QPixmap LockIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 170));
  painter.drawEllipse(QRectF(1, 1, 30, 30));
  Padlock(painter, QRectF(8, 14, 16, 13), kWarm);
  return pixmap;
}

QCursor DragCursor() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Arrow tip at (1, 1) with a recording sheet beside it.
  QPolygonF arrow;
  arrow << QPointF(1, 1) << QPointF(1, 17) << QPointF(5, 13) << QPointF(8, 20) << QPointF(10.5, 19)
        << QPointF(7.5, 12) << QPointF(13, 12);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  painter.drawPolygon(arrow);
  Sheet(painter, QRectF(14, 14, 12, 15));
  painter.setPen(Qt::NoPen);
  painter.setBrush(kGood);
  painter.drawEllipse(QPointF(26, 27), 4, 4);
  painter.setPen(QPen(Qt::white, 1.6));
  painter.drawLine(QPointF(26, 24.5), QPointF(26, 29.5));
  painter.drawLine(QPointF(23.5, 27), QPointF(28.5, 27));
  return QCursor(pixmap, 1, 1);
}

QPixmap SplashPicture() {
  // 227 x 165 dialog units at the usual 1.5 pixels per unit.
  QPixmap pixmap(340, 268);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient gradient(0, 0, 0, pixmap.height());
  gradient.setColorAt(0, QColor(28, 52, 96));
  gradient.setColorAt(1, QColor(66, 122, 196));
  painter.fillRect(pixmap.rect(), gradient);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 255, 255, 40));
  painter.drawEllipse(QPointF(280, 40), 120, 120);
  painter.setPen(Qt::white);
  QFont title = painter.font();
  title.setPixelSize(30);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(QRect(0, 70, pixmap.width(), 50), Qt::AlignCenter, QString::fromUtf8("タビボⅡ"));
  title.setPixelSize(20);
  painter.setFont(title);
  painter.drawText(QRect(0, 120, pixmap.width(), 40), Qt::AlignCenter,
                   QString::fromUtf8("コントローラ"));
  title.setPixelSize(12);
  title.setBold(false);
  painter.setFont(title);
  painter.drawText(QRect(0, 220, pixmap.width(), 30), Qt::AlignCenter, QStringLiteral("TaviCtrl"));
  return pixmap;
}

QPixmap BarPicture(int width) {
  QPixmap pixmap(std::max(width, 1), 18);
  QPainter painter(&pixmap);
  QLinearGradient gradient(0, 0, pixmap.width(), 0);
  gradient.setColorAt(0, QColor(28, 52, 96));
  gradient.setColorAt(1, QColor(120, 168, 226));
  painter.fillRect(pixmap.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(11);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(pixmap.rect().adjusted(6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::fromUtf8("タビボⅡ"));
  return pixmap;
}
