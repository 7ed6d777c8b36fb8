// Picture slots: cut, copy, stretch and paste, slot to slot, rectangle fills, turtle pictures and
// the clipboard.
#include "graphics/pictures.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "core/charset.h"
#include "core/errors.h"
#include "core/evaluator.h"
#include "core/frontend.h"
#include "core/inputs.h"
#include "core/primitives.h"
#include "core/words.h"
#include "graphics/pen.h"
#include "graphics/turtle.h"

namespace brivel {

namespace {

// The position is the user's mode number less one: mode 1 copies and mode 3 is RopSrcAnd.
// Reordering changes what programs get for a number. No entry may be 0, because pictureRopOfNumber
// uses 0 for an invalid number and a turtle's bitmapRop uses it for having no picture.
constexpr uint32_t PictureRops[9] = {RopSrcCopy,     RopSrcPaint,   RopSrcAnd,
                                     RopSrcInvert,   RopSrcErase,   RopNotSrcCopy,
                                     RopNotSrcErase, RopMergePaint, RopDstInvert};

// The index is not checked here; callers must keep it in 0..PictureSlotCount - 1.
PictureSlot& slotAt(int i) { return pictures().slots[size_t(i)]; }

// width and height keep their old values, so they count only while valid is set.
void emptySlot(PictureSlot& s) {
    s.bitmap.reset();
    s.valid = 0;
}

// A message box titled "Errore" and the halt that follows it.
Node* pictureError(const std::string& text) {
    if (vm.frontEnd) vm.frontEnd->messageBox("Errore", localText(text.c_str()), Buttons::Ok);
    raiseErrorNoDatum(Halted);
    return Unbound;
}

// A new raster of a checked size, or null when it cannot be had.
std::unique_ptr<Raster> newPicture(int64_t width, int64_t height, ColourValue fill) {
    if (!pictureSizeAllowed(width, height)) return nullptr;
    try {
        return std::make_unique<Raster>(int(width), int(height), fill);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Sizes and coordinates from naturalInput, kept far from overflow.
int64_t wholeValue(Node* n) {
    double v = std::trunc(numberValue(n));
    // Negative values and NaN fail the comparison and give 0. The cap of 1e12 leaves sums such as
    // at.y + 1 - h far inside 64 bits.
    if (!(v >= 0)) return 0;
    return int64_t(std::min(v, 1e12));
}

// Slot 0 taken from the clipboard for one operation is given up afterwards.
void endSlotUse(int index) {
    // Other slots keep their picture between operations; slot 0 is filled again from the clipboard
    // by the next one that needs it.
    if (index == 0) emptySlot(slotAt(0));
}

// A changed w x h area of the drawing whose lower-left pixel is `at`, shown
// on the window with the current turtle withdrawn meanwhile.
void showChangedArea(PixelPoint at, int64_t w, int64_t h) {
    refreshTurtle(false);
    // The right and bottom edges are one past the last pixel: with at = (10, 100), w = 30 and h =
    // 20 the changed pixels are x 10 to 39 and y 81 to 100.
    invalidateDrawingArea(at.x, at.y + 1 - h, at.x + w, at.y + 1);
    refreshTurtle(true);
}

} // namespace

uint32_t pictureRopOfNumber(int64_t number) {
    return number >= 1 && number <= 9 ? PictureRops[number - 1] : 0;
}

// An unknown code gives 1, so prim_modotarta answers 1 for a turtle whose bitmapRop is 0.
int pictureNumberOfRop(uint32_t rop) {
    for (int i = 0; i < 9; ++i)
        if (PictureRops[i] == rop) return i + 1;
    return 1;
}

void initPictures() {
    for (PictureSlot& s : pictures().slots)
        s = PictureSlot{};
    pictures().pictureIndex = 0;
    pictures().pictureMode = RopSrcCopy;
    pictures().localClipboard.reset();
    pictures().gifOptions = GifFrameOptions{};
    std::fill(&pictures().lastGifPalette[0][0], &pictures().lastGifPalette[0][0] + 256 * 3, 0);
    // -1 means nothing is waiting to be reported, since 0 is a real turtle.
    pictures().missingPictureTurtle = -1;
}

namespace {

// A copy of the clipboard's picture, or null when it holds none.
std::unique_ptr<Raster> clipboardCopy() {
    // A front end with a clipboard is the only source then: if it yields no picture,
    // localClipboard is not tried. The 1 x 1 raster is just something for clipboardPicture to
    // fill.
    if (vm.frontEnd && vm.frontEnd->hasClipboard()) {
        auto picture = std::make_unique<Raster>(1, 1);
        if (!vm.frontEnd->clipboardPicture(*picture)) return nullptr;
        return picture;
    }
    const Raster* local = pictures().localClipboard.get();
    // Checked again although the picture already exists, because the copy needs as much memory
    // once more.
    if (!local || !pictureSizeAllowed(local->width(), local->height())) return nullptr;
    return std::make_unique<Raster>(*local);
}

} // namespace

bool takeClipboardPicture() {
    PictureSlot& s = slotAt(0);
    // The slot is emptied first, so after a failure it is invalid; callers that ignore the result
    // test valid instead.
    emptySlot(s);
    s.bitmap = clipboardCopy();
    if (!s.bitmap) return false;
    s.width = s.bitmap->width();
    s.height = s.bitmap->height();
    s.valid = 1;
    return true;
}

void putClipboardPicture(int index) {
    PictureSlot& s = slotAt(index);
    if (!s.valid || !s.bitmap) return;
    // Without a front-end clipboard the raster itself moves into localClipboard. Either way the
    // slot ends up empty. An invalid slot has already returned above, leaving the clipboard's
    // content alone.
    if (vm.frontEnd && vm.frontEnd->hasClipboard()) vm.frontEnd->setClipboardPicture(*s.bitmap);
    else pictures().localClipboard = std::move(s.bitmap);
    emptySlot(s);
}

// Turtle 0 shows the clipboard's picture, read afresh at each repaint without
// touching slot 0, which may be in the middle of an operation.
bool turtlePictureSize(int entry, int& width, int& height) {
    if (entry < 0 || entry >= PictureSlotCount) return false;
    if (entry == 0) {
        std::unique_ptr<Raster> picture = clipboardCopy();
        if (!picture) return false;
        width = picture->width(), height = picture->height();
        return true;
    }
    const PictureSlot& s = slotAt(entry);
    if (!s.valid) return false;
    width = s.width, height = s.height;
    return true;
}

void paintTurtlePicture(Raster& target, int entry, PixelPoint at) {
    if (entry < 0 || entry >= PictureSlotCount) return;
    // Owns the copy until the function returns; picture only points to it or to a slot's raster.
    std::unique_ptr<Raster> clipboard;
    const Raster* picture = nullptr;
    if (entry == 0) {
        clipboard = clipboardCopy();
        picture = clipboard.get();
    } else if (slotAt(entry).valid) {
        picture = slotAt(entry).bitmap.get();
    }
    if (!picture) {
        // The turtle goes back to its line figure; the message waits for the
        // end of the repaint.
        vm.graphics->TurtleTable[entry].bitmapRop = 0;
        // Only one turtle is remembered: a later one in the same repaint replaces it.
        pictures().missingPictureTurtle = entry;
        return;
    }
    target.blockTransfer(at.x, at.y + 1 - picture->height(), picture->width(), picture->height(),
                         picture, 0, 0, vm.graphics->TurtleTable[entry].bitmapRop);
}

void reportMissingTurtlePicture() {
    int entry = pictures().missingPictureTurtle;
    if (entry < 0) return;
    // Cleared before the box is shown, so a further call while it is open does not report the same
    // turtle again.
    pictures().missingPictureTurtle = -1;
    if (vm.frontEnd) {
        vm.frontEnd->invalidateAll();
        std::string text =
            "La tarturuga " + std::to_string(entry) + " non ha immagine, fermo tutto.";
        vm.frontEnd->messageBox("Errore", text, Buttons::Ok);
    }
    if (vm.session.RunDepth > 0) vm.session.HaltPending = true;
}

namespace {

// --- Primitives -----------------------------------------------------------

Node* prim_bloccodis(Args in) {
    Node* wn = TRY(naturalInput(in, 0));
    Node* hn = TRY(naturalInput(in, 1));
    std::optional<PixelPoint> at = turtlePixel();
    if (!at) return Unbound;
    int64_t w = wholeValue(wn), h = wholeValue(hn);
    if (w == 0 || h == 0) return Unbound;
    vm.graphics->SurfaceBitmap->fillRect(at->x, at->y + 1 - h, at->x + w, at->y + 1,
                                         vm.graphics->fillBrush.colour);
    showChangedArea(*at, w, h);
    return Unbound;
}

// tagliadis and copiadis: the w x h rectangle at the turtle into the current slot.
template <bool Cut> Node* takePicture(Args in) {
    Node* wn = TRY(naturalInput(in, 0));
    Node* hn = TRY(naturalInput(in, 1));
    std::optional<PixelPoint> at = turtlePixel();
    if (!at) return Unbound;
    const int64_t w = wholeValue(wn), h = wholeValue(hn);
    const int index = pictures().pictureIndex;
    PictureSlot& s = slotAt(index);
    std::unique_ptr<Raster> reused;
    // A raster of the same size is used again instead of allocating a new one. It is moved out
    // first because emptySlot would destroy it.
    if (s.valid && s.bitmap && s.width == w && s.height == h) reused = std::move(s.bitmap);
    emptySlot(s);
    // Capped because w may be as large as 1e12; the slot is not valid yet.
    s.width = int32_t(std::min<int64_t>(w, INT32_MAX));
    s.height = int32_t(std::min<int64_t>(h, INT32_MAX));
    // A zero side leaves the current slot empty; with slot 0 the clipboard keeps its picture.
    if (w == 0 || h == 0) return Unbound;
    const ColourValue background = vm.graphics->screenBrush.colour;
    if (reused) {
        // A new raster is created with this fill, so a reused one is cleared too: pixels that the
        // transfer does not write show the background and not the old picture.
        reused->fill(background);
        s.bitmap = std::move(reused);
    } else {
        s.bitmap = newPicture(w, h, background);
    }
    if (!s.bitmap) {
        s.width = s.height = 0;
        return pictureError("Taglia fallito, forse la memoria è esaurita");
    }
    const int64_t top = at->y + 1 - h;
    s.bitmap->blockTransfer(0, 0, w, h, vm.graphics->SurfaceBitmap, at->x, top, RopSrcCopy);
    s.valid = 1;
    if (Cut) {
        // Must follow the transfer above, which reads these pixels.
        vm.graphics->SurfaceBitmap->fillRect(at->x, top, at->x + w, at->y + 1, background);
        showChangedArea(*at, w, h);
    }
    if (index == 0) putClipboardPicture(0);
    return Unbound;
}

Node* prim_adattadis(Args in) {
    Node* wn = TRY(naturalInput(in, 0));
    Node* hn = TRY(naturalInput(in, 1));
    const int64_t w = wholeValue(wn), h = wholeValue(hn);
    const int index = pictures().pictureIndex;
    // The result can be ignored: without a clipboard picture slot 0 is invalid and the next test
    // returns quietly.
    if (index == 0) takeClipboardPicture();
    PictureSlot& s = slotAt(index);
    if (w == 0 || h == 0 || !s.valid || !s.bitmap) {
        endSlotUse(index);
        return Unbound;
    }
    // Stretching goes into a separate raster because it reads the old one, and if memory runs out
    // a numbered slot keeps its picture.
    std::unique_ptr<Raster> stretched = newPicture(w, h, vm.graphics->screenBrush.colour);
    if (!stretched) {
        endSlotUse(index);
        return pictureError("Adatta fallito. Forse la memoria non basta");
    }
    stretched->stretchTransfer(0, 0, w, h, s.bitmap.get(), 0, 0, s.width, s.height, RopSrcCopy);
    s.bitmap = std::move(stretched);
    s.width = int32_t(w);
    s.height = int32_t(h);
    // The clipboard gave only a copy, so the stretched picture has to be put back.
    if (index == 0) putClipboardPicture(0);
    return Unbound;
}

Node* prim_incolladis(Args) {
    std::optional<PixelPoint> at = turtlePixel();
    if (!at) return Unbound;
    const int index = pictures().pictureIndex;
    if (index == 0) takeClipboardPicture();
    PictureSlot& s = slotAt(index);
    // No endSlotUse is needed here, since a failed takeClipboardPicture leaves slot 0 empty.
    if (!s.valid || !s.bitmap) return pictureError("Niente da incollare");
    const int64_t w = s.bitmap->width(), h = s.bitmap->height();
    vm.graphics->SurfaceBitmap->blockTransfer(at->x, at->y + 1 - h, w, h, s.bitmap.get(), 0, 0,
                                              pictures().pictureMode);
    showChangedArea(*at, w, h);
    endSlotUse(index);
    return Unbound;
}

Node* prim_incollaindicedis(Args in) {
    Node* nn = TRY(naturalInput(in, 0));
    Node* xn = TRY(naturalInput(in, 1));
    Node* yn = TRY(naturalInput(in, 2));
    // y is measured from the bottom: with a target 100 high, a source 30 high and y = 10 the
    // source's top row is 100 - 10 - 30 = 60, leaving 10 rows below it.
    const int64_t n = wholeValue(nn), x = wholeValue(xn), y = wholeValue(yn);
    if (n >= PictureSlotCount) return pictureError("Indice disegno fuori limiti");
    PictureSlot& target = slotAt(int(n));
    // Tested before the clipboard is read, so n = 0 is refused as long as slot 0 is empty between
    // operations.
    if (!target.valid || !target.bitmap)
        return pictureError("Indice disegno richiede che sia creato un disegno");
    const int index = pictures().pictureIndex;
    if (index == 0) takeClipboardPicture();
    PictureSlot& source = slotAt(index);
    if (!source.valid || !source.bitmap) return pictureError("Niente da incollare");
    // x and y count from the lower-left corner of the target, y upward.
    target.bitmap->blockTransfer(x, int64_t(target.height) - y - source.height, source.width,
                                 source.height, source.bitmap.get(), 0, 0, pictures().pictureMode);
    endSlotUse(index);
    return Unbound;
}

Node* prim_indicedis(Args) { return makeInteger(pictures().pictureIndex); }

Node* prim_asindicedis(Args in) {
    Node* n = TRY(naturalInput(in, 0));
    int64_t i = wholeValue(n);
    // This check keeps pictureIndex within the slots, on which the unchecked slotAt calls of the
    // other primitives rely.
    if (i >= PictureSlotCount) return pictureError("Indice disegno fuori limiti");
    pictures().pictureIndex = int32_t(i);
    return Unbound;
}

Node* prim_mododis(Args) { return makeInteger(pictureNumberOfRop(pictures().pictureMode)); }

// A mode number 1..9 by integerInput; 0 after the message for any other.
uint32_t modeInput(Args in) {
    Node* n = integerInput(in, 0);
    if (n == Unbound || throwing()) return 0;
    uint32_t rop = pictureRopOfNumber(int64_t(std::trunc(numberValue(n))));
    if (!rop) pictureError("ModoDis illegale");
    return rop;
}

Node* prim_asmododis(Args in) {
    uint32_t rop = modeInput(in);
    // 0 means the error was already raised, and the mode stays as it was.
    if (rop) pictures().pictureMode = rop;
    return Unbound;
}

Node* prim_modotarta(Args) { return makeInteger(pictureNumberOfRop(turtle().bitmapRop)); }

Node* prim_asmodotarta(Args in) {
    // A turtle without a picture ignores the input altogether.
    if (turtle().bitmapRop == 0) return Unbound;
    refreshTurtle(false);
    // modeInput reports a bad number by returning 0, so the turtle withdrawn above is shown again
    // in either case.
    uint32_t rop = modeInput(in);
    if (rop) turtle().bitmapRop = rop;
    refreshTurtle(true);
    return Unbound;
}

Node* prim_dimdis(Args) {
    const int index = pictures().pictureIndex;
    if (index == 0) takeClipboardPicture();
    const PictureSlot& s = slotAt(index);
    // The test of valid matters because an empty slot can still hold an old width and height.
    Node* out = s.valid ? makeList({makeInteger(s.width), makeInteger(s.height)})
                        : makeList({makeInteger(0), makeInteger(0)});
    endSlotUse(index);
    return out;
}

const PrimitiveRow rows[] = {
    {"bloccodis", Inputs(2), Prefix, prim_bloccodis},
    {"tagliadis", Inputs(2), Prefix, takePicture<true>},
    {"copiadis", Inputs(2), Prefix, takePicture<false>},
    {"adattadis", Inputs(2), Prefix, prim_adattadis},
    {"incolladis", Inputs(0), Prefix, prim_incolladis},
    {"incollaindicedis", Inputs(3), Prefix, prim_incollaindicedis},
    {"indicedis", Inputs(0), Prefix, prim_indicedis},
    {"asindicedis", Inputs(1), Prefix, prim_asindicedis},
    {"mododis", Inputs(0), Prefix, prim_mododis},
    {"asmododis", Inputs(1), Prefix, prim_asmododis},
    {"modotarta", Inputs(0), Prefix, prim_modotarta},
    {"asmodotarta", Inputs(1), Prefix, prim_asmodotarta},
    {"dimdis", Inputs(0), Prefix, prim_dimdis},
};

} // namespace

const PrimitiveTable picturePrimitives = BRIVEL_TABLE(rows);

} // namespace brivel
