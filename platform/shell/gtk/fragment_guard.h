#pragma once

// The web process side of the hand-off guard (hand_off_guard.h). The engine leaves a
// navigation within the same document to the web process, which goes ahead when the
// window's refusal does not come back at once; so this side also turns such a navigation
// back before the page hears of it: a hash change to an address whose fragment holds a
// reserved key, and which the window did not announce as its own load, is stopped before
// any page listener sees it and the address is put back.

#include <webkit2/webkit-web-extension.h>

namespace tovra::shell::gtk {

// Guards the documents of every frame of every page of the process. reserved_keys is the window's
// initialisation data for it, an array of strings (anything else guards nothing).
void guard_fragments(WebKitWebExtension* extension, GVariant* reserved_keys);

}  // namespace tovra::shell::gtk
