#!/usr/bin/python3
"""Writes the hard-screen held-out set: windows of real programs on a private Xvfb screen with
small, faint and coloured text, and JPEG copies of low quality, each with its true lines.

    /usr/bin/python3 training/ocr/hard_screens.py OUT_DIR

OUT_DIR gets KIND-NAME.png or KIND-NAME.jpg (the 1920 x 1080 screen) and KIND-NAME.txt (its
true lines, in no particular order). KIND is what makes the screen hard: small (9 to 11 px),
faint (text that differs little from its ground), colour (saturated grounds) or jpeg (quality
30 to 60). The colours, themes and sizes are others than those of real_screens.py, and the
texts are its own: xterm in Nimbus Mono PS and DejaVu Sans Mono at small sizes in themed
colours, GTK 3 windows styled through CSS (tinted, dark and high-contrast themes, URW fonts)
and xmessage in the 6x13 bitmap font that the X server has built in.

Needs what real_screens.py needs, and xmessage (x11-utils)."""

import real_screens
from real_screens import GtkWindow, Screen, degraded_copy, wait_shown, wrap, xterm

SEED = 70_2026

PARAGRAPHS = (
    "Your parcel left the sorting centre in Aarhus on Tuesday and should arrive within two "
    "working days. If nobody is home, the driver leaves a card with a pickup code. "
    "Returns are free for 30 days; print the label from your order page and drop the box at "
    "any partner shop. Refunds reach your card five to seven days after we receive the item. "
    "Orders above 49.00 EUR ship without a fee, smaller ones cost 4.95 EUR. "
    "Gift cards never expire and can be combined with seasonal discounts. "
    "Questions about a delivery? Write to support with the order number, for example "
    "NX-58213-B, and we answer within one day. "
    "Our warehouse closes from 24 to 26 December; orders placed then ship on the 27th. "
)

SERVER_LOG = [
    "[ 0.000000] Linux version 6.1.0-18-amd64",
    "Starting nightly job sync-mirrors (pid 31877)",
    "fetched 2,418 packages in 3m12s, 1.7 GB",
    "WARN disk /srv/mirror at 87% (412G of 474G)",
    "rotating logs: kept 14, removed 3",
    "$ systemctl status nginx",
    "Active: active (running) since Mon 09:41:07 CET",
    "Main PID: 1022 (nginx)",
    "Tasks: 9 (limit: 38234)",
    "Memory: 18.4M",
    "$ ping -c 2 gateway.lan",
    "64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=0.41 ms",
    "64 bytes from 10.0.0.1: icmp_seq=2 ttl=64 time=0.38 ms",
    "$ tail -n 3 /etc/hosts",
    "127.0.1.1 buildhost.example.net buildhost",
    "::1 localhost ip6-localhost ip6-loopback",
    "ff02::2 ip6-allrouters",
    "$ date -u",
    "Thu Jan 22 06:05:44 UTC 2026",
    "$ wc -l report.csv",
    "9312 report.csv",
]

PANEL = {
    "title": "Delivery preferences",
    "fields": [("Recipient:", "Jonas Becker"), ("Street:", "Kastanienallee 17"),
               ("Postcode:", "10435 Berlin"), ("Mobile:", "+49 151 2398 4471")],
    "checks": ["Leave at the door", "Text me before delivery", "Weekend delivery"],
    "headers": ("Order", "Date", "Total"),
    "rows": [("NX-58213", "02.01.2026", "72.40"), ("NX-58377", "09.01.2026", "19.95"),
             ("NX-59012", "15.01.2026", "134.00")],
    "buttons": ["Back", "Reset", "Confirm"],
}

ALERTS = [
    "Battery low: 7 % remaining",
    "Connect the charger within 10 minutes",
    "or the session is saved and suspended.",
]


# --- the GTK windows, run in a process of their own -------------------------------------

def run_gtk(kind, x, y, truth_path, extra):
    w = GtkWindow(x, y)
    w.style(extra[0])
    Gtk = w.Gtk
    if kind == "panel":
        truth = w.form(PANEL, title_markup="<b>{}</b>", spacing=8, entry_chars=24)
        lines = lambda: truth
    elif kind == "page":
        grid = Gtk.Grid(column_spacing=40, row_spacing=12, margin=28)
        heading = w.label("")
        heading.set_markup("<b>Shipping and returns</b>")
        grid.attach(heading, 0, 0, 3, 1)
        sentences = [s for s in PARAGRAPHS.split(". ") if s.strip()]
        third = (len(sentences) + 2) // 3
        for col in range(3):
            chunk = sentences[col * third:(col + 1) * third]
            text = ". ".join(s.strip().rstrip(".") for s in chunk) + "."
            grid.attach(w.label(text, wrap=True, max_width_chars=1, width_request=520),
                        col, 1, 1, 1)
        w.win.add(grid)
        lines = w.label_lines
    else:
        raise SystemExit(f"unknown window {kind}")
    w.run(truth_path, lines)


def css(font, px, ground, text, field=None, header=None):
    """A style sheet for every widget of a window: font, text colour and grounds."""
    field = field or ground
    header = header or ground
    return (f"* {{ font-family: '{font}'; font-size: {px}px; }}\n"
            f"window, box, grid {{ background-color: {ground}; }}\n"
            f"label, checkbutton, button label {{ color: {text}; }}\n"
            f"entry {{ background: {field}; color: {text}; }}\n"
            f"treeview.view {{ background-color: {field}; color: {text}; }}\n"
            f"treeview.view header button {{ background: {header}; color: {text}; }}\n"
            f"button {{ background: {header}; }}\n")


# --- the scenes ---------------------------------------------------------------------------

def xmessage(screen, lines, geometry, bg, fg, font):
    p = screen.start(["xmessage", "-geometry", geometry, "-bg", bg, "-fg", fg, "-fn", font,
                      "-buttons", "Dismiss,Snooze", "\n".join(lines)])
    wait_shown(screen, p)
    return lines + ["Dismiss", "Snooze"]


def scenes(out, tmp, r):
    prose = wrap(PARAGRAPHS, 88)
    # name, lines, font, points, geometry, ground, text
    terminals = [
        ("small-term-nimbus", SERVER_LOG + prose[:8], "Nimbus Mono PS", 8, "100x32+20+20",
         "#ffffff", "#202020"),
        ("faint-term-slate", SERVER_LOG, "DejaVu Sans Mono", 9, "90x26+40+60", "#2b303b",
         "#7a8494"),
        ("faint-term-paper", SERVER_LOG + prose[:6], "Nimbus Mono PS", 10, "96x30+10+10",
         "#fdf6e3", "#93a1a1"),
        ("colour-term-blue", SERVER_LOG, "Nimbus Mono PS", 10, "84x24+100+80", "#003a70",
         "#b8d4f0"),
    ]
    # name, kind, x, y, theme, style sheet
    windows = [
        ("small-gtk-panel", "panel", 60, 40, "Adwaita",
         css("Nimbus Sans", 10, "#f6f5f4", "#2e3436", "#ffffff", "#e8e8e7")),
        ("small-page-urw", "page", 0, 0, "Adwaita", css("URW Gothic", 10, "#ffffff", "#333333")),
        ("faint-gtk-grey", "panel", 80, 60, "Adwaita",
         css("Nimbus Sans", 12, "#e4e4e4", "#8c8c8c", "#efefef", "#d6d6d6")),
        ("faint-page-dark", "page", 0, 0, "Adwaita:dark", css("P052", 12, "#262626", "#6e6e6e")),
        ("colour-gtk-olive", "panel", 40, 30, "Adwaita",
         css("URW Gothic", 12, "#6b8e23", "#f5f5dc", "#8fae4a", "#55731b")),
        ("colour-gtk-contrast", "panel", 500, 100, "HighContrastInverse",
         css("Nimbus Sans", 11, "#7a1f5c", "#ffd8ef", "#962a72", "#5e1546")),
        ("colour-page-amber", "page", 0, 0, "Adwaita", css("C059", 11, "#ffb300", "#3e2723")),
    ]
    screen = Screen()
    made = []
    try:
        for name, lines, font, points, geometry, ground, text in terminals:
            screen.save(out, name, xterm(screen, tmp, lines, font, points, geometry,
                                         colours=(ground, text)))
            made.append(name)
        for name, kind, x, y, theme, sheet in windows:
            screen.save(out, name, real_screens.gtk_window(screen, tmp, kind, x, y, theme,
                                                           [sheet], __file__))
            made.append(name)
        screen.save(out, "small-xmessage", xmessage(screen, ALERTS + prose[:5], "+300+200",
                                                    "#d9d9d9", "#000000", "6x13"))
        made.append("small-xmessage")
    finally:
        screen.close()
    # JPEG copies of low quality.
    for src, quality in (("small-gtk-panel", 45), ("faint-term-paper", 55),
                         ("colour-gtk-olive", 35), ("small-page-urw", 50),
                         ("faint-gtk-grey", 40), ("colour-term-blue", 30)):
        name = "jpeg-" + src.split("-", 1)[1] + f"-q{quality}"
        degraded_copy(out, src, name, r, quality)
        made.append(name)
    return made


if __name__ == "__main__":
    real_screens.main(scenes, run_gtk, SEED, __doc__)
