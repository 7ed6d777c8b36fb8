// Picture slots: pieces of the drawing kept by number, pasted back at the turtle, and turtles
// shown as pictures.
//
// PictureSlots holds 1024 pictures. Slot 0 is the clipboard: cutting or
// copying into it hands the picture to the front end's clipboard (shared
// with other programs in the window front end, kept within the process in
// the terminal front end), and pasting or stretching from it takes whatever
// picture the clipboard holds, for the length of one operation. A picture
// placed at the turtle has its lower-left pixel on the turtle's pixel (X, Y):
// it covers columns X .. X + width - 1 and rows Y + 1 - height .. Y. A
// turtle without a pixel (clipped by the camera) places nothing.
//
// The picture raster modes are numbered 1..9 (copy, paint, and, invert,
// erase, not-copy, not-erase, merge-paint, destination invert); the same
// numbers serve the paste mode and a turtle's picture mode.
#pragma once

#include <cstdint>
#include <optional>

#include "graphics/picturecodecs.h"
#include "graphics/picturestate.h"
#include "graphics/raster.h"
#include "graphics/state.h"
#include "graphics/surface.h"

namespace brivel {

// The picture state of the interpreter.
inline PictureState& pictures() { return vm.graphics->pictures; }

// The raster operation of a mode number 1..9, or 0 for any other number.
uint32_t pictureRopOfNumber(int64_t number);
// The mode number of a raster operation (1 for 0 and unknown operations).
int pictureNumberOfRop(uint32_t rop);

// Empties every slot and resets the index and mode; installs the turtle
// picture hooks of the surface.
void initPictures();

// Fills slot 0 from the clipboard; true when it holds a picture.
bool takeClipboardPicture();
// Hands the slot's picture to the clipboard; the slot is then empty.
void putClipboardPicture(int slot);

// The repaint's turtle pictures: the size of the picture a turtle shows
// (false when it has none) and painting it onto a raster with its
// lower-left pixel at `at`. An empty slot turns the turtle back into its line
// figure and is remembered for reportMissingTurtlePicture.
bool turtlePictureSize(int entry, int& width, int& height);
void paintTurtlePicture(Raster& target, int entry, PixelPoint at);
// Shows the message for a turtle that had no picture at the last repaint and
// halts the run in progress; nothing when every turtle had one. The window
// front end calls it once its repaint is over.
void reportMissingTurtlePicture();

} // namespace brivel
