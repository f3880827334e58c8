#!/usr/bin/python3
# A GTK application with two text fields, typed into through its input
# method module by the desktop typing test. On every change it writes the
# state to the file named by its first argument, replaced whole: a line with
# the focused field ("first" or "second"), then for each field its text and
# its preedit. Once mapped, it writes each field's centre in screen
# coordinates ("x y", a line each) to the file named by its second argument.
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

state_file, geometry_file = sys.argv[1], sys.argv[2]

window = Gtk.Window(title="mivela-typing")
window.set_default_size(480, 240)
window.move(0, 0)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=60)
box.set_border_width(20)
fields = {"first": Gtk.Entry(), "second": Gtk.Entry()}
preedits = {"first": "", "second": ""}
for field in fields.values():
    box.pack_start(field, False, False, 0)
window.add(box)


def write_atomically(path, text):
    with open(path + ".new", "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(path + ".new", path)


def write_state(*_):
    focused = next((name for name, field in fields.items() if field.has_focus()), "")
    lines = [focused]
    for name, field in fields.items():
        lines += [field.get_text(), preedits[name]]
    write_atomically(state_file, "\n".join(lines) + "\n")


def remember_preedit(name):
    def changed(_field, preedit):
        preedits[name] = preedit
        write_state()

    return changed


for name, field in fields.items():
    field.connect("changed", write_state)
    field.connect("preedit-changed", remember_preedit(name))
    field.connect("notify::has-focus", write_state)


def write_geometry():
    lines = []
    for field in fields.values():
        allocation = field.get_allocation()
        origin = field.get_window().get_origin()
        x = origin.x + allocation.x + allocation.width // 2
        y = origin.y + allocation.y + allocation.height // 2
        lines.append(f"{x} {y}\n")
    write_atomically(geometry_file, "".join(lines))
    return False


def mapped(*_):
    # The allocation is final once the first frame is drawn.
    GLib.timeout_add(200, write_geometry)


window.connect("map-event", mapped)
window.connect("destroy", Gtk.main_quit)
window.show_all()
fields["first"].grab_focus()
write_state()
Gtk.main()
