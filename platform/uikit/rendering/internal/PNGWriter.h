// Encoding a rendered cairo surface as PNG for the renderer. Internal to the toolkit.
//
// cairo's own PNG writer tries all five row filters on every row and compresses at zlib's default level: for a
// screen of photos and text that costs more than drawing it. This one filters every row by its left neighbour
// (the "sub" filter) and compresses run lengths of the result (zlib's Z_RLE): about a quarter of the time for a file
// of about the same size. A large surface is compressed in two halves at once, on two threads: each half a deflate
// stream of its own, the first ending on a byte boundary without a final block, so that the two written one after
// the other make one zlib stream, with the checksums of the halves combined. The split depends only on the size, so
// the same surface gives the same file on any machine. A surface that is opaque everywhere is written as RGB,
// otherwise as RGBA with the colours taken back out of their premultiplication, as cairo's writer does.
#pragma once

#include <cairo.h>

namespace detail {

// Writes the PNG through `write`, chunk by chunk. CAIRO_STATUS_WRITE_ERROR when `write` fails (the caller's closure
// says why), CAIRO_STATUS_SURFACE_TYPE_MISMATCH for a surface that is no ARGB32 image, CAIRO_STATUS_NO_MEMORY when
// the compressor's memory cannot be had.
cairo_status_t writeSurfaceAsPNG(cairo_surface_t* surface, cairo_write_func_t write, void* closure);

} // namespace detail
