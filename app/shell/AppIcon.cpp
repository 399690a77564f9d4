/*
 * Paints the program picture with QPainter at a requested pixel size, and wraps it, or the theme's
 * icon, into a QIcon.
 */
#include "app/shell/AppIcon.h"

#include "platform/DesktopTools.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace muralo {

QImage DrawAppIcon(int size) {
    // A premultiplied ARGB image filled transparent leaves the corners outside the rounded frame
    // see-through. All geometry is a fraction of size: at 100 the frame is at 6,14 sized 88×72,
    // and the picture inside it is at 13,21 sized 74×58.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF frame(s * 0.06, s * 0.14, s * 0.88, s * 0.72);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x2e, 0x26));
    p.drawRoundedRect(frame, s * 0.08, s * 0.08);

    const QRectF picture = frame.adjusted(s * 0.07, s * 0.07, -s * 0.07, -s * 0.07);
    QLinearGradient sky(picture.topLeft(), picture.bottomLeft());
    sky.setColorAt(0, QColor(0x3d, 0x8b, 0xd9));
    sky.setColorAt(1, QColor(0xb8, 0xe0, 0xf6));
    p.setBrush(sky);
    p.drawRect(picture);
    // From here on drawing is clipped to the picture, so the sun and hills never spill onto the
    // frame.
    p.setClipRect(picture);
    p.setBrush(QColor(0xf7, 0xc9, 0x3c));
    p.drawEllipse(QPointF(picture.left() + picture.width() * 0.74, picture.top() + picture.height() * 0.3),
                  picture.height() * 0.16, picture.height() * 0.16);
    // The path runs from the bottom-left corner along the ridge to the bottom-right and closes, so
    // the fill covers everything below the ridge.
    QPainterPath hills;
    hills.moveTo(picture.bottomLeft());
    hills.lineTo(picture.left(), picture.top() + picture.height() * 0.72);
    hills.lineTo(picture.left() + picture.width() * 0.35, picture.top() + picture.height() * 0.38);
    hills.lineTo(picture.left() + picture.width() * 0.58, picture.top() + picture.height() * 0.66);
    hills.lineTo(picture.left() + picture.width() * 0.76, picture.top() + picture.height() * 0.5);
    hills.lineTo(picture.right(), picture.top() + picture.height() * 0.7);
    hills.lineTo(picture.bottomRight());
    hills.closeSubpath();
    p.setBrush(QColor(0x2f, 0x7d, 0x45));
    p.drawPath(hills);
    return image;
}

QIcon AppIcon() {
    // The theme's icon is the one the desktop shows for the entry; a build tree not registered yet draws its own.
    const QString id = QString::fromLatin1(platform::kApplicationId);
    if (QIcon::hasThemeIcon(id))
        return QIcon::fromTheme(id);
    QIcon drawn;
    // Several sizes let QIcon pick the nearest pixmap instead of scaling a single one.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        drawn.addPixmap(QPixmap::fromImage(DrawAppIcon(size)));
    return drawn;
}

} // namespace muralo
