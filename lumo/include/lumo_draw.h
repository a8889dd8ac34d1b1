/* LUMO: the drawing kit's pointers, exported as data symbols.
 *
 * The demo window draws with eleven function-pointer variables; each starts
 * at a routine that picks the variant for the surface's pixel depth on first
 * use. They are part of what the library exports, so they are declared here
 * for any host that links them. A host needs no SDL headers for this one:
 * the surface is the SDL 1.2 video surface, declared opaque, and the
 * coordinate types are the fixed-width integers SDL's Sint16, Uint16 and
 * Uint32 stand for. Colours are pixel values of the surface's format; the
 * caller locks the surface. It compiles as C11 and as C++.
 */
#ifndef LUMO_DRAW_H
#define LUMO_DRAW_H

#include <stdint.h>

#include "lumo.h"

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Surface;

LUMO_API extern void (*Draw_Pixel)(struct SDL_Surface* s, int16_t x, int16_t y, uint32_t color);
LUMO_API extern void (*Draw_Line)(struct SDL_Surface* s, int16_t x1, int16_t y1, int16_t x2, int16_t y2,
                                  uint32_t color);
LUMO_API extern void (*Draw_Circle)(struct SDL_Surface* s, int16_t x0, int16_t y0, uint16_t r, uint32_t color);
LUMO_API extern void (*Draw_FillCircle)(struct SDL_Surface* s, int16_t x0, int16_t y0, uint16_t r, uint32_t color);
LUMO_API extern void (*Draw_HLine)(struct SDL_Surface* s, int16_t x0, int16_t y0, int16_t x1, uint32_t color);
LUMO_API extern void (*Draw_VLine)(struct SDL_Surface* s, int16_t x0, int16_t y0, int16_t y1, uint32_t color);
LUMO_API extern void (*Draw_Rect)(struct SDL_Surface* s, int16_t x, int16_t y, uint16_t w, uint16_t h,
                                  uint32_t color);
LUMO_API extern void (*Draw_Ellipse)(struct SDL_Surface* s, int16_t x0, int16_t y0, uint16_t xr, uint16_t yr,
                                     uint32_t color);
LUMO_API extern void (*Draw_FillEllipse)(struct SDL_Surface* s, int16_t x0, int16_t y0, uint16_t xr, uint16_t yr,
                                         uint32_t color);
LUMO_API extern void (*Draw_Round)(struct SDL_Surface* s, int16_t x0, int16_t y0, uint16_t w, uint16_t h,
                                   uint16_t corner, uint32_t color);
LUMO_API extern void (*Draw_FillRound)(struct SDL_Surface* s, int16_t x0, int16_t y0, uint16_t w, uint16_t h,
                                       uint16_t corner, uint32_t color);

#ifdef __cplusplus
}
#endif

#endif /* LUMO_DRAW_H */
