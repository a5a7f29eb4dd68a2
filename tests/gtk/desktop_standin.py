"""Stand-ins for the desktop services a media player talks to, on the session bus named by
DBUS_SESSION_BUS_ADDRESS, following their published interfaces:

  --portal       org.freedesktop.portal.Desktop with org.freedesktop.portal.Inhibit (version 3).
                 Inhibit returns a request handle made by the portal's rule,
                 /org/freedesktop/portal/desktop/request/SENDER/TOKEN (SENDER: the caller's
                 unique name without its ':' and with '.' as '_'; TOKEN: the caller's
                 handle_token, or one of the portal's own), and exports an
                 org.freedesktop.portal.Request there; its Close ends the inhibition.
  --screensaver  org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver and /ScreenSaver:
                 Inhibit(application, reason) gives a cookie, UnInhibit(cookie) ends it.
  --settings     org.freedesktop.portal.Desktop with org.freedesktop.portal.Settings (version 1):
                 org.freedesktop.appearance color-scheme (0 no preference, 1 dark, 2 light),
                 starting at 0; a line "color-scheme N" on standard input changes it and
                 sends SettingChanged. Other keys are not found.

Both end an inhibition whose caller leaves the bus, as the real services do, and say so.
Every event is one JSON line on standard output: "ready" once the names are owned, then
"inhibit" (with the caller's process id), "release" (with "how": "close", "uninhibit" or
"caller-gone"), "setting" for each change made, and "call" for any other method called.
Runs until standard input closes.
Needs Debian's PyGObject (python3-gi): run it with /usr/bin/python3."""

import argparse
import json
import os
import re
import sys
import time

from gi.repository import Gio, GLib

PORTAL_XML = """
<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="CreateMonitor">
      <arg type="s" name="window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="QueryEndResponse">
      <arg type="o" name="session_handle" direction="in"/>
    </method>
    <signal name="StateChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a{sv}" name="state"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""

REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response">
      <arg type="u" name="response"/>
      <arg type="a{sv}" name="results"/>
    </signal>
  </interface>
</node>"""

SCREENSAVER_XML = """
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit">
      <arg type="s" name="application_name" direction="in"/>
      <arg type="s" name="reason_for_inhibit" direction="in"/>
      <arg type="u" name="cookie" direction="out"/>
    </method>
    <method name="UnInhibit">
      <arg type="u" name="cookie" direction="in"/>
    </method>
    <method name="GetActive">
      <arg type="b" name="active" direction="out"/>
    </method>
    <method name="SimulateUserActivity"/>
  </interface>
</node>"""

SETTINGS_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>"""
APPEARANCE = "org.freedesktop.appearance"

PORTAL_PATH = "/org/freedesktop/portal/desktop"
REQUEST_PREFIX = PORTAL_PATH + "/request/"


def interface(xml):
    return Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]


def emit(event, **fields):
    print(json.dumps({"event": event, "time": round(time.time(), 3), **fields}), flush=True)


class Services:
    def __init__(self, bus, portal, screensaver, settings):
        self.bus = bus
        self.colour_scheme = 0
        self.requests = {}  # handle -> (registration id, sender)
        self.cookies = {}   # cookie -> sender
        self.next_cookie = 1
        self.next_token = 1
        self.owned = 0
        self.wanted = 0
        self.watches = {}   # sender -> name watch id
        if portal:
            bus.register_object(PORTAL_PATH, interface(PORTAL_XML), self.portal_call,
                                self.portal_property, None)
        if settings:
            bus.register_object(PORTAL_PATH, interface(SETTINGS_XML), self.settings_call,
                                lambda *a: GLib.Variant("u", 1), None)
        if portal or settings:
            self.own("org.freedesktop.portal.Desktop")
        if screensaver:
            for path in ("/org/freedesktop/ScreenSaver", "/ScreenSaver"):
                bus.register_object(path, interface(SCREENSAVER_XML), self.screensaver_call,
                                    None, None)
            self.own("org.freedesktop.ScreenSaver")
        if not self.wanted:
            emit("ready")

    def own(self, name):
        self.wanted += 1
        Gio.bus_own_name_on_connection(self.bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                       self.acquired, self.lost)

    def acquired(self, connection, name):
        self.owned += 1
        if self.owned == self.wanted:
            emit("ready")

    def lost(self, connection, name):
        emit("error", message=f"could not own {name}")

    def pid_of(self, sender):
        """The caller's process, which tells the program's own requests from its engine's."""
        reply = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                   GLib.Variant("(s)", (sender,)), GLib.VariantType("(u)"),
                                   Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    def watch(self, sender):
        """Inhibitions end when their caller leaves the bus, as in the real services."""
        if sender not in self.watches:
            self.watches[sender] = Gio.bus_watch_name_on_connection(
                self.bus, sender, Gio.BusNameWatcherFlags.NONE, None, self.vanished)

    def vanished(self, connection, sender):
        for handle, (registration, owner) in list(self.requests.items()):
            if owner == sender:
                self.close_request(handle, "caller-gone")
        for cookie, owner in list(self.cookies.items()):
            if owner == sender:
                del self.cookies[cookie]
                emit("release", service="screensaver", cookie=cookie, how="caller-gone")

    # The portal.

    def portal_property(self, connection, sender, path, interface_name, name):
        return GLib.Variant("u", 3) if name == "version" else None

    def portal_call(self, connection, sender, path, interface_name, method, params, invocation):
        if method != "Inhibit":
            emit("call", service="portal", method=method, sender=sender)
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotAllowed",
                                         f"{method} is not offered here")
            return
        window, flags, options = params.unpack()
        token = options.get("handle_token")
        if token is None:
            token = f"portal{self.next_token}"
            self.next_token += 1
        handle = REQUEST_PREFIX + sender[1:].replace(".", "_") + "/" + token
        if handle in self.requests or not re.fullmatch(r"[A-Za-z0-9_]+", token):
            invocation.return_dbus_error("org.freedesktop.portal.Error.InvalidArgument",
                                         f"bad or used handle_token {token!r}")
            return
        registration = connection.register_object(
            handle, interface(REQUEST_XML),
            lambda c, s, p, i, m, a, inv: self.request_call(handle, s, m, inv), None, None)
        self.requests[handle] = (registration, sender)
        self.watch(sender)
        emit("inhibit", service="portal", handle=handle, flags=flags, window=window,
             reason=options.get("reason"), sender=sender, pid=self.pid_of(sender),
             token_given="handle_token" in options)
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    def request_call(self, handle, sender, method, invocation):
        if method == "Close":
            owner = self.requests.get(handle, (None, None))[1]
            if sender != owner:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied",
                                             "only the caller may close its request")
                return
            self.close_request(handle, "close")
        invocation.return_value(None)

    def close_request(self, handle, how):
        registration, sender = self.requests.pop(handle)
        self.bus.unregister_object(registration)
        emit("release", service="portal", handle=handle, how=how)

    # The portal's settings.

    def settings_call(self, connection, sender, path, interface_name, method, params, invocation):
        scheme = GLib.Variant("u", self.colour_scheme)
        if method == "Read" and params.unpack() == (APPEARANCE, "color-scheme"):
            # Read's answer is the value in one more variant (the portal's own, older form).
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", scheme),)))
        elif method == "ReadAll":
            wanted = params.unpack()[0]
            found = {APPEARANCE: {"color-scheme": scheme}} if (
                not wanted or any(APPEARANCE.startswith(n.rstrip("*")) for n in wanted)) else {}
            invocation.return_value(GLib.Variant("(a{sa{sv}})", (found,)))
        elif method == "Read":
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
        else:
            emit("call", service="settings", method=method, sender=sender)
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def set_colour_scheme(self, value):
        self.colour_scheme = value
        self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.Settings",
                             "SettingChanged", GLib.Variant("(ssv)", (
                                 APPEARANCE, "color-scheme", GLib.Variant("u", value))))
        emit("setting", key="color-scheme", value=value)

    # The screen saver.

    def screensaver_call(self, connection, sender, path, interface_name, method, params,
                         invocation):
        if method == "Inhibit":
            application, reason = params.unpack()
            cookie = self.next_cookie
            self.next_cookie += 1
            self.cookies[cookie] = sender
            self.watch(sender)
            emit("inhibit", service="screensaver", cookie=cookie, application=application,
                 reason=reason, sender=sender, pid=self.pid_of(sender), path=path)
            invocation.return_value(GLib.Variant("(u)", (cookie,)))
        elif method == "UnInhibit":
            (cookie,) = params.unpack()
            if self.cookies.get(cookie) != sender:
                emit("call", service="screensaver", method="UnInhibit", cookie=cookie,
                     sender=sender, known=cookie in self.cookies)
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs",
                                             f"no inhibition {cookie} of this caller")
                return
            del self.cookies[cookie]
            emit("release", service="screensaver", cookie=cookie, how="uninhibit")
            invocation.return_value(None)
        elif method == "GetActive":
            invocation.return_value(GLib.Variant("(b)", (False,)))
        else:
            emit("call", service="screensaver", method=method, sender=sender)
            invocation.return_value(None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--portal", action="store_true")
    parser.add_argument("--screensaver", action="store_true")
    parser.add_argument("--settings", action="store_true")
    args = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    loop = GLib.MainLoop()
    services = Services(bus, args.portal, args.screensaver, args.settings)

    def command(channel, condition):
        data = os.read(sys.stdin.fileno(), 4096)
        if not data:
            loop.quit()
            return False
        for line in data.decode().splitlines():
            words = line.split()
            if len(words) == 2 and words[0] == "color-scheme" and words[1] in ("0", "1", "2"):
                services.set_colour_scheme(int(words[1]))
            else:
                emit("error", message=f"unknown command {line.strip()!r}")
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, command)
    loop.run()
    del services


if __name__ == "__main__":
    main()
