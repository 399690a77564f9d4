// Paints the sample wallpapers the program ships: the first-run "wallpapers" folder and
// the default "after rain.jpg". Everything is drawn here, nothing is copied in.
#include "imaging/ImageIO.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

namespace {

QImage AfterRain(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0.0, QColor(70, 96, 128));
    sky.setColorAt(0.55, QColor(168, 186, 196));
    sky.setColorAt(1.0, QColor(92, 110, 96));
    p.fillRect(img.rect(), sky);
    // Hills in three layers, each a little darker and greener.
    for (int layer = 0; layer < 3; ++layer) {
        QPainterPath hill;
        double base = h * (0.62 + 0.1 * layer);
        hill.moveTo(0, h);
        // The crest is a polyline with a point every 8 pixels. Its sine varies faster in the lower
        // layers, and its amplitude is 5% of the height (54 pixels at 1080).
        for (int x = 0; x <= w; x += 8)
            hill.lineTo(x, base - std::sin(x / (w / (2.0 + layer)) + layer) * h * 0.05);
        // The path is closed along the bottom edge, so the fill covers everything below the crest.
        hill.lineTo(w, h);
        // The layers are filled with (60,92,70), then (45,80,56), then (30,68,42).
        p.fillPath(hill, QColor(60 - layer * 15, 92 - layer * 12, 70 - layer * 14));
    }
    // Puddle light and drops.
    QRadialGradient glow(w * 0.7, h * 0.3, w * 0.25);
    // The glow's alpha fades from 120 at the centre to 0 at a quarter of the width.
    glow.setColorAt(0, QColor(255, 248, 220, 120));
    glow.setColorAt(1, QColor(255, 248, 220, 0));
    p.fillRect(img.rect(), glow);
    // A fixed seed draws the same 400 drops on every build.
    std::mt19937 rng(7);
    p.setPen(QColor(220, 230, 240, 90));
    for (int i = 0; i < 400; ++i) {
        int x = static_cast<int>(rng() % static_cast<unsigned>(w));
        // Drops start only in the top half of the picture.
        int y = static_cast<int>(rng() % static_cast<unsigned>(h / 2));
        // Each drop is a short streak, 14 pixels down and 3 pixels left.
        p.drawLine(x, y, x - 3, y + 14);
    }
    return img;
}

QImage Tiles(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    for (int y = 0; y < h; y += 40)
        for (int x = 0; x < w; x += 40)
            p.fillRect(x, y, 40, 40, QColor::fromHsv(((x + y) / 8) % 360, 90, 200 - ((x / 40 + y / 40) % 2) * 40));
    return img;
}

QImage Waves(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // v lies between 0 and 1. Each row shifts the horizontal wave by sin(y*0.015)*3, which
            // bends it.
            double v = std::sin(x * 0.02 + std::sin(y * 0.015) * 3) * 0.5 + 0.5;
            // The colour runs from (20,60,120) at v=0 to (60,150,230) at v=1.
            line[x] =
                qRgb(20 + static_cast<int>(v * 40), 60 + static_cast<int>(v * 90), 120 + static_cast<int>(v * 110));
        }
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples OUTPUT_DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    // Creates the output folder and its wallpapers subfolder in one call.
    fs::create_directories(out / "wallpapers");
    // Any std::exception thrown while saving is reported and ends the program with status 1.
    try {
        // The same painting is written twice: once as the default picture and once inside the
        // wallpapers folder.
        muralo::SaveImage((out / "after rain.jpg").string(), AfterRain(1920, 1080));
        muralo::SaveImage((out / "wallpapers" / "after rain.jpg").string(), AfterRain(1920, 1080));
        muralo::SaveImage((out / "wallpapers" / "tiles.jpg").string(), Tiles(1280, 1024));
        muralo::SaveImage((out / "wallpapers" / "waves.bmp").string(), Waves(800, 600));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_samples: %s\n", e.what());
        return 1;
    }
    return 0;
}
