"""A drag source made with GTK 3: a small window at the screen's top left corner whose whole
area drags the files named on the command line as text/uri-list, as a file manager does.
Prints "ready" once the window is on screen."""

import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

uris = [GLib.filename_to_uri(path, None) for path in sys.argv[1:]]

window = Gtk.Window(title="Drag source")
window.set_default_size(200, 100)
window.move(0, 0)
box = Gtk.EventBox()
box.add(Gtk.Label(label="drag me"))
window.add(box)
box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
box.drag_source_add_uri_targets()


def on_get(widget, context, data, info, time):
    data.set_uris(uris)


box.connect("drag-data-get", on_get)
window.connect("destroy", Gtk.main_quit)


def on_mapped(*_):
    print("ready", flush=True)


window.connect("map-event", on_mapped)
window.show_all()
Gtk.main()
