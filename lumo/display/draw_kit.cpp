// Drawing kit over SDL_gfx; see draw_kit.h.
#include "draw_kit.h"

#include <SDL_gfxPrimitives.h>

#include <algorithm>
#include <cstddef>
#include <cwchar>

// Draws pixels, lines, circles, rectangles and ellipses on an SDL surface through a table of
// global function pointers. Each pointer starts at a First routine; the first call through one of
// them repoints the whole table at the Gfx routines and then repeats the call through the new
// pointer. Most Gfx routines only convert the colour and narrow the arguments for SDL_gfx. Filled
// circles and FillRect instead write whole rows into pixel memory through Span32, when the surface
// has 4-byte pixels and needs no locking, and otherwise fall back to the libraries.
static_assert(sizeof(wchar_t) == 4, "a 4-byte pixel is filled as a wide character");

namespace {

// SDL_gfx takes 0xRRGGBBAA; the kit takes the surface's pixel value.
Uint32 Rgba(SDL_Surface* s, Uint32 pixel) {
  // Alpha is fixed at 0xFF so that SDL_gfx overwrites pixels instead of blending. With red in bits
  // 16 to 23 of the surface format, pixel 0x00FF0000 becomes 0xFF0000FF.
  Uint8 r = 0, g = 0, b = 0;
  SDL_GetRGB(pixel, s->format, &r, &g, &b);
  return static_cast<Uint32>(r) << 24 | static_cast<Uint32>(g) << 16 | static_cast<Uint32>(b) << 8 | 0xFF;
}

void GfxPixel(SDL_Surface* s, Sint16 x, Sint16 y, Uint32 c) { pixelColor(s, x, y, Rgba(s, c)); }
void GfxLine(SDL_Surface* s, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 c) {
  lineColor(s, x1, y1, x2, y2, Rgba(s, c));
}
void GfxCircle(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 r, Uint32 c) {
  circleColor(s, x, y, static_cast<Sint16>(r), Rgba(s, c));
}
// One row of pixels from x1 to x2 on a 4-byte surface, clipped to the clip
// rectangle (as hlineColor and SDL_FillRect clip).
void Span32(SDL_Surface* s, int x1, int x2, int y, Uint32 pixel) {
  // Both ends are inclusive. The caller must have checked for 4-byte pixels and a surface that
  // needs no lock, as nothing here does. With a clip of x 0 to 99, a span from -5 to 3 writes the
  // 4 pixels 0 to 3.
  const SDL_Rect& clip = s->clip_rect;
  if (y < clip.y || y > clip.y + clip.h - 1) return;
  x1 = std::max<int>(x1, clip.x);
  x2 = std::min<int>(x2, clip.x + clip.w - 1);
  if (x2 < x1) return;
  // The pitch counts bytes, so the row is found on a byte pointer before the cast; x then counts
  // whole pixels.
  auto* row = reinterpret_cast<wchar_t*>(static_cast<Uint8*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch);
  std::wmemset(row + x1, static_cast<wchar_t>(pixel), static_cast<std::size_t>(x2 - x1 + 1));
}

// filledCircleColor on a 4-byte surface that needs no locking, pixel for
// pixel: the same midpoint walk and the same rows, each written with one
// wide fill instead of SDL_gfx's store per pixel (the circles are most of
// what the display thread does at a panel's pace). Other surfaces, and the
// radii SDL_gfx treats apart (0, and those that turn negative as Sint16), go
// to SDL_gfx.
void GfxFillCircle(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 r, Uint32 c) {
  const auto rad = static_cast<Sint16>(r);
  if (rad <= 0 || s->format->BytesPerPixel != 4 || SDL_MUSTLOCK(s) || s->clip_rect.w == 0 || s->clip_rect.h == 0) {
    filledCircleColor(s, x, y, rad, Rgba(s, c));
    return;
  }
  const SDL_Rect& clip = s->clip_rect;
  // Bounds are inclusive: with the clip starting at x 0, a circle at x -3 of radius 3 still
  // reaches column 0 and is drawn. This only saves the walk, since Span32 clips each row anyway.
  if (x + rad < clip.x || x - rad > clip.x + clip.w - 1 || y + rad < clip.y || y - rad > clip.y + clip.h - 1) return;
  // The colour as SDL_gfx writes it: through 0xRRGGBBFF and back.
  const Uint32 rgba = Rgba(s, c);
  // Bits of c outside the format's colour masks do not survive the round trip, and an alpha
  // channel, if there is one, becomes opaque.
  const Uint32 pixel = SDL_MapRGBA(s->format, static_cast<Uint8>(rgba >> 24), static_cast<Uint8>(rgba >> 16),
                                   static_cast<Uint8>(rgba >> 8), 0xFF);
  // The old values start at -1 so that the first pass draws both its row pairs. Radius 3 visits
  // (cx, cy) = (0, 3), (1, 3), (2, 2) and gives rows 1 pixel wide at distance 3, 5 at 2, and 7 at
  // 1 and 0.
  int cx = 0, cy = rad, ocx = -1, ocy = -1;
  int df = 1 - rad, d_e = 3, d_se = -2 * rad + 5;
  do {
    if (ocy != cy) {
      if (cy > 0) {
        Span32(s, x - cx, x + cx, y + cy, pixel);
        Span32(s, x - cx, x + cx, y - cy, pixel);
      } else {
        Span32(s, x - cx, x + cx, y, pixel);
      }
      ocy = cy;
    }
    if (ocx != cx) {
      // When cx equals cy, the block above has already written the rows at this distance.
      if (cx != cy) {
        if (cx > 0) {
          Span32(s, x - cy, x + cy, y - cx, pixel);
          Span32(s, x - cy, x + cy, y + cx, pixel);
        } else {
          Span32(s, x - cy, x + cy, y, pixel);
        }
      }
      ocx = cx;
    }
    // df tells whether the midpoint between the next two candidates lies inside the circle:
    // negative keeps cy, otherwise cy steps inwards. d_e stays 2*cx+3 and d_se stays 2*(cx-cy)+5,
    // so both must be updated on either branch.
    if (df < 0) {
      df += d_e;
      d_e += 2;
      d_se += 2;
    } else {
      df += d_se;
      d_e += 2;
      d_se += 4;
      --cy;
    }
    ++cx;
  } while (cx <= cy);
}
// hlineColor takes both x values before y, unlike the kit's order.
void GfxHLine(SDL_Surface* s, Sint16 x0, Sint16 y0, Sint16 x1, Uint32 c) { hlineColor(s, x0, x1, y0, Rgba(s, c)); }
void GfxVLine(SDL_Surface* s, Sint16 x0, Sint16 y0, Sint16 y1, Uint32 c) { vlineColor(s, x0, y0, y1, Rgba(s, c)); }
// SDL_gfx wants the last pixel included: start 10 with extent 5 ends at 14. An extent of 0 would
// end before the start, which is why callers test w and h first.
Sint16 End(Sint16 start, Uint16 extent) { return static_cast<Sint16>(start + extent - 1); }
void GfxRect(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint32 c) {
  if (w > 0 && h > 0) rectangleColor(s, x, y, End(x, w), End(y, h), Rgba(s, c));
}
void GfxEllipse(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 xr, Uint16 yr, Uint32 c) {
  ellipseColor(s, x, y, static_cast<Sint16>(xr), static_cast<Sint16>(yr), Rgba(s, c));
}
void GfxFillEllipse(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 xr, Uint16 yr, Uint32 c) {
  filledEllipseColor(s, x, y, static_cast<Sint16>(xr), static_cast<Sint16>(yr), Rgba(s, c));
}
void GfxRound(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint16 corner, Uint32 c) {
  if (w > 0 && h > 0) roundedRectangleColor(s, x, y, End(x, w), End(y, h), static_cast<Sint16>(corner), Rgba(s, c));
}
void GfxFillRound(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint16 corner, Uint32 c) {
  if (w > 0 && h > 0) roundedBoxColor(s, x, y, End(x, w), End(y, h), static_cast<Sint16>(corner), Rgba(s, c));
}

// One variant serves every pixel depth: SDL_gfx looks at the surface's
// format itself. Picking it replaces the first-use routines below.
void PickVariant(SDL_Surface*) {
  // A new drawing routine needs its assignment here too; otherwise its First routine would call
  // itself without end.
  Draw_Pixel = GfxPixel;
  Draw_Line = GfxLine;
  Draw_Circle = GfxCircle;
  Draw_FillCircle = GfxFillCircle;
  Draw_HLine = GfxHLine;
  Draw_VLine = GfxVLine;
  Draw_Rect = GfxRect;
  Draw_Ellipse = GfxEllipse;
  Draw_FillEllipse = GfxFillEllipse;
  Draw_Round = GfxRound;
  Draw_FillRound = GfxFillRound;
}

void FirstPixel(SDL_Surface* s, Sint16 x, Sint16 y, Uint32 c) { PickVariant(s); Draw_Pixel(s, x, y, c); }
void FirstLine(SDL_Surface* s, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 c) {
  PickVariant(s);
  Draw_Line(s, x1, y1, x2, y2, c);
}
void FirstCircle(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 r, Uint32 c) { PickVariant(s); Draw_Circle(s, x, y, r, c); }
void FirstFillCircle(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 r, Uint32 c) {
  PickVariant(s);
  Draw_FillCircle(s, x, y, r, c);
}
void FirstHLine(SDL_Surface* s, Sint16 x0, Sint16 y0, Sint16 x1, Uint32 c) { PickVariant(s); Draw_HLine(s, x0, y0, x1, c); }
void FirstVLine(SDL_Surface* s, Sint16 x0, Sint16 y0, Sint16 y1, Uint32 c) { PickVariant(s); Draw_VLine(s, x0, y0, y1, c); }
void FirstRect(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint32 c) { PickVariant(s); Draw_Rect(s, x, y, w, h, c); }
void FirstEllipse(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 xr, Uint16 yr, Uint32 c) {
  PickVariant(s);
  Draw_Ellipse(s, x, y, xr, yr, c);
}
void FirstFillEllipse(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 xr, Uint16 yr, Uint32 c) {
  PickVariant(s);
  Draw_FillEllipse(s, x, y, xr, yr, c);
}
void FirstRound(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint16 k, Uint32 c) {
  PickVariant(s);
  Draw_Round(s, x, y, w, h, k, c);
}
void FirstFillRound(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint16 k, Uint32 c) {
  PickVariant(s);
  Draw_FillRound(s, x, y, w, h, k, c);
}

}  // namespace

int lumo::FillRect(SDL_Surface* s, const SDL_Rect& r, Uint32 pixel) {
  // The direct path returns 0 even when the rectangle is wholly clipped away; this one passes on
  // SDL_FillRect's result.
  if (s->format->BytesPerPixel != 4 || SDL_MUSTLOCK(s)) {
    SDL_Rect clipped = r;  // SDL_FillRect clips it in place
    return SDL_FillRect(s, &clipped, pixel);
  }
  // Rows are clipped here and columns in Span32. bottom is exclusive, while Span32 takes an
  // inclusive right end, hence the -1 below. With a clip starting at y 0 and tall enough, y -4 and
  // height 10 fill rows 0 to 5.
  const int top = std::max<int>(r.y, s->clip_rect.y);
  const int bottom = std::min<int>(r.y + r.h, s->clip_rect.y + s->clip_rect.h);
  for (int y = top; y < bottom; ++y) Span32(s, r.x, r.x + r.w - 1, y, pixel);
  return 0;
}

extern "C" {
// These are initialised with constant addresses, so the pointers are usable before any dynamic
// initialiser runs. A copy of a pointer taken before the first draw keeps working, but picks the
// variant again at every call.
void (*Draw_Pixel)(SDL_Surface*, Sint16, Sint16, Uint32) = FirstPixel;
void (*Draw_Line)(SDL_Surface*, Sint16, Sint16, Sint16, Sint16, Uint32) = FirstLine;
void (*Draw_Circle)(SDL_Surface*, Sint16, Sint16, Uint16, Uint32) = FirstCircle;
void (*Draw_FillCircle)(SDL_Surface*, Sint16, Sint16, Uint16, Uint32) = FirstFillCircle;
void (*Draw_HLine)(SDL_Surface*, Sint16, Sint16, Sint16, Uint32) = FirstHLine;
void (*Draw_VLine)(SDL_Surface*, Sint16, Sint16, Sint16, Uint32) = FirstVLine;
void (*Draw_Rect)(SDL_Surface*, Sint16, Sint16, Uint16, Uint16, Uint32) = FirstRect;
void (*Draw_Ellipse)(SDL_Surface*, Sint16, Sint16, Uint16, Uint16, Uint32) = FirstEllipse;
void (*Draw_FillEllipse)(SDL_Surface*, Sint16, Sint16, Uint16, Uint16, Uint32) = FirstFillEllipse;
void (*Draw_Round)(SDL_Surface*, Sint16, Sint16, Uint16, Uint16, Uint16, Uint32) = FirstRound;
void (*Draw_FillRound)(SDL_Surface*, Sint16, Sint16, Uint16, Uint16, Uint16, Uint32) = FirstFillRound;
}
