#pragma once

// The web process side of the rule that a request is judged by the document that makes it.
// WebKitGTK's window requests, navigation decisions and permission requests name no frame,
// so the window judges them by its top page; for that to hold, a frame of another origin
// than the web app's must not be able to make them at all. Its documents, and those of every
// frame of its own origin it makes, lose window.open (and document.open's three-argument
// form, which is window.open) and the clipboard's read functions before any of their scripts
// runs. They cannot take them back: another realm of their origin is stripped the same way
// when it is made, and the web app's realms are out of their reach.

#include <webkit2/webkit-web-extension.h>

namespace tovra::shell::gtk {

// Strips the documents of frames whose origin is not app_origin (a "s" variant holding the
// web app's serialised origin; anything else strips nothing).
void keep_from_foreign_frames(GVariant* app_origin);

}  // namespace tovra::shell::gtk
