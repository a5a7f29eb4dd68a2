"""The Linux client as a screen reader reads it: the real program on X11 (Xvfb) in a session
with a session bus at $XDG_RUNTIME_DIR/bus, where at-spi2-core's bus launcher and registry are
started by the bus as a desktop starts them, read over AT-SPI with Debian's pyatspi (so Debian's
Python runs it) and driven by keys alone, sent with xdotool.

The engine hands the page's accessible tree to GTK 4 only from GTK 4.14 on. With an older GTK
(Debian 12 has 4.8) the tree ends at the web view, and no page of the client can be read: there
the test says so and checks what that toolkit does give, the window and its name.

The engine tells a reader nothing when a live region changes; the client speaks what the region
says as the web view's announcement (an object:announcement event), which these cases listen
for, with GTK 4.14's announcements, and which GTK 4.8 lacks.
Usage: a11y.py CASE KORVINEL_BINARY HARNESS_BINARY"""

import os
import socket
import time
from pathlib import Path

import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402  (roles and states; no bus is reached on import)

from desktop import SessionBus
from e2e import Session
from e2e_support import (Certificates, Failure, Profile, Server, check, descendants, gtk_version,
                         main, send_file, wait_for, wait_until)

# The first GTK whose web view carries the page's accessible tree (GtkAccessible's
# accessible-parent and the engine's plug of its web process into it).
FIRST_READABLE_GTK = (4, 14)
CONNECTION_HEADING = "Connect to your server"
ADDRESS_FIELD = "Server HTTPS address"
FAILURE_HEADING = "Couldn't connect to your server"
NOT_HTTPS = "The address must start with https://."
SERVER_TEXT = "Korvinel test server"  # the test server's page (e2e_support.SERVER_PAGE)
FIXTURES = Path(__file__).resolve().parent / "fixtures"
# The client's pace for live-region announcements (host/live_announcements.h): three at once,
# then one each half second, and the last text held back goes when its turn comes.
ANNOUNCEMENT_BURST = 3
ANNOUNCEMENT_REFILL = 0.5
# AT-SPI's politeness of an announcement (AtspiLive), which the event carries as detail1.
POLITENESS = {1: "polite", 2: "assertive"}


class Reader:
    """What a screen reader sees: the accessible tree on the session's accessibility bus, and the
    events the applications send there."""

    def __init__(self, bus):
        # pyatspi finds the accessibility bus through the session bus, as a screen reader does;
        # it reads the variables as it is first used.
        os.environ.update(bus.env)
        import pyatspi
        from gi.repository import GLib
        self.context = GLib.MainContext.default()
        self.events = []
        self.announcements = []  # Announcement, as they arrived
        self.registry = pyatspi.Registry
        self.kinds = ("object:text-changed", "object:children-changed", "object:announcement")
        self.registry.registerEventListener(self.heard, *self.kinds)

    def heard(self, event):
        self.events.append(event)
        if event.type == "object:announcement":
            self.announcements.append(Announcement(event))

    def pump(self):
        """Hands the events that arrived to their listener."""
        while self.context.iteration(False):
            pass

    def close(self):
        self.registry.deregisterEventListener(self.heard, *self.kinds)

    def application(self, pid):
        """The client's application on the bus."""
        def find():
            self.pump()
            desktop = self.registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid:
                        return app
                except Exception:
                    continue  # an application that left meanwhile
            return None
        return wait_until(find, 30, f"the client (pid {pid}) on the accessibility bus")

    def nodes(self, root, limit=2000):
        """Every object under root, depth first, as Nodes."""
        found, stack = [], [root]
        while stack and len(found) < limit:
            node = stack.pop()
            try:
                role, name = node.getRole(), node.name or ""
                states = node.getState()
                count = node.childCount
            except Exception:
                continue  # gone while being read: the page changed
            found.append(Node(node, role, name, text_of(node), states))
            children = []
            for i in range(count):
                try:
                    children.append(node.getChildAtIndex(i))
                except Exception:
                    pass
            stack.extend(c for c in reversed(children) if c is not None)
        return found


class Announcement:
    """One announcement as a reader hears it: its text, its politeness, which process sent it,
    and when it arrived."""

    def __init__(self, event):
        self.at = time.monotonic()
        self.text = str(event.any_data)
        self.priority = POLITENESS.get(event.detail1, f"politeness {event.detail1}")
        try:
            self.pid = event.host_application.get_process_id()
        except Exception:
            self.pid = None

    def __repr__(self):
        return f"{self.priority} {self.text!r} (pid {self.pid})"


class Node:
    """One object of the tree as read at one moment."""

    def __init__(self, obj, role, name, text, states):
        self.obj, self.role, self.name, self.text = obj, role, name, text
        self.focused = states.contains(Atspi.StateType.FOCUSED)
        self.showing = states.contains(Atspi.StateType.SHOWING)

    def words(self):
        """What a reader says for it: its name, else its text."""
        return (self.name or self.text).strip()

    def __repr__(self):
        text = f" text {self.text[:60]!r}" if self.text else ""
        return f"{Atspi.role_get_name(self.role)} {self.name!r}{text}"


def text_of(node):
    """The object's text, for those that have the text interface."""
    try:
        text = node.queryText()
        return text.getText(0, text.characterCount)
    except Exception:
        return ""


def outline(nodes):
    return "\n".join(f"  {n}" for n in nodes[:120])


class Screen:
    """The client in the session, with its accessible tree read on demand."""

    def __init__(self, ctx, bus, reader, profile, certs):
        self.ctx, self.reader = ctx, reader
        self.session = Session(ctx, profile, certs, extra_env=bus.env)
        self.pid = self.session.client.pid
        self.app = reader.application(self.pid)

    def readable(self):
        """Whether this GTK hands the page to a reader. Where it does not, checks what there is
        (the client's application and its window by name), says why the rest is not checked,
        and closes the window."""
        version = gtk_version(self.ctx["binary"])
        if version[:2] >= FIRST_READABLE_GTK:
            return True
        frame = self.named(Atspi.Role.FRAME, "Korvinel")
        check(frame.showing, "the window is not showing to the reader")
        shown = ".".join(map(str, version))
        print(f"GTK {shown}: the engine hands the page's accessible tree to GTK only from GTK "
              f"{'.'.join(map(str, FIRST_READABLE_GTK))} on, so a screen reader finds the window "
              f"and nothing of its pages with GTK {shown}; checked the window alone. Nor has GTK "
              f"{shown} announcements (gtk_accessible_announce came with 4.14), so the client "
              "speaks no live region there and adds no script for them. Screen reader users "
              "need Debian 13 (GTK 4.18) or another system with GTK 4.14 or later.")
        print("what a reader finds:\n" + outline(self.tree()))
        self.session.close()
        return False

    def tree(self):
        self.reader.pump()
        return self.reader.nodes(self.app)

    def wait(self, what, predicate, timeout=40):
        """Until the tree holds what predicate picks from it; that node."""
        last = []

        def look():
            last[:] = self.tree()
            return next((n for n in last if predicate(n)), None)
        try:
            return wait_until(look, timeout, what)
        except Failure as failure:
            raise Failure(f"{failure}; the tree:\n{outline(last)}") from None

    def heading(self, words):
        return self.wait(f"the heading {words!r}",
                         lambda n: n.role == Atspi.Role.HEADING and n.words() == words)

    def named(self, role, name):
        return self.wait(f"a {Atspi.role_get_name(role)} named {name!r}",
                         lambda n: n.role == role and n.name == name)

    def focus_on(self, role, name, timeout=60):
        """Tab until the reader finds focus on it. A key given while the page is still busy can
        be lost on a loaded machine, and focus can take a while to be told: each Tab waits
        until the reader sees focus somewhere new."""
        def focused():
            return [n for n in self.tree() if n.focused and n.role != Atspi.Role.FRAME]

        def on_it(nodes):
            return any(n.role == role and n.name == name for n in nodes)
        deadline = time.monotonic() + timeout
        now = focused()
        while not on_it(now):
            if time.monotonic() > deadline:
                raise Failure(f"Tab did not bring focus to the {Atspi.role_get_name(role)} "
                              f"{name!r} in {timeout}s; focus is on {now}")
            before = [(n.role, n.name) for n in now]
            self.ctx["display"].key("Tab")
            wait_for(lambda: [(n.role, n.name) for n in focused()] != before, 5)
            now = focused()


def a11y_session(case):
    """Runs case(ctx, bus, reader) in a session with the accessibility services."""
    def run(ctx):
        bus = SessionBus()
        reader = None
        try:
            reader = Reader(bus)
            case(ctx, bus, reader)
        finally:
            if reader:
                reader.close()
            # The bus launcher, its bus and the registry are the session bus's children.
            services = descendants(bus.daemon.pid)[1:]
            bus.close()
            for pid in services:
                try:
                    os.kill(pid, 15)
                except ProcessLookupError:
                    pass
    return run


def status_line(s, text=None):
    """The connection page's message line as a reader finds it: a status and a polite live
    region, holding `text` when given."""
    def line(n):
        return n.role == Atspi.Role.STATUS_BAR and (text is None or n.text.strip() == text)
    node = s.wait("the message line as a status" + (f" saying {text!r}" if text else ""), line)
    attributes = dict(a.split(":", 1) for a in node.obj.getAttributes() if ":" in a)
    check(attributes.get("live") == "polite",
          f"the message line is no polite live region: {attributes}")
    return node


def told_by(events, role):
    """The events of `events` that came from an object of that role, or from inside one."""
    found = []
    for event in events:
        try:
            source = event.source
            if role in (source.getRole(), source.parent and source.parent.getRole()):
                found.append(event)
        except Exception:
            continue  # gone since
    return found


def event_list(events):
    """Events as lines: kind, source and what they carry."""
    lines = []
    for event in events[:80]:
        try:
            source = f"{event.source.getRoleName()} {event.source.name!r}"
        except Exception:
            source = "(gone)"
        lines.append(f"  {event.type} from {source}: {str(event.any_data)[:60]!r}")
    return "\n".join(lines)


def announced_by(reader, pid, since):
    """What the client announced, after the first `since` announcements: (text, priority)."""
    reader.pump()
    return [(a.text, a.priority) for a in reader.announcements[since:] if a.pid == pid]


def hear(reader, pid, act, expected, timeout=30):
    """Does `act` (a key), then waits until the client has announced as many texts as
    `expected` ((text, priority) pairs) and checks they are exactly those: nothing else before,
    nothing twice. Pumps often, so the arrival times are close. Returns the seconds from the act
    to the last one's arrival."""
    reader.pump()
    since, start = len(reader.announcements), time.monotonic()
    act()

    def arrived():
        got = announced_by(reader, pid, since)
        return len(got) >= len(expected) or any(g not in expected for g in got)
    deadline = start + timeout
    while not arrived() and time.monotonic() < deadline:
        time.sleep(0.01)
    got = announced_by(reader, pid, since)
    check(got == expected, f"the client announced {got}, not {expected}; all announcements "
                           f"heard: {reader.announcements[since:]}")
    return [a for a in reader.announcements[since:] if a.pid == pid][-1].at - start


def no_double_speech(reader, pid):
    """Checks that the engine announced none of the client's texts itself: were it to speak
    live regions, the client's relay would have to step aside (live_regions.cpp)."""
    mine = {a.text for a in reader.announcements if a.pid == pid}
    others = [a for a in reader.announcements if a.pid != pid and a.text in mine]
    check(not others, f"the engine announced what the client did too: {others}; the relay "
                      "must step aside for this engine")


def free_port():
    """A loopback port where nothing answers."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@a11y_session
def case_connect(ctx, bus, reader):
    """From start to the server's page by keys alone, as a screen reader user goes: the page's
    heading, the address field by its name, the Connect button, a refused address's message in
    the message line (a status and polite live region), then the server's page read."""
    d, certs = ctx["display"], Certificates(ctx["work"])
    server = Server(certs)
    s = Screen(ctx, bus, reader, Profile(ctx["work"], "connect"), certs)
    if not s.readable():
        return
    s.heading(CONNECTION_HEADING)
    s.named(Atspi.Role.PUSH_BUTTON, "Connect")
    status_line(s)
    s.focus_on(Atspi.Role.ENTRY, ADDRESS_FIELD)
    # An address the page refuses: the message line, a polite live region, says why, and the
    # client announces it as it appears.
    reader.pump()
    since = len(reader.events)
    d.type("http://example.com")
    seconds = hear(reader, s.pid, lambda: d.key("Return"), [(NOT_HTTPS, "polite")])
    print(f"the message announced {seconds:.2f}s after Return")
    status_line(s, NOT_HTTPS)
    # The engine sends the reader no event when a live region's text changes (nor when an
    # element is added to one); what it does send is shown.
    reader.pump()
    told = told_by(reader.events[since:], Atspi.Role.STATUS_BAR)
    print(f"events of the engine's from the message line as it changed: {len(told)}")
    if told:
        print(event_list(told))
    no_double_speech(reader, s.pid)
    # The page gives focus back to the field; the server's address, and Return.
    s.focus_on(Atspi.Role.ENTRY, ADDRESS_FIELD)
    d.key("ctrl+a", "BackSpace")
    d.type(server.url)
    d.key("Return")
    wait_until(lambda: server.log, 30, "the server's page to be asked for")
    paragraph = s.wait("the server's page", lambda n: n.words() == SERVER_TEXT)
    print("server's page:", paragraph)
    s.session.close()
    server.close()


@a11y_session
def case_failure_page(ctx, bus, reader):
    """A server that does not answer: the client's failure page is read, heading, the sentence
    naming the host, and both buttons; Change server by keys leads back to the connection
    page."""
    d = ctx["display"]
    s = Screen(ctx, bus, reader, Profile(ctx["work"], "failure"), None)
    if not s.readable():
        return
    s.heading(CONNECTION_HEADING)
    s.focus_on(Atspi.Role.ENTRY, ADDRESS_FIELD)
    port = free_port()
    told = (f"Nothing answered at 127.0.0.1:{port}. Check that your Korvinel server is running "
            "and that this device can reach it.")
    d.type(f"https://127.0.0.1:{port}/")
    # The sentence is announced as the page shows it.
    seconds = hear(reader, s.pid, lambda: d.key("Return"), [(told, "polite")])
    print(f"the failure's sentence announced {seconds:.2f}s after Return")
    s.heading(FAILURE_HEADING)
    sentence = s.wait("the failure's sentence", lambda n: n.role == Atspi.Role.PARAGRAPH and
                      "127.0.0.1" in n.words())
    print("failure sentence:", sentence.words())
    check(sentence.words() == told, f"the page says {sentence.words()!r}, the announcement "
                                    f"{told!r}")
    s.named(Atspi.Role.PUSH_BUTTON, "Try again")
    s.named(Atspi.Role.PUSH_BUTTON, "Change server")
    s.focus_on(Atspi.Role.PUSH_BUTTON, "Change server")
    d.key("Return")
    s.heading(CONNECTION_HEADING)
    s.session.close()


def fixture_pages(request):
    """The server's pages with live regions (fixtures/live_regions*.html)."""
    pages = {"/live-regions": "live_regions.html", "/live-regions-frame": "live_regions_frame.html"}
    name = pages.get(request.path)
    if not name:
        return False
    send_file(request, FIXTURES / name, "text/html; charset=utf-8")
    return True


@a11y_session
def case_live_regions(ctx, bus, reader):
    """A server page's live regions, each change by one key: a polite status, an assertive alert
    that appears, a region in a sub-frame and regions in shadow roots are each announced once
    with their priority; hidden, silenced and busy regions are not, and a busy one is heard once
    when it is done; a region changed a hundred times a second is announced within the client's
    pace, ending with its last text."""
    d, certs = ctx["display"], Certificates(ctx["work"])
    server = Server(certs, answer=fixture_pages)
    s = Screen(ctx, bus, reader, Profile(ctx["work"], "live"), certs)
    if not s.readable():
        server.close()
        return
    # The connection page is there before the first key, as in the other cases: Tab given while
    # the view is still empty goes to no field.
    s.heading(CONNECTION_HEADING)
    s.named(Atspi.Role.ENTRY, ADDRESS_FIELD)
    s.focus_on(Atspi.Role.ENTRY, ADDRESS_FIELD)
    d.type(server.url + "live-regions")
    d.key("Return")
    s.heading("Live regions")
    # Everything the page's start-up builds is there: the sub-frame and both shadow roots.
    for text in ("Frame ready", "Card ready", "Plain shadow"):
        s.wait(f"the region saying {text!r}", lambda n, t=text: n.words() == t)
    heard = {}
    steps = [
        ("1", "polite status", [("Episode saved", "polite")]),
        ("2", "alert appearing", [("Playback failed", "assertive")]),
        ("3", "region in a sub-frame", [("Frame says hello", "polite")]),
        ("4", "custom element's shadow root", [("Card updated", "polite")]),
        ("5", "shadow root of a plain element", [("Plain shadow updated", "polite")]),
        # Hidden (display:none, visibility:hidden, aria-hidden, the hidden attribute), off,
        # a timer, and busy: none of them; the status changed after them is heard alone.
        ("6", "hidden, off and busy regions", [("Hidden regions changed", "polite")]),
        ("7", "busy region done", [("Loaded", "polite")]),
    ]
    for key, what, expected in steps:
        seconds = hear(reader, s.pid, lambda k=key: d.key(k), expected)
        heard[what] = seconds
    print("announced after the key (s): " +
          ", ".join(f"{what} {seconds:.2f}" for what, seconds in heard.items()))

    # The flood: 300 texts in three seconds.
    reader.pump()
    since, start = len(reader.announcements), time.monotonic()
    d.key("8")
    wait_until(lambda: ("Tick 300", "polite") in announced_by(reader, s.pid, since), 30,
               "the flood's last text to be announced")
    flood = [a for a in reader.announcements[since:] if a.pid == s.pid]
    texts = [a.text for a in flood]
    check(all(t.startswith("Tick ") for t in texts), f"the flood brought other texts: {texts}")
    check(texts == sorted(set(texts), key=lambda t: int(t.split()[1])),
          f"the flood's texts came out of order or twice: {texts}")
    # From the key to the last arrival: no shorter than the client's own span of announcing,
    # however late the bus hands the events over.
    span = flood[-1].at - start
    allowed = ANNOUNCEMENT_BURST + int(span / ANNOUNCEMENT_REFILL) + 1
    print(f"flood: {len(flood)} announcements within {span:.2f}s of the key, {allowed} allowed "
          f"by the pace: {texts}")
    check(len(flood) <= allowed, f"{len(flood)} announcements in {span:.2f}s, more than the "
                                 f"pace allows ({allowed})")
    # The end: nothing was left to come.
    hear(reader, s.pid, lambda: d.key("9"), [("Done", "polite")])
    no_double_speech(reader, s.pid)
    s.session.close()
    server.close()


if __name__ == "__main__":
    main({name[5:]: f for name, f in globals().items() if name.startswith("case_")})
