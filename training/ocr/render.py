"""Synthetic screen text with Pango and Cairo: interface fonts at screen sizes, hinting and
anti-aliasing variants, light and dark themes, coloured panels, icons and rules beside the
text.

Two kinds of samples:
- detection: a small made-up screen and its label mask, the core band of every word;
- recognition: the grey line crop exactly as the engine cuts it from a detected line, and
  its text.

The core band of a word runs horizontally over its ink and vertically from 0.62 em above to
0.08 em below the baseline; the engine grows a detected band by a quarter of its height above
and below, which makes the crop 1.05 em high around the line.

Screens are also drawn as real ones look: windows with entries and check boxes over a
photo-like picture, and copies with grain and JPEG loss, smoothed as the engine smooths a
grainy screenshot before it detects words (`engine_smoothing`). Some recognition crops hold
no text at all (a picture, a border, an icon) and read as nothing. Hard screens have small,
faint text on coloured grounds and heavy JPEG loss."""

import math
import random

import cairo
import cv2
import gi
import numpy as np

gi.require_version("Pango", "1.0")
gi.require_version("PangoCairo", "1.0")
gi.require_foreign("cairo")
from gi.repository import Pango, PangoCairo  # noqa: E402

from texts import ALPHABET  # noqa: E402

CORE_TOP = 0.62
CORE_BOTTOM = 0.08
GROWTH = 1.5
CROP_HEIGHT = 32
STRIDE = 4

# (family, monospace, weight of the draw)
FAMILIES = [
    ("DejaVu Sans", False, 3), ("DejaVu Sans Mono", True, 2), ("DejaVu Serif", False, 1),
    ("Liberation Sans", False, 2), ("Liberation Serif", False, 1), ("Liberation Mono", True, 1),
    ("Noto Sans", False, 2), ("Noto Serif", False, 1), ("Noto Mono", True, 1),
    ("Cantarell", False, 3), ("Roboto", False, 2), ("Open Sans", False, 2), ("Inter", False, 3),
    ("Hack", True, 1), ("Fira Code", True, 1),
]

TRAIN_SIZES = [8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 26, 28]
HELDOUT_SIZES = [9.5, 11, 13.5, 15, 19, 23, 27]


def installed_families():
    names = {f.get_name() for f in PangoCairo.FontMap.get_default().list_families()}
    found = [f for f in FAMILIES if f[0] in names]
    missing = [f[0] for f in FAMILIES if f[0] not in names]
    if missing:
        raise SystemExit("fonts missing: " + ", ".join(missing) + " (see packages.txt)")
    return found


class Style:
    """One font in one rendering setting."""

    def __init__(self, r, families, px):
        fam = r.choices(families, [f[2] for f in families])[0]
        self.family, self.mono = fam[0], fam[1]
        self.px = px
        k = r.random()
        self.weight = (Pango.Weight.BOLD if k < 0.15 else Pango.Weight.SEMIBOLD if k < 0.2
                       else Pango.Weight.LIGHT if k < 0.23 else Pango.Weight.NORMAL)
        self.style = Pango.Style.ITALIC if r.random() < 0.05 else Pango.Style.NORMAL
        fo = cairo.FontOptions()
        aa = r.choices([cairo.ANTIALIAS_GRAY, cairo.ANTIALIAS_SUBPIXEL, cairo.ANTIALIAS_NONE],
                       [0.55, 0.35, 0.1])[0]
        fo.set_antialias(aa)
        if aa == cairo.ANTIALIAS_SUBPIXEL:
            fo.set_subpixel_order(r.choice([cairo.SUBPIXEL_ORDER_RGB, cairo.SUBPIXEL_ORDER_BGR]))
        fo.set_hint_style(r.choice([cairo.HINT_STYLE_NONE, cairo.HINT_STYLE_SLIGHT,
                                    cairo.HINT_STYLE_MEDIUM, cairo.HINT_STYLE_FULL]))
        fo.set_hint_metrics(r.choice([cairo.HINT_METRICS_ON, cairo.HINT_METRICS_OFF]))
        self.options = fo

    def layout(self, ctx, text):
        layout = PangoCairo.create_layout(ctx)
        PangoCairo.context_set_font_options(layout.get_context(), self.options)
        desc = Pango.FontDescription()
        desc.set_family(self.family)
        desc.set_weight(self.weight)
        desc.set_style(self.style)
        desc.set_absolute_size(self.px * Pango.SCALE)
        layout.set_font_description(desc)
        layout.set_text(text, -1)
        layout.context_changed()
        return layout


def extents(layout):
    """Ink left, ink right, logical width and baseline, in pixels from the layout's origin."""
    ink, logical = layout.get_extents()
    s = Pango.SCALE
    return ink.x / s, (ink.x + ink.width) / s, logical.width / s, layout.get_baseline() / s


def luma(c):
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def theme(r):
    """Background and text colours (0-1 floats) with enough contrast to read."""
    dark = r.random() < 0.4
    if dark:
        base = r.uniform(0.05, 0.3)
        bg = [min(1, max(0, base + r.uniform(-0.06, 0.06))) for _ in range(3)]
    else:
        base = r.uniform(0.82, 1.0)
        bg = [min(1, max(0, base + r.uniform(-0.08, 0.03))) for _ in range(3)]
    if r.random() < 0.2:
        bg = [r.random() for _ in range(3)]
    return bg


def text_colour(r, bg):
    lb = luma(bg)
    for _ in range(20):
        if r.random() < 0.7:
            g = r.uniform(0, 0.25) if lb > 0.5 else r.uniform(0.8, 1)
            c = [min(1, max(0, g + r.uniform(-0.05, 0.05))) for _ in range(3)]
        else:
            c = [r.random() for _ in range(3)]
        if abs(luma(c) - lb) > 0.35:
            return c
    return [0, 0, 0] if lb > 0.5 else [1, 1, 1]


# Hard screens: small text, little contrast, coloured grounds and heavy JPEG loss, as in
# screenshots of themed windows passed around by mail or chat.
HARD_SHARE = 0.3
HARD_MAX_PX = 11


def coloured_ground(r):
    """A saturated panel colour of any hue (0-1 floats)."""
    hue, sat, val = r.random(), r.uniform(0.3, 0.9), r.uniform(0.3, 0.95)
    i, f = int(hue * 6) % 6, hue * 6 - int(hue * 6)
    p, q, t = val * (1 - sat), val * (1 - sat * f), val * (1 - sat * (1 - f))
    return [(val, t, p), (q, val, p), (p, val, t), (p, q, val), (t, p, val), (val, p, q)][i]


def faint_colour(r, bg):
    """A text colour that differs from the ground by little: 0.12 to 0.35 in luma."""
    lb = luma(bg)
    for _ in range(40):
        step = r.uniform(0.12, 0.35) * (1 if lb < 0.5 else -1) * (-1 if r.random() < 0.15 else 1)
        if r.random() < 0.5:
            c = [min(1, max(0, ch + step)) for ch in bg]
        else:
            c = [min(1, max(0, lb + step + r.uniform(-0.04, 0.04))) for _ in range(3)]
        if 0.12 <= abs(luma(c) - lb) <= 0.4:
            return c
    return text_colour(r, bg)


def jpeg(rgb, quality):
    ok, data = cv2.imencode(".jpg", cv2.cvtColor(rgb, cv2.COLOR_RGB2BGR),
                            [cv2.IMWRITE_JPEG_QUALITY, quality])
    return cv2.cvtColor(cv2.imdecode(data, cv2.IMREAD_COLOR), cv2.COLOR_BGR2RGB)


def surface_rgb(surface):
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    surface.flush()
    a = np.ndarray((h, stride // 4, 4), np.uint8, surface.get_data())
    return a[:, :w, 2::-1].copy()


def icon(ctx, r, x, y, s, colour):
    """A non-text shape of side s at (x, y)."""
    ctx.save()
    ctx.set_source_rgb(*colour)
    ctx.set_line_width(max(1, s / 8))
    k = r.randrange(8)
    if k == 0:
        ctx.arc(x + s / 2, y + s / 2, s / 2, 0, 2 * math.pi)
        ctx.fill()
    elif k == 1:
        ctx.arc(x + s / 2, y + s / 2, s / 2.4, 0, 2 * math.pi)
        ctx.stroke()
    elif k == 2:
        ctx.rectangle(x, y, s, s)
        ctx.fill() if r.random() < 0.5 else ctx.stroke()
    elif k == 3:
        ctx.move_to(x + s * 0.1, y + s * 0.55)
        ctx.line_to(x + s * 0.4, y + s * 0.85)
        ctx.line_to(x + s * 0.9, y + s * 0.2)
        ctx.stroke()
    elif k == 4:
        for i in range(3):
            ctx.rectangle(x, y + s * (0.15 + 0.3 * i), s, max(1, s / 8))
        ctx.fill()
    elif k == 5:
        ctx.move_to(x, y)
        ctx.line_to(x + s, y + s / 2)
        ctx.line_to(x, y + s)
        ctx.close_path()
        ctx.fill()
    elif k == 6:
        n = r.randint(5, 9)
        for i in range(2 * n):
            a = math.pi * i / n
            rad = s / 2 if i % 2 == 0 else s / 3.2
            ctx.line_to(x + s / 2 + rad * math.cos(a), y + s / 2 + rad * math.sin(a))
        ctx.close_path()
        ctx.fill()
    else:
        for _ in range(r.randint(2, 4)):
            ctx.move_to(x + r.random() * s, y + r.random() * s)
            ctx.curve_to(x + r.random() * s, y + r.random() * s, x + r.random() * s,
                         y + r.random() * s, x + r.random() * s, y + r.random() * s)
        ctx.stroke()
    ctx.restore()


def decorate(ctx, r, w, h, bg):
    """Panels, rules and icons of a made-up screen."""
    ctx.set_source_rgb(*bg)
    ctx.paint()
    for _ in range(r.randint(0, 4)):
        x, y = r.uniform(-0.2, 0.9) * w, r.uniform(-0.2, 0.9) * h
        pw, ph = r.uniform(0.1, 0.8) * w, r.uniform(0.05, 0.6) * h
        panel = theme(r) if r.random() < 0.5 else [min(1, max(0, c + r.uniform(-0.1, 0.1))) for c in bg]
        ctx.set_source_rgb(*panel)
        ctx.rectangle(x, y, pw, ph)
        ctx.fill()
    for _ in range(r.randint(0, 6)):
        ctx.set_source_rgb(*[r.random() for _ in range(3)])
        ctx.set_line_width(r.choice([1, 1, 2, 3]))
        if r.random() < 0.5:
            y = int(r.random() * h) + 0.5
            ctx.move_to(r.random() * w * 0.5, y)
            ctx.line_to(w * r.uniform(0.5, 1), y)
        else:
            x = int(r.random() * w) + 0.5
            ctx.move_to(x, r.random() * h * 0.5)
            ctx.line_to(x, h * r.uniform(0.5, 1))
        ctx.stroke()
    for _ in range(r.randint(0, 8)):
        s = r.uniform(6, 40)
        icon(ctx, r, r.random() * w, r.random() * h, s, [r.random() for _ in range(3)])
    if r.random() < 0.15:
        # A picture-like area: a gradient with blobs.
        x, y = r.random() * w * 0.7, r.random() * h * 0.7
        pw, ph = r.uniform(0.2, 0.5) * w, r.uniform(0.2, 0.5) * h
        g = cairo.LinearGradient(x, y, x + pw, y + ph)
        g.add_color_stop_rgb(0, *[r.random() for _ in range(3)])
        g.add_color_stop_rgb(1, *[r.random() for _ in range(3)])
        ctx.set_source(g)
        ctx.rectangle(x, y, pw, ph)
        ctx.fill()
        for _ in range(r.randint(3, 12)):
            ctx.set_source_rgba(*[r.random() for _ in range(3)], r.uniform(0.3, 1))
            ctx.arc(x + r.random() * pw, y + r.random() * ph, r.uniform(2, 20), 0, 2 * math.pi)
            ctx.fill()


def noise_level(rgb):
    """The engine's estimate of the grain of a screen (engine::noise_level): the median
    response of a Laplacian-like filter on every second pixel of every second row."""
    g = ((299 * rgb[..., 0].astype(np.int32) + 587 * rgb[..., 1].astype(np.int32)
          + 114 * rgb[..., 2].astype(np.int32) + 500) // 1000)
    h, w = g.shape
    if w < 3 or h < 3:
        return 0.0
    ys, xs = np.arange(1, h - 1, 2), np.arange(1, w - 1, 2)

    def at(dy, dx):
        return g[np.ix_(ys + dy, xs + dx)]
    v = (at(-1, -1) - 2 * at(-1, 0) + at(-1, 1) - 2 * at(0, -1) + 4 * at(0, 0) - 2 * at(0, 1)
         + at(1, -1) - 2 * at(1, 0) + at(1, 1))
    hist = np.bincount(np.minimum(np.abs(v), 1020).ravel(), minlength=1021)
    median = int(np.searchsorted(np.cumsum(hist) * 2, v.size))
    return median / (0.6745 * 6.0)


NOISY_LEVEL = 0.2
NOISE_BLUR = 0.8


def block_compressed(rgb):
    """The engine's test for a JPEG copy (ringing::block_compressed): the 8 x 8 blocks that
    are not flat are fewest on one grid, and those blocks ripple around their ink."""
    g = cv2.cvtColor(np.ascontiguousarray(rgb), cv2.COLOR_RGB2GRAY).astype(np.int16)
    h, w = g.shape
    if w < 16 or h < 16:
        return False
    window = np.ones((8, 8), np.uint8)
    span = (cv2.dilate(g.astype(np.uint8), window, anchor=(0, 0), borderType=cv2.BORDER_REPLICATE).astype(np.int16)
            - cv2.erode(g.astype(np.uint8), window, anchor=(0, 0), borderType=cv2.BORDER_REPLICATE))
    busy_map = span[: h - 7, : w - 7] > 1
    busy = np.zeros(64, np.int64)
    for gy in range(8):
        for gx in range(8):
            busy[gy * 8 + gx] = busy_map[gy::8, gx::8].sum()
    grid = int(busy.argmin())
    if busy[grid] < 64 or busy[grid] > 0.9 * np.sort(busy)[32]:
        return False
    gy, gx = divmod(grid, 8)
    ys, xs = np.nonzero(busy_map[gy::8, gx::8])
    ys, xs = ys * 8 + gy, xs * 8 + gx
    blocks = np.stack([g[ys + dy, xs + dx] for dy in range(8) for dx in range(8)], axis=1)
    off = np.abs(blocks - np.sort(blocks, axis=1)[:, 32:33])
    ink = (off >= 24).sum()
    return ink > 0 and ((off >= 1) & (off <= 6)).sum() >= 0.75 * ink


def engine_smoothing(rgb):
    """What the engine does to a grainy screenshot or a JPEG copy before detection and
    recognition."""
    if noise_level(rgb) >= NOISY_LEVEL:
        return cv2.GaussianBlur(rgb, (0, 0), NOISE_BLUR, borderType=cv2.BORDER_REFLECT_101)
    if block_compressed(rgb):
        return cv2.bilateralFilter(np.ascontiguousarray(rgb), 5, 80, 3, borderType=cv2.BORDER_REFLECT_101)
    return rgb


def degrade(r, rgb, hard=False):
    """Grain and JPEG loss as screenshots passed around have them, then the engine's
    smoothing; a hard screen is more often a JPEG of low quality."""
    if hard and r.random() < 0.5:
        return engine_smoothing(jpeg(rgb, r.randint(30, 60)))
    if r.random() < 0.22:
        sigma = r.uniform(1.5, 14)
        rng = np.random.default_rng(r.randrange(1 << 30))
        shape = rgb.shape if r.random() < 0.6 else rgb.shape[:2] + (1,)
        rgb = np.clip(rgb.astype(np.float32) + rng.normal(0, sigma, shape), 0, 255).astype(np.uint8)
    if r.random() < 0.28:
        rgb = jpeg(rgb, r.randint(35, 95))
    return engine_smoothing(rgb)


def photo(r, w, h):
    """A photo-like picture without text: smooth colour fields, a texture, branches, leaves
    and grain; RGB uint8."""
    sw, sh = max(2, w // 8), max(2, h // 8)
    yy, xx = np.mgrid[0:sh, 0:sw].astype(np.float32)
    small = np.empty((sh, sw, 3), np.float32)
    small[:] = [r.uniform(0, 255) for _ in range(3)]
    for _ in range(r.randint(3, 12)):
        cx, cy = r.uniform(0, sw), r.uniform(0, sh)
        s = r.uniform(0.05, 0.6) * max(sw, sh)
        colour = np.array([r.uniform(0, 255) for _ in range(3)], np.float32)
        weight = np.exp(-((xx - cx) ** 2 + (yy - cy) ** 2) / (2 * s * s))[..., None]
        small = small * (1 - weight) + colour * weight
    img = cv2.resize(small, (w, h), interpolation=cv2.INTER_CUBIC)
    rng = np.random.default_rng(r.randrange(1 << 30))
    if r.random() < 0.7:
        # Foliage, gravel, fabric: texture at a grain of a few pixels.
        k = r.choice([1, 2, 3, 5, 8])
        tex = rng.normal(0, r.uniform(6, 45), (max(1, h // k), max(1, w // k))).astype(np.float32)
        img += cv2.resize(tex, (w, h), interpolation=cv2.INTER_LINEAR)[..., None]
    for _ in range(r.randint(0, 50)):
        shade = [r.choice((r.uniform(0, 60), r.uniform(190, 255)))] * 3 if r.random() < 0.6 else \
            [r.uniform(0, 255) for _ in range(3)]
        x0, y0 = r.uniform(0, w), r.uniform(0, h)
        if r.random() < 0.6:
            ang, ln = r.uniform(0, 2 * math.pi), r.uniform(5, 0.4 * max(w, h))
            cv2.line(img, (int(x0), int(y0)), (int(x0 + ln * math.cos(ang)), int(y0 + ln * math.sin(ang))),
                     shade, r.randint(1, 4), cv2.LINE_AA)
        else:
            ax = (max(1, int(r.uniform(1, 12))), max(1, int(r.uniform(1, 12))))
            cv2.ellipse(img, (int(x0), int(y0)), ax, r.uniform(0, 180), 0, 360, shade, -1, cv2.LINE_AA)
    img += rng.normal(0, r.uniform(0.5, 4), img.shape).astype(np.float32)
    return np.clip(img, 0, 255).astype(np.uint8)


def paint_rgb(ctx, rgb, x=0, y=0):
    """Paints an RGB uint8 picture onto a Cairo context at (x, y)."""
    h, w = rgb.shape[:2]
    bgrx = np.empty((h, w, 4), np.uint8)
    bgrx[..., :3] = rgb[..., ::-1]
    bgrx[..., 3] = 255
    surface = cairo.ImageSurface.create_for_data(memoryview(bgrx), cairo.FORMAT_RGB24, w, h,
                                                 w * 4)
    ctx.save()
    ctx.set_source_surface(surface, x, y)
    ctx.paint()
    ctx.restore()
    surface.finish()


def background_at(img, x, y, w, h):
    x0, y0 = max(0, int(x)), max(0, int(y))
    x1, y1 = min(img.shape[1], int(x + w) + 1), min(img.shape[0], int(y + h) + 1)
    if x1 <= x0 or y1 <= y0:
        return None
    return img[y0:y1, x0:x1].reshape(-1, 3).mean(0) / 255.0


class Page:
    """A made-up screen of one size with the texts on it, line by line."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.surface = cairo.ImageSurface(cairo.FORMAT_RGB24, w, h)
        self.ctx = cairo.Context(self.surface)
        self.bands = []  # per word: (left, top, right, bottom) of its core band
        self.lines = []  # (top, left, text) per drawn line
        self.taken = []

    def free(self, x0, y0, x1, y1):
        return all(x1 <= a or x0 >= c or y1 <= b or y0 >= d for a, b, c, d in self.taken)

    def draw_line(self, style, words, x, top, colour, gap=1.0, limit=None):
        """Draws words from (x, top) with `gap` spaces between them, up to the first that
        would end beyond `limit` (default: a little past the page); returns the line's right
        edge. Every word's core band is recorded."""
        ctx = self.ctx
        space = extents(style.layout(ctx, "x x"))[2] - extents(style.layout(ctx, "xx"))[2]
        drawn = []
        for i, word in enumerate(words):
            lay = style.layout(ctx, word)
            il, ir, lw, base = extents(lay)
            if x + lw > (limit if limit is not None else self.w + style.px):
                break
            ctx.set_source_rgb(*colour)
            ctx.move_to(x, top)
            PangoCairo.show_layout(ctx, lay)
            b = top + base
            if ir > il:
                self.bands.append((x + il, b - CORE_TOP * style.px, x + ir, b + CORE_BOTTOM * style.px))
            drawn.append(word)
            x += lw + space * gap
        if drawn:
            self.lines.append((top, x, " ".join(drawn)))
        return x

    def rgb(self):
        return surface_rgb(self.surface)


def size_for_detection(r):
    # Text height at the model input: mostly small screen text, some headings.
    return math.exp(r.uniform(math.log(5.5), math.log(42))) if r.random() < 0.35 else r.uniform(6, 16)


def frame_line(ctx, r, x, top, right, px, colour):
    """An entry's border around a drawn line, clear of its ink."""
    pad = px * r.uniform(0.3, 0.7)
    ctx.save()
    ctx.set_source_rgb(*colour)
    ctx.set_line_width(1)
    ctx.rectangle(int(x - pad) + 0.5, int(top - 0.25 * px) + 0.5,
                  int(right - x + 2 * pad - px * 0.3), int(1.55 * px))
    ctx.stroke()
    ctx.restore()


def detection_sample(r, source, families, side=320):
    """A made-up screen of side x side pixels and its label mask (uint8, 1 = core band)."""
    f = 1.0 if r.random() < 0.45 else r.uniform(0.45, 1.0)
    full = int(math.ceil(side / f))
    page = Page(full, full)
    bg = theme(r)
    decorate(page.ctx, r, full, full, bg)
    # Windows over a picture: the text stands on panels, a little of it on the picture.
    pictured = r.random() < 0.3
    if pictured:
        paint_rgb(page.ctx, photo(r, full, full))
    img = None
    hard = r.random() < HARD_SHARE
    blocks = r.randint(1, 9) if r.random() > (0.2 if pictured else 0.06) else 0
    for _ in range(blocks):
        px = (r.uniform(8, HARD_MAX_PX) if hard and r.random() < 0.5 else size_for_detection(r)) / f
        style = Style(r, families, px)
        spacing = r.uniform(1.0, 1.7) * px
        n = r.randint(1, 7)
        x0 = r.uniform(-0.1, 0.85) * full
        y0 = r.uniform(-0.1, 0.9) * full
        box = (x0 - px, y0 - 0.5 * px, full, y0 + n * spacing + 0.5 * px)
        if not page.free(*box):
            continue
        page.taken.append(box)
        if img is None or r.random() < 0.5:
            img = page.rgb()
        button = r.random() < 0.15
        here = background_at(img, x0, y0, px * 8, n * spacing)
        if here is None:
            continue
        limit = None
        if button or r.random() < (0.85 if pictured else 0.5 if hard else 0.15):
            fill = coloured_ground(r) if hard and r.random() < 0.6 else theme(r)
            page.ctx.set_source_rgb(*fill)
            pad = px * r.uniform(0.3, 0.8)
            panel_w = r.uniform(4, 20) * px if button else r.uniform(6, 40) * px
            page.ctx.rectangle(x0 - pad, y0 - pad * 0.5, panel_w, n * spacing + pad)
            page.ctx.fill()
            here = fill
            if pictured:
                limit = x0 - pad + panel_w
        colour = faint_colour(r, here) if hard and r.random() < 0.6 else text_colour(r, here)
        if r.random() < 0.3:
            icon(page.ctx, r, x0 - 1.6 * px, y0 + 0.2 * px, px, colour)
        framed = r.random() < 0.12
        frame = text_colour(r, here) if r.random() < 0.5 else [min(1, max(0, c * 0.6 + 0.2)) for c in here]
        gap = 1.0 if r.random() < 0.8 else r.uniform(1, 6)
        for i in range(n):
            words = source.line(r, max_words=r.randint(1, 10))
            x = x0 + (r.uniform(0, 3) * px if r.random() < 0.2 else 0)
            right = page.draw_line(style, words, x, y0 + i * spacing, colour, gap=gap, limit=limit)
            if framed and right > x:
                frame_line(page.ctx, r, x, y0 + i * spacing, right, px, frame)
    rgb = degrade(r, page.rgb(), hard)
    mask = np.zeros((full, full), np.float32)
    for l, t, rr, b in page.bands:
        cv2.rectangle(mask, (int(round(l)), int(round(t))), (int(round(rr)) - 1, int(round(b)) - 1), 1.0, -1)
    if full != side:
        rgb = cv2.resize(rgb, (side, side), interpolation=cv2.INTER_AREA)
        mask = cv2.resize(mask, (side, side), interpolation=cv2.INTER_AREA)
    return rgb, (mask > 0.5).astype(np.uint8)


def engine_crop(rgb, left, top, right, bottom):
    """The grey crop the engine gives the recognition model for a line box, or None."""
    h, w = rgb.shape[:2]
    rnd = lambda v: int(math.floor(v + 0.5))
    x0, y0 = min(max(rnd(left), 0), w), min(max(rnd(top), 0), h)
    x1, y1 = min(max(rnd(right), 0), w), min(max(rnd(bottom), 0), h)
    if x1 <= x0 or y1 <= y0:
        return None
    region = rgb[y0:y1, x0:x1]
    grey = cv2.cvtColor(np.ascontiguousarray(region), cv2.COLOR_RGB2GRAY)
    if light_text(rgb, left, top, right, bottom):
        grey = 255 - grey
    k = CROP_HEIGHT / grey.shape[0]
    cw = max(1, int(math.floor(grey.shape[1] * k + 0.5)))
    if grey.shape[0] != CROP_HEIGHT or cw != grey.shape[1]:
        grey = cv2.resize(grey, (cw, CROP_HEIGHT), interpolation=cv2.INTER_AREA if k < 1 else cv2.INTER_LINEAR)
    steps = (cw + STRIDE - 1) // STRIDE
    out = np.full((CROP_HEIGHT, steps * STRIDE), 255, np.uint8)
    out[:, :cw] = grey
    return out


def light_text(rgb, left, top, right, bottom):
    """The engine's test for light text on a dark ground over a line box."""
    h, w = rgb.shape[:2]
    x0, y0 = max(0, math.floor(left)), max(0, math.floor(top))
    x1, y1 = max(0, min(w, math.ceil(right))), max(0, min(h, math.ceil(bottom)))
    if x1 <= x0 + 1 or y1 <= y0 + 1:
        return False
    L = rgb.astype(np.float32) @ np.array([0.299, 0.587, 0.114], np.float32)
    xs, ys = np.arange(x0, x1, 2), np.arange(y0, y1, 2)
    border = np.concatenate([L[y0, xs], L[y1 - 1, xs], L[ys, x0], L[ys, x1 - 1]])
    m = np.sort(border)[len(border) // 2]
    mean = L[np.ix_(ys, xs)].mean() if len(xs) and len(ys) else m
    return m < 170 and mean > m


def no_text_sample(r, page, w, h, px, x, top):
    """A crop where detection may find a word but none stands: a picture, an entry's border,
    icons, rules; its text is empty."""
    if r.random() < 0.6:
        paint_rgb(page.ctx, photo(r, w, h))
    else:
        decorate(page.ctx, r, w, h, theme(r))
        for _ in range(r.randint(1, 4)):
            icon(page.ctx, r, r.uniform(0, w), top + r.uniform(-0.3, 0.5) * px, px * r.uniform(0.6, 1.2),
                 [r.random() for _ in range(3)])
    rgb = degrade(r, page.rgb())
    right = x + r.uniform(1, min(30, max(2, (w - x) / px))) * px
    height = px * GROWTH * 0.7
    top_edge = top + r.uniform(-0.3, 0.5) * px
    crop = engine_crop(rgb, x, top_edge, right, top_edge + height)
    return None if crop is None else (crop, "")


def recognition_sample(r, source, families, sizes=TRAIN_SIZES, max_words=None):
    """A grey crop (32 x N uint8) and its text, or None when the draw gave no ink."""
    hard = r.random() < HARD_SHARE
    small = [s for s in sizes if s <= HARD_MAX_PX]
    if hard and small and r.random() < 0.6:
        sizes = small
    px = r.choice(sizes) * (r.uniform(0.97, 1.03) if r.random() < 0.3 else 1.0)
    style = Style(r, families, px)
    words = source.line(r, max_words=max_words or r.choice([1, 2, 3, 4, 6, 8, 10]))
    text_w = sum(extents(style.layout(cairo.Context(cairo.ImageSurface(cairo.FORMAT_RGB24, 1, 1)), w))[2] for w in words)
    gap = 1.0 if r.random() < 0.85 else r.uniform(1.5, 6)
    w = int(text_w + px * (len(words) + 1) * gap + 4 * px)
    h = int(4 * px)
    page = Page(w, h)
    bg = coloured_ground(r) if hard and r.random() < 0.5 else theme(r)
    if r.random() < 0.15:
        decorate(page.ctx, r, w, h, bg)
    else:
        page.ctx.set_source_rgb(*bg)
        page.ctx.paint()
    top = 1.5 * px - r.uniform(0, 0.3) * px
    x = px * r.uniform(0.5, 1.5)
    if r.random() < 0.04:
        return no_text_sample(r, page, w, h, px, x, top)
    if r.random() < 0.1:
        # A window over a picture, the line on its panel or on the picture itself.
        paint_rgb(page.ctx, photo(r, w, h))
        if r.random() < 0.7:
            page.ctx.set_source_rgb(*theme(r))
            page.ctx.rectangle(r.uniform(0, x), top - px * r.uniform(0.3, 1.2), w, px * r.uniform(1.6, 4))
            page.ctx.fill()
    if r.random() < 0.25:
        # A highlight bar behind the line, as a selection or a title bar.
        page.ctx.set_source_rgb(*theme(r))
        page.ctx.rectangle(0, top - px * r.uniform(0, 0.4), w, px * r.uniform(1.1, 1.6))
        page.ctx.fill()
    here = background_at(page.rgb(), x, top, text_w, px)
    ground = here if here is not None else bg
    colour = faint_colour(r, ground) if hard and r.random() < 0.6 else text_colour(r, ground)
    spacing = r.uniform(1.0, 1.6) * px
    other = Style(r, families, px) if r.random() < 0.3 else style
    if r.random() < 0.4:
        page.draw_line(other, source.line(r, 10), x + r.uniform(-3, 3) * px, top - spacing, colour)
    if r.random() < 0.4:
        page.draw_line(other, source.line(r, 10), x + r.uniform(-3, 3) * px, top + spacing, colour)
    page.lines.clear()
    first_band = len(page.bands)
    page.draw_line(style, words, x, top, colour, gap=gap)
    bands = page.bands[first_band:]
    if not bands or not page.lines:
        return None
    text = page.lines[-1][2]
    if r.random() < 0.05:
        icon(page.ctx, r, x - 1.4 * px, top + 0.2 * px, px, colour)
    if r.random() < 0.04:
        # A link's underline.
        page.ctx.set_source_rgb(*colour)
        page.ctx.rectangle(x, top + extents(style.layout(page.ctx, "x"))[3] + 0.1 * px, bands[-1][2] - x, max(1, px / 14))
        page.ctx.fill()
    rgb = degrade(r, page.rgb(), hard)
    left = min(b[0] for b in bands)
    right = max(b[2] for b in bands)
    core_top = min(b[1] for b in bands)
    core_bottom = max(b[3] for b in bands)
    centre, half = (core_top + core_bottom) / 2, (core_bottom - core_top) * GROWTH / 2
    jit = lambda s: r.gauss(0, s) if r.random() < 0.8 else r.uniform(-2.5 * s, 2.5 * s)
    top_edge = centre - half + jit(0.05 * px)
    bottom_edge = centre + half + jit(0.05 * px)
    left -= r.uniform(-0.04, 0.15) * px
    right += r.uniform(-0.04, 0.15) * px
    crop = engine_crop(rgb, left, top_edge, right, bottom_edge)
    if crop is None:
        return None
    label = " ".join(text.split())
    if not label or any(c not in ALPHABET for c in label):
        return None
    return crop, label
