/* liblumo.so is the whole of lumo_runtime; this file only gives the target a
   source of its own. */
typedef int lumo_exports_anchor;
