// The drawing kit the demo window draws with: function-pointer variables,
// exported as data symbols of the library (declared in lumo_draw.h).
//
// Problem: the window needs filled circles on an SDL 1.2 surface, and the
// library's export table carries the kit's eleven drawing pointers.
// Solution: each Draw_* variable first points to a routine that picks the
// drawing variant for the surface (on first use) and then draws; the
// variants are SDL_gfx primitives. Colours are pixel values of the surface's
// format (SDL_MapRGB); the caller locks the surface.
#pragma once

#include <SDL.h>

#include "lumo_draw.h"

// The exported declarations use fixed-width integers so hosts need no SDL
// headers; they must be the very types SDL's names stand for.
#include <type_traits>
static_assert(std::is_same_v<Sint16, int16_t> && std::is_same_v<Uint16, uint16_t> &&
              std::is_same_v<Uint32, uint32_t>);

namespace lumo {

// Fills `r`, clipped to the surface's clip rectangle as SDL_FillRect clips
// it, with the pixel value `pixel`: on a 4-byte surface that needs no
// locking a row at a time with one wide fill (SDL 1.2 stores pixel by
// pixel), else through SDL_FillRect. 0, or SDL_FillRect's -1.
int FillRect(SDL_Surface* s, const SDL_Rect& r, Uint32 pixel);

}  // namespace lumo
