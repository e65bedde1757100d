#pragma once
// The window renderer as a module that a program maps on first use only
// (display_loader.cpp): a run without a window maps neither the renderer
// nor FLTK and the X libraries. The module holds the renderer alone; the
// platform code it stands on (forms, loop, text) is the program's, which
// exports it (module_exports.list) and links all of it, so that there is
// one copy of its state (the code page in use, the forms' registries).
//
// What the program and the module agree on.

#include "platform/forms_fltk/display.h"

namespace platform::forms {

/// The module's file: beside the program, or in ../lib/PROGRAM/ from there
/// (an installation under a prefix).
inline constexpr const char* kDisplayModuleFile = "libkv_display.so";

/// Its one entry, extern "C": opens the display as openDisplay() does and
/// leaves the outcome in `*out`.
inline constexpr const char* kDisplayModuleEntry = "kvOpenDisplay";
using DisplayModuleEntry = void (*)(loop::EventLoop* loop, DisplayOptions* options,
                                    DisplayOpening* out);

}  // namespace platform::forms
