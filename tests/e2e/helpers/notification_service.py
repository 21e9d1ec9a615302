"""A desktop notification service for tests, through GIO's Python binding (Debian's
python3-gi, so the system Python): on the session bus at argv[1] it owns
org.freedesktop.Notifications, advertises body markup, and appends each Notify call to the
record at argv[2] as one JSON line. Each line on its input is a command:

  invoke ID    emits ActionInvoked(ID, "default"), as a click on the notification does
  forge ID     the same signal, path and interface from a second connection that owns
               nothing: another program of the user pretending to be the service

and each is answered "done" once the signal has left."""

import json
import sys

from gi.repository import Gio, GLib

PATH, IFACE = "/org/freedesktop/Notifications", "org.freedesktop.Notifications"
NODE = Gio.DBusNodeInfo.new_for_xml('''<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface></node>''')


def connect(address):
    return Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def main():
    address, record = sys.argv[1], sys.argv[2]
    bus = connect(address)
    other = connect(address)
    shown = [0]

    def on_call(conn, sender, path, iface, method, params, invocation):
        if method == "Notify":
            shown[0] += 1
            app, _, icon, title, body, actions, hints, _ = params.unpack()
            with open(record, "a") as f:
                f.write(json.dumps({"id": shown[0], "app": app, "icon": icon, "title": title,
                                    "body": body, "actions": actions,
                                    "entry": hints.get("desktop-entry")}) + "\n")
            invocation.return_value(GLib.Variant("(u)", (shown[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body", "body-markup"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("test", "tovra", "1", "1.2")))
        else:
            invocation.return_value(None)

    bus.register_object(PATH, NODE.interfaces[0], on_call, None, None)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", (IFACE, 4)), None,
                  Gio.DBusCallFlags.NONE, -1, None)

    def on_input(channel, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        word, number = line.split()
        sender = bus if word == "invoke" else other
        sender.emit_signal(None, PATH, IFACE, "ActionInvoked",
                           GLib.Variant("(us)", (int(number), "default")))
        sender.flush_sync(None)
        print("done", flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    loop.run()


main()
