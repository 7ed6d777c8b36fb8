// Picture files: the drawing saved and loaded as BMP, GIF (animated GIFs included) and PNG.
//
// BMP files are written at 24 bits (the display is true colour) or, when
// asked, at 8, 4 or 1 bits with a colour table (see picturecodecs.h for the
// colour reduction). GIF files are coded in memory: the drawing is reduced to
// 256, 16 or 2 colours and written as a new file or as one more frame over
// the trailer of an existing one. A loaded picture wider or taller than half
// the drawing goes to the drawing's top-left corner, any other with its
// lower-left pixel on the current turtle's pixel.
//
// Each operation returns its failure message, empty on success. Paths are
// host paths.
#pragma once

#include <string>

#include "graphics/picturecodecs.h"

namespace brivel {

// The drawing as a BMP file; bits 1, 4 or 8 reduce it, anything else
// writes 24 bits.
std::string saveBmpFile(const std::string& path, int requestedBits);
// Reads a BMP's size, and with draw loads it into the drawing.
std::string loadBmpFile(const std::string& path, bool draw, int& width, int& height);
// The drawing as a GIF, or as a further frame of one, with 2^bits colours
// (bits 1, 4 or 8).
std::string saveGifFile(const std::string& path, const GifFrameOptions& options, int bits);
// Reads the first image of a GIF: its size, and with draw loads it.
std::string loadGifFile(const std::string& path, bool draw, int& width, int& height);
// The drawing, without the turtles, as a PNG file.
std::string savePngFile(const std::string& path);

// The Disegno menu's load and save (Carica, Salva, Salva con nome): the GIF
// reader or writer when gif is set, else the BMP ones, as the primitives
// use them. Run inside a top-level run: a failure shows its message box and
// halts the run; false then.
bool pictureFileCommand(const std::string& path, bool gif, bool save);
// Salva come PNG: the drawing as a PNG file, a failure shown and halted alike.
bool pngFileCommand(const std::string& path);

} // namespace brivel
