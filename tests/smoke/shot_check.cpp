// Checks a screenshot of the window front end for the square that the smoke test draws.
//
// usage: brivel_shot_check SCREENSHOT
// The smoke test draws `ripeti 4 [avanti 100 destra 90]`: on the screen that
// is a black top side about 100 pixels long whose right end meets a black
// right side at least as long, whatever the window's position. Text and
// frames never make black runs that long. Exit status 0 when the square is
// there.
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

} // namespace

int main(int argc, char** argv) {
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
