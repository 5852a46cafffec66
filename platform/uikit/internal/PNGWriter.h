// Encoding a rendered cairo surface as PNG for the renderer. Internal to the toolkit.
//
// cairo's own PNG writer tries all five row filters on every row and compresses at zlib's default level: for a
// screen of photos and text that costs more than drawing it. This one filters every row by its left neighbour
// (the "sub" filter) and compresses run lengths of the result (zlib's Z_RLE): about a quarter of the time for a file
// of about the same size. A surface that is opaque everywhere is written as RGB, otherwise as RGBA with the colours
// taken back out of their premultiplication, as cairo's writer does.
#pragma once

#include <cairo.h>

namespace detail {

// Writes the PNG through `write`, chunk by chunk. CAIRO_STATUS_WRITE_ERROR when `write` fails (the caller's closure
// says why), CAIRO_STATUS_SURFACE_TYPE_MISMATCH for a surface that is no ARGB32 image, CAIRO_STATUS_PNG_ERROR when
// libpng fails.
cairo_status_t writeSurfaceAsPNG(cairo_surface_t* surface, cairo_write_func_t write, void* closure);

} // namespace detail
