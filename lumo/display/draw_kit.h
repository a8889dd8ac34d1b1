// The drawing kit the demo window draws with: function-pointer variables,
// exported as data symbols of the library.
//
// Problem: the window needs filled circles on an SDL 1.2 surface, and the
// library's export table carries the kit's eleven drawing pointers.
// Solution: each Draw_* variable first points to a routine that picks the
// drawing variant for the surface (on first use) and then draws; the
// variants are SDL_gfx primitives. Colours are pixel values of the surface's
// format (SDL_MapRGB); the caller locks the surface.
#pragma once

#include <SDL.h>

#if defined(__GNUC__)
#define LUMO_DATA_API __attribute__((visibility("default")))
#else
#define LUMO_DATA_API
#endif

extern "C" {

LUMO_DATA_API extern void (*Draw_Pixel)(SDL_Surface* s, Sint16 x, Sint16 y, Uint32 color);
LUMO_DATA_API extern void (*Draw_Line)(SDL_Surface* s, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint32 color);
LUMO_DATA_API extern void (*Draw_Circle)(SDL_Surface* s, Sint16 x0, Sint16 y0, Uint16 r, Uint32 color);
LUMO_DATA_API extern void (*Draw_FillCircle)(SDL_Surface* s, Sint16 x0, Sint16 y0, Uint16 r, Uint32 color);
LUMO_DATA_API extern void (*Draw_HLine)(SDL_Surface* s, Sint16 x0, Sint16 y0, Sint16 x1, Uint32 color);
LUMO_DATA_API extern void (*Draw_VLine)(SDL_Surface* s, Sint16 x0, Sint16 y0, Sint16 y1, Uint32 color);
LUMO_DATA_API extern void (*Draw_Rect)(SDL_Surface* s, Sint16 x, Sint16 y, Uint16 w, Uint16 h, Uint32 color);
LUMO_DATA_API extern void (*Draw_Ellipse)(SDL_Surface* s, Sint16 x0, Sint16 y0, Uint16 xr, Uint16 yr, Uint32 color);
LUMO_DATA_API extern void (*Draw_FillEllipse)(SDL_Surface* s, Sint16 x0, Sint16 y0, Uint16 xr, Uint16 yr,
                                              Uint32 color);
LUMO_DATA_API extern void (*Draw_Round)(SDL_Surface* s, Sint16 x0, Sint16 y0, Uint16 w, Uint16 h, Uint16 corner,
                                        Uint32 color);
LUMO_DATA_API extern void (*Draw_FillRound)(SDL_Surface* s, Sint16 x0, Sint16 y0, Uint16 w, Uint16 h,
                                            Uint16 corner, Uint32 color);
}
