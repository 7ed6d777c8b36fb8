// Checks a screenshot of the window front end for the square that the smoke test draws.
//
// usage: brivel_shot_check SCREENSHOT
//        brivel_shot_check --drawn WINDOW-PICTURE...
// The smoke test draws `ripeti 4 [avanti 100 destra 90]`: on the screen that
// is a black top side about 100 pixels long whose right end meets a black
// right side at least as long, whatever the window's position. Text and
// frames never make black runs that long. Exit status 0 when the square is
// there.
//
// With --drawn, each picture is a photograph of one window (the editor, the
// help): it is drawn when it is mostly light and holds dark text, at least
// a few hundred dark pixels, rather than a blank or black area.
#include <cstdio>

#include <QImage>

namespace {

bool black(const QImage& image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return false;
    QRgb p = image.pixel(x, y);
    return qRed(p) < 48 && qGreen(p) < 48 && qBlue(p) < 48;
}

int runDown(const QImage& image, int x, int y) {
    int n = 0;
    while (black(image, x, y + n))
        ++n;
    return n;
}

// A window's picture holds light background and some dark text.
bool drawnWindow(const char* path) {
    QImage image(QString::fromLocal8Bit(path));
    if (image.isNull() || image.width() < 100 || image.height() < 60) {
        std::fprintf(stderr, "brivel_shot_check: cannot read a window in %s\n", path);
        return false;
    }
    long dark = 0, light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb p = image.pixel(x, y);
            int level = (qRed(p) + qGreen(p) + qBlue(p)) / 3;
            if (level < 96) ++dark;
            if (level > 200) ++light;
        }
    const long all = long(image.width()) * image.height();
    const bool drawn = dark >= 300 && light * 2 >= all && dark * 5 < all;
    std::printf("%s: %ld dark and %ld light pixels of %ld: %s\n", path, dark, light, all,
                drawn ? "drawn" : "not drawn");
    return drawn;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QString::fromLatin1(argv[1]) == QLatin1String("--drawn")) {
        bool all = true;
        for (int i = 2; i < argc; ++i)
            all = drawnWindow(argv[i]) && all;
        return all ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: brivel_shot_check SCREENSHOT\n");
        return 2;
    }
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "brivel_shot_check: cannot read %s\n", argv[1]);
        return 2;
    }
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width()) {
            if (!black(image, x, y)) {
                ++x;
                continue;
            }
            int start = x;
            while (black(image, x, y))
                ++x;
            int length = x - start;
            if (length < 96 || length > 104) continue;
            // The right side starts at the top side's right end.
            for (int dx = -1; dx <= 1; ++dx) {
                int side = runDown(image, x + dx, y);
                if (side >= 96) {
                    std::printf(
                        "square found: top side %d pixels at (%d,%d), right side %d pixels\n",
                        length, start, y, side);
                    return 0;
                }
            }
        }
    }
    std::fprintf(stderr, "brivel_shot_check: no square in %s (%dx%d)\n", argv[1], image.width(),
                 image.height());
    return 1;
}
