// Draws the program's icon, an IgG "Y" in the palette's blues, as icon_256.png and icon.ico
// (16-256 pixels) into the folder given as the argument. Built by scripts/make-icons.

#include <iostream>

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace {

// One domain: a rounded capsule of length `len` and width `w` centred at (cx, cy), turned by
// `angle` degrees clockwise from vertical.
void capsule(QPainter& p, double cx, double cy, double len, double w, double angle,
             const QColor& fill) {
  p.save();
  p.translate(cx, cy);
  p.rotate(angle);
  QPainterPath path;
  path.addRoundedRect(QRectF(-w / 2, -len / 2, w, len), w / 2, w / 2);
  p.fillPath(path, fill);
  p.restore();
}

QImage draw(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  const QColor heavy("#1f3a93"), light("#2563eb"), soft("#93b4f5"), stem("#1e3a8a");
  // Fc stem: CH2 and CH3 of both heavy chains, side by side.
  for (double x : {112.0, 144.0}) {
    capsule(p, x, 166, 52, 30, 0, heavy);
    capsule(p, x, 220, 44, 30, 0, stem);
  }
  // Fab arms: heavy (inner) and light (outer) chains, leaning out by 38 degrees.
  for (int side : {-1, 1}) {
    double a = side * 38.0;
    capsule(p, 128 + side * 40, 102, 60, 30, a, heavy);
    capsule(p, 128 + side * 64, 60, 56, 30, a, light);
    capsule(p, 128 + side * 62, 112, 58, 26, a, soft);
    capsule(p, 128 + side * 86, 70, 50, 26, a, soft);
  }
  // Hinge.
  p.fillRect(QRectF(118, 126, 20, 14), heavy);
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::cerr << "usage: make_icons <folder>\n";
    return 2;
  }
  QString dir = QString::fromLocal8Bit(argv[1]);
  if (!draw(256).save(dir + "/icon_256.png")) return 1;
  // The .ico holds several sizes, each entry a PNG (read by Windows since Vista).
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  QList<QByteArray> pngs;
  for (int s : sizes) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    draw(s).save(&buf, "PNG");
    pngs << bytes;
  }
  QByteArray ico;
  QDataStream out(&ico, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  out << quint16(0) << quint16(1) << quint16(pngs.size());
  quint32 offset = 6 + 16 * pngs.size();
  for (int i = 0; i < pngs.size(); ++i) {
    quint8 dim = sizes[i] >= 256 ? 0 : quint8(sizes[i]);
    out << dim << dim << quint8(0) << quint8(0) << quint16(1) << quint16(32)
        << quint32(pngs[i].size()) << offset;
    offset += pngs[i].size();
  }
  for (const auto& png : pngs) out.writeRawData(png.constData(), int(png.size()));
  QFile f(dir + "/icon.ico");
  if (!f.open(QIODevice::WriteOnly) || f.write(ico) != ico.size()) {
    std::cerr << "make_icons: cannot write icon.ico\n";
    return 1;
  }
  return 0;
}
