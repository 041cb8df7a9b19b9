#!/usr/bin/python3
"""Writes the real-screen held-out set: windows of real programs on a private Xvfb screen,
grabbed whole, each with the true lines of the text the programs show.

    /usr/bin/python3 training/ocr/real_screens.py OUT_DIR

OUT_DIR gets NAME.png or NAME.jpg (the 1920 x 1080 screen) and NAME.txt (its true lines, one a line, in
no particular order). The scenes: xterm in two fonts, a GTK 3 window of common widgets in a
light and a dark theme, a two-column page of GTK labels (Pango) and one of LibreOffice Writer
(through a PDF, whose own text gives the lines), windows side by side, windows over a
picture-like background, and JPEG and noisy copies of some. The fonts of the pages (URW's
Nimbus and C059) and the programs are ones the training generator never draws.

Needs Xvfb, xterm, ImageMagick's import, python3-gi with GTK 3, LibreOffice and poppler-utils.
The same script runs the GTK windows itself (--gtk KIND ...)."""

import argparse
import html
import os
import random
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

WIDTH, HEIGHT = 1920, 1080
SEED = 51_2026

SENTENCES = (
    "The backup of the project folder finished at 14:32 with 1,204 files copied. "
    "Remote storage keeps seven daily copies and four weekly ones. "
    "When a copy fails, the log names the file and the reason, and the next run retries it. "
    "Quotas are checked before each run: at 92 % the oldest weekly copy is removed first. "
    "Encryption uses the key stored in the keyring; without it nothing is uploaded. "
    "Restore a single file from the list of copies, or a whole folder by its date. "
    "Transfers pause on metered networks and resume when a free one is found. "
    "Each report lists the size sent, the time taken and the average rate in MB/s. "
    "Settings changed on one computer reach the others at their next start. "
    "Old devices that have not been seen for 90 days are listed for removal. "
    "Invoices are sent on the first of the month to the address on the account. "
    "A second factor is asked for at sign-in from a new device or location. "
)

NOTES = (
    "Printers on the second floor accept jobs from the office network only. "
    "Scanned pages are kept for 30 days in the shared folder, then deleted. "
    "Visitors get a guest account that expires at midnight. "
    "Meeting rooms are booked through the calendar; a booking without a host is released after 15 minutes. "
    "The help desk answers between 8:00 and 17:30 on weekdays, phone extension 4410. "
    "Laptops are replaced every four years, monitors every six. "
    "Lost badges are blocked at once and a new one costs 12 euros. "
    "Software requests need the approval of the team lead and take about three days. "
    "Personal files do not belong on the shared drives, which are copied every night. "
    "Please lock the screen when leaving the desk, even for a short time. "
    "Power saving turns the displays off after ten minutes without input. "
    "Questions about this guide go to the office manager. "
)

TERMINAL_LINES = [
    "$ ls -l /var/log/app",
    "total 2048",
    "-rw-r----- 1 syslog adm  48213 Dec 16 08:12 access.log",
    "-rw-r----- 1 syslog adm 102934 Dec 15 23:59 access.log.1",
    "-rw-r----- 1 syslog adm   8841 Dec 16 08:10 error.log",
    "$ grep -c ERROR error.log",
    "17",
    "$ df -h /home",
    "Filesystem      Size  Used Avail Use% Mounted on",
    "/dev/nvme0n1p3  468G  301G  144G  68% /home",
    "$ git log --oneline -3",
    "a41c9e2 Fix the retry delay after a timeout",
    "7be0d13 Add the weekly report to the mail queue",
    "3f92aa0 Update translations for Spanish and Dutch",
    "$ python3 -c 'print(sum(range(101)))'",
    "5050",
    "$ uptime",
    " 08:14:02 up 3 days,  2:41,  2 users,  load average: 0.42, 0.51, 0.47",
    "$ echo $SHELL",
    "/bin/bash",
]

GTK_FORM = {
    "title": "Account settings",
    "fields": [("Full name:", "Maria Jensen"), ("Email:", "maria.jensen@example.org"),
               ("Phone:", "+45 31 22 40 18"), ("Department:", "Accounting")],
    "checks": ["Send weekly summary", "Show notifications", "Use dark panels"],
    "buttons": ["Cancel", "Apply", "Save"],
    "rows": [("Invoice 2041", "Paid", "1,250.00"), ("Invoice 2042", "Open", "980.50"),
             ("Invoice 2043", "Overdue", "3,100.00"), ("Invoice 2044", "Paid", "45.90")],
    "headers": ("Document", "Status", "Amount"),
}


def wait_for(predicate, timeout=20.0):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(0.2)
    return False


def free_display():
    n = 140
    while os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
        n += 1
    return n


class Screen:
    """A private Xvfb screen; the programs started on it end with it."""

    def __init__(self):
        self.display = f":{free_display()}"
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0",
                                      f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"))
        self.env = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1")
        self.programs = []

    def start(self, args, **env):
        p = subprocess.Popen(args, env=dict(self.env, **env), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.programs.append(p)
        return p

    def clear(self):
        for p in self.programs:
            p.terminate()
        for p in self.programs:
            p.wait()
        self.programs = []

    def grab(self, path):
        time.sleep(1.5)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)

    def save(self, out, name, truth):
        """Grabs the screen as OUT/NAME.png with its true lines in NAME.txt, then ends the
        programs on it; returns the picture's path."""
        png = os.path.join(out, name + ".png")
        self.grab(png)
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write("\n".join(truth) + "\n")
        self.clear()
        return png

    def close(self):
        self.clear()
        self.xvfb.terminate()
        self.xvfb.wait()


def wrap(text, width):
    lines, line = [], ""
    for word in text.split():
        if line and len(line) + 1 + len(word) > width:
            lines.append(line)
            line = word
        else:
            line = f"{line} {word}" if line else word
    if line:
        lines.append(line)
    return lines


# --- the GTK windows, run in a process of their own -------------------------------------

class GtkWindow:
    """An undecorated GTK 3 window at (x, y) that, once shown, writes its true lines to a file
    and then runs until it is closed."""

    def __init__(self, x, y):
        import gi
        gi.require_version("Gtk", "3.0")
        gi.require_version("Gdk", "3.0")
        gi.require_version("GdkPixbuf", "2.0")
        from gi.repository import Gdk, GdkPixbuf, GLib, Gtk
        self.Gdk, self.GdkPixbuf, self.GLib, self.Gtk = Gdk, GdkPixbuf, GLib, Gtk
        # "Sans" is whatever font a machine has most; the screens stay the same on any.
        Gtk.Settings.get_default().set_property("gtk-font-name", "DejaVu Sans 10")
        self.win = Gtk.Window()
        self.win.set_decorated(False)
        self.win.move(x, y)
        self.labels = []

    def style(self, sheet):
        css = self.Gtk.CssProvider()
        css.load_from_data(sheet.encode())
        self.Gtk.StyleContext.add_provider_for_screen(self.Gdk.Screen.get_default(), css, 800)

    def label(self, text, **kw):
        w = self.Gtk.Label(label=text, xalign=0, **kw)
        self.labels.append(w)
        return w

    def form(self, f, title_markup="<b><big>{}</big></b>", spacing=10, entry_chars=28):
        """A form of `f` (title, fields, checks, a list, buttons); returns its true lines."""
        Gtk = self.Gtk
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=spacing, margin=18)
        title = self.label("")
        title.set_markup(title_markup.format(html.escape(f["title"])))
        box.pack_start(title, False, False, 0)
        grid = Gtk.Grid(column_spacing=12, row_spacing=8)
        for i, (name, value) in enumerate(f["fields"]):
            grid.attach(self.label(name), 0, i, 1, 1)
            entry = Gtk.Entry(text=value, width_chars=entry_chars)
            grid.attach(entry, 1, i, 1, 1)
        box.pack_start(grid, False, False, 0)
        for text in f["checks"]:
            box.pack_start(Gtk.CheckButton(label=text, active=len(text) % 2 == 0), False, False, 0)
        store = Gtk.ListStore(str, str, str)
        for row in f["rows"]:
            store.append(list(row))
        view = Gtk.TreeView(model=store)
        for i, head in enumerate(f["headers"]):
            view.append_column(Gtk.TreeViewColumn(head, Gtk.CellRendererText(), text=i))
        box.pack_start(view, False, False, 0)
        buttons = Gtk.Box(spacing=8)
        for text in f["buttons"]:
            buttons.pack_end(Gtk.Button(label=text), False, False, 0)
        box.pack_start(buttons, False, False, 0)
        self.win.add(box)
        truth = [f["title"]] + [n for n, _ in f["fields"]] + [v for _, v in f["fields"]]
        truth += f["checks"] + list(f["headers"]) + [c for r in f["rows"] for c in r]
        return truth + f["buttons"]

    def label_lines(self):
        """The lines of every label as Pango broke them."""
        lines = []
        for lab in self.labels:
            layout = lab.get_layout()
            text = layout.get_text().encode()
            for i in range(layout.get_line_count()):
                ln = layout.get_line_readonly(i)
                lines.append(text[ln.start_index:ln.start_index + ln.length].decode().strip())
        return lines

    def run(self, truth_path, lines):
        """Shows the window and writes `lines()`, called once it is laid out, to truth_path."""
        def write_truth():
            with open(truth_path, "w") as f:
                f.write("\n".join(l for l in lines() if l) + "\n")
            return False

        self.win.connect("destroy", self.Gtk.main_quit)
        self.win.show_all()
        self.GLib.timeout_add(800, write_truth)
        self.Gtk.main()


def run_gtk(kind, x, y, truth_path, extra):
    w = GtkWindow(x, y)
    Gtk = w.Gtk
    if kind == "form":
        truth = w.form(GTK_FORM)
        lines = lambda: truth
    elif kind == "page":
        font, size, width = extra[0], int(extra[1]), int(extra[2])
        grid = Gtk.Grid(column_spacing=48, row_spacing=14, margin=32)
        w.style(f"label {{ font-family: '{font}'; font-size: {size}px; }}")
        heading = w.label("")
        heading.set_markup("<b>Storage and backups</b>")
        grid.attach(heading, 0, 0, 2, 1)
        words = SENTENCES.split(". ")
        half = len(words) // 2
        for col, part in enumerate((words[:half], words[half:])):
            for row in range(2):
                chunk = part[row * len(part) // 2:(row + 1) * len(part) // 2]
                text = ". ".join(s.rstrip(".") for s in chunk) + "."
                lab = w.label(text, wrap=True, max_width_chars=1, width_request=width)
                grid.attach(lab, col, 1 + row, 1, 1)
        w.win.add(grid)
        lines = w.label_lines
    elif kind == "picture":
        pix = w.GdkPixbuf.Pixbuf.new_from_file(extra[0])
        w.win.add(Gtk.Image.new_from_pixbuf(pix))
        lines = list
    else:
        raise SystemExit(f"unknown window {kind}")
    w.run(truth_path, lines)


# --- the scenes ---------------------------------------------------------------------------

def gtk_window(screen, tmp, kind, x, y, theme="Adwaita", extra=(), script=__file__):
    """Runs a GTK window of `kind` from `script` (its --gtk mode); returns its true lines."""
    truth = os.path.join(tmp, f"truth-{len(screen.programs)}.txt")
    if os.path.exists(truth):
        os.remove(truth)
    screen.start([sys.executable, os.path.abspath(script), "--gtk", kind, str(x), str(y),
                  truth, *extra], GTK_THEME=theme)
    wait_for(lambda: os.path.exists(truth) and os.path.getsize(truth) > 0)
    with open(truth) as f:
        return [l for l in f.read().split("\n") if l]


def wait_shown(screen, p):
    """Waits until a window of process p is visible."""
    wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid)],
                                    env=screen.env, stdout=subprocess.DEVNULL).returncode == 0)


def xterm(screen, tmp, lines, font, size, geometry, reverse=False, colours=None):
    """xterm showing `lines` in `font` at `size` points; reverse gives it a dark scheme,
    colours (ground, text) one of its own."""
    path = os.path.join(tmp, f"term-{len(screen.programs)}.txt")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    args = ["xterm", "-hold", "-fa", font, "-fs", str(size), "-geometry", geometry]
    if reverse:
        colours = ("#1e1e1e", "#d0d0d0")
    if colours:
        args += ["-bg", colours[0], "-fg", colours[1]]
    p = screen.start(args + ["-e", "cat", path])
    wait_shown(screen, p)
    return [l.strip() for l in lines if l.strip()]


def picture(path, r):
    """A photo-like picture: smooth colour fields, edges and grain, no text."""
    import numpy as np
    h, w = HEIGHT, WIDTH
    img = np.zeros((h, w, 3), np.float32)
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float32)
    for _ in range(14):
        cx, cy, s = r.uniform(0, w), r.uniform(0, h), r.uniform(80, 600)
        colour = np.array([r.uniform(0, 255) for _ in range(3)], np.float32)
        weight = np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * s * s))[..., None]
        img = img * (1 - weight) + colour * weight
    for _ in range(40):
        # Branches and leaves: thin dark and light strokes.
        x0, y0 = r.uniform(0, w), r.uniform(0, h)
        ang, ln = r.uniform(0, 6.283), r.uniform(30, 300)
        shade = r.choice((20.0, 235.0))
        for t in np.linspace(0, 1, int(ln)):
            px = int(x0 + t * ln * np.cos(ang))
            py = int(y0 + t * ln * np.sin(ang))
            if 0 <= px < w - 3 and 0 <= py < h - 3:
                img[py:py + 3, px:px + 3] = shade
    grain = np.random.default_rng(r.randrange(1 << 30)).normal(0, 2, img.shape)
    img = np.clip(img + grain, 0, 255).astype(np.uint8)
    write_png(path, img)


def write_png(path, rgb):
    import gi
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
    h, w, _ = rgb.shape
    pix = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(rgb.tobytes()),
                                          GdkPixbuf.Colorspace.RGB, False, 8, w, h, w * 3)
    pix.savev(path, "png", [], [])


def degrade(src, dst, r, quality, noise=0.0):
    """A JPEG copy at `quality`, with Gaussian noise of `noise` levels added first."""
    import gi
    import numpy as np
    gi.require_version("GdkPixbuf", "2.0")
    from gi.repository import GdkPixbuf, GLib
    pix = GdkPixbuf.Pixbuf.new_from_file(src)
    w, h, stride, ch = pix.get_width(), pix.get_height(), pix.get_rowstride(), pix.get_n_channels()
    data = np.frombuffer(pix.get_pixels(), np.uint8)
    img = np.stack([data[y * stride:y * stride + w * ch].reshape(w, ch)[:, :3] for y in range(h)])
    if noise:
        g = np.random.default_rng(r.randrange(1 << 30)).normal(0, noise, img.shape)
        img = np.clip(img.astype(np.float32) + g, 0, 255).astype(np.uint8)
    img = np.ascontiguousarray(img)
    out = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(img.tobytes()),
                                          GdkPixbuf.Colorspace.RGB, False, 8, w, h, w * 3)
    out.savev(dst, "jpeg", ["quality"], [str(quality)])


def degraded_copy(out, src, name, r, quality, noise=0.0):
    """OUT/NAME.jpg, a degraded copy of OUT/SRC.png, with SRC's true lines."""
    degrade(os.path.join(out, src + ".png"), os.path.join(out, name + ".jpg"), r, quality, noise)
    with open(os.path.join(out, src + ".txt")) as a, \
            open(os.path.join(out, name + ".txt"), "w") as b:
        b.write(a.read())


def writer_page(tmp, screen, font, size):
    """A two-column LibreOffice Writer page, as PDF and PNG; its lines from the PDF's text."""
    paragraphs = [s.strip().rstrip(".") + "." for s in (SENTENCES + NOTES).split(". ")
                  if s.strip()]
    body = "".join(f'<text:p text:style-name="P1">{html.escape(p)}</text:p>' for p in paragraphs)
    doc = os.path.join(tmp, "page.fodt")
    with open(doc, "w") as f:
        f.write(f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="S1" style:family="section"><style:section-properties>
  <style:columns fo:column-count="2" fo:column-gap="0.8cm"/></style:section-properties>
 </style:style>
 <style:style style:name="P1" style:family="paragraph">
  <style:paragraph-properties fo:margin-bottom="0.2cm"/>
  <style:text-properties fo:font-family="'{font}'" fo:font-size="{size}pt"/></style:style>
 <style:style style:name="H1" style:family="paragraph">
  <style:paragraph-properties fo:margin-bottom="0.4cm"/>
  <style:text-properties fo:font-family="'{font}'" fo:font-size="{size + 5}pt"
   fo:font-weight="bold"/></style:style>
</office:automatic-styles>
<office:body><office:text>
<text:p text:style-name="H1">Storage and backups</text:p>
<text:section text:style-name="S1" text:name="Columns">{body}</text:section>
</office:text></office:body></office:document>
""")
    profile = os.path.join(tmp, "lo-profile")
    subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                    "--convert-to", "pdf:writer_pdf_Export", "--outdir", tmp, doc],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=screen.env, timeout=180)
    pdf = os.path.join(tmp, "page.pdf")
    dpi = 110
    subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-png", "-singlefile",
                    pdf, os.path.join(tmp, "page")], check=True)
    xhtml = os.path.join(tmp, "page-bbox.html")
    subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox-layout", pdf, xhtml], check=True)
    ns = {"x": "http://www.w3.org/1999/xhtml"}
    lines = []
    for line in ET.parse(xhtml).getroot().iter(f"{{{ns['x']}}}line"):
        # Only what stays on the screen.
        if float(line.get("yMax")) * dpi / 72 < HEIGHT - 4:
            lines.append(" ".join(w.text for w in line.findall("x:word", ns)))
    return os.path.join(tmp, "page.png"), lines


def scenes(out, tmp, r):
    screen = Screen()
    made = []

    def save(name, truth):
        made.append(name)
        return screen.save(out, name, truth)

    try:
        long_lines = wrap(SENTENCES, 96)
        t = xterm(screen, tmp, TERMINAL_LINES + long_lines[:14], "DejaVu Sans Mono", 11,
                  "110x40+0+0")
        save("terminal-dejavu", t)
        t = xterm(screen, tmp, TERMINAL_LINES + long_lines[:10], "Nimbus Mono PS", 13,
                  "100x34+60+40", reverse=True)
        save("terminal-nimbus-dark", t)

        for theme, name in (("Adwaita", "gtk-light"), ("Adwaita:dark", "gtk-dark")):
            t = gtk_window(screen, tmp, "form", 40, 30, theme)
            save(name, t)

        t = gtk_window(screen, tmp, "page", 0, 0, "Adwaita", ["Nimbus Roman", "17", "760"])
        save("page-pango-nimbus", t)
        t = gtk_window(screen, tmp, "page", 0, 0, "Adwaita", ["C059", "14", "640"])
        save("page-pango-c059", t)

        png, t = writer_page(tmp, screen, "Nimbus Sans", 11)
        pic = os.path.join(tmp, "writer.png")
        os.replace(png, pic)
        gtk_window(screen, tmp, "picture", 480, 0, "Adwaita", [pic])
        save("page-writer-nimbus", t)

        t = xterm(screen, tmp, TERMINAL_LINES, "DejaVu Sans Mono", 10, "80x24+980+60")
        t += gtk_window(screen, tmp, "form", 30, 40, "Adwaita")
        save("side-by-side", t)

        background = os.path.join(tmp, "picture.png")
        picture(background, r)
        gtk_window(screen, tmp, "picture", 0, 0, "Adwaita", [background])
        t = gtk_window(screen, tmp, "form", 200, 120, "Adwaita:dark")
        t += xterm(screen, tmp, TERMINAL_LINES[:12], "DejaVu Sans Mono", 11, "72x14+1100+600")
        save("photo-behind", t)
        for src, name, quality, noise in (("photo-behind", "photo-behind-jpeg", 55, 0),
                                          ("photo-behind", "photo-behind-noise", 85, 12),
                                          ("gtk-light", "gtk-light-jpeg", 60, 0),
                                          ("page-pango-nimbus", "page-pango-noise", 85, 10),
                                          ("page-pango-nimbus", "page-pango-grain", 92, 3)):
            degraded_copy(out, src, name, r, quality, noise)
            made.append(name)
    finally:
        screen.close()
    return made


def main(make=None, gtk=None, seed=SEED, doc=__doc__):
    """Runs a GTK window (--gtk KIND X Y TRUTH ...) or writes the screens of `make`."""
    if len(sys.argv) > 1 and sys.argv[1] == "--gtk":
        kind, x, y, truth = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        return (gtk or run_gtk)(kind, x, y, truth, sys.argv[6:])
    ap = argparse.ArgumentParser(description=doc.split("\n")[0])
    ap.add_argument("out")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for name in (make or scenes)(a.out, tmp, random.Random(seed)):
            print(name)


if __name__ == "__main__":
    main()
