#!/usr/bin/python3
"""Writes the held-out set: made-up screens of clean interface text, rendered with other
seeds, words and font sizes than training ever draws, each with its lines in reading order.

    /usr/bin/python3 training/ocr/heldout.py OUT_DIR [--pages N]

OUT_DIR gets page-NN.png (RGB) and page-NN.txt (one line of text per text line, top to
bottom)."""

import argparse
import os
import random

import cv2

import render
import texts

SEED = 4_242_017
WIDTH, HEIGHT = 960, 640


def page(r, source, families):
    p = render.Page(WIDTH, HEIGHT)
    bg = render.theme(r)
    p.ctx.set_source_rgb(*bg)
    p.ctx.paint()
    y = r.uniform(10, 30)
    while True:
        px = r.choice(render.HELDOUT_SIZES)
        style = render.Style(r, families, px)
        # Clean text: no faint weights, no slant, no unhinted bitmap-free extremes.
        style.style = render.Pango.Style.NORMAL
        if style.weight == render.Pango.Weight.LIGHT:
            style.weight = render.Pango.Weight.NORMAL
        spacing = r.uniform(1.25, 1.6) * px
        n = r.randint(1, 4)
        if y + n * spacing + px > HEIGHT - 10:
            break
        x = r.uniform(12, 120)
        ground = bg
        if r.random() < 0.25:
            # A bar of its own colour behind the block, as a header or a selected row.
            ground = render.theme(r)
            p.ctx.set_source_rgb(*ground)
            p.ctx.rectangle(0, y - 0.3 * px, WIDTH, n * spacing + 0.3 * px)
            p.ctx.fill()
        colour = render.text_colour(r, ground)
        if r.random() < 0.3:
            render.icon(p.ctx, r, x - 1.8 * px, y + 0.15 * px, px, colour)
        for i in range(n):
            words = source.line(r, max_words=r.randint(2, 9))
            p.draw_line(style, words, x, y + i * spacing, colour, limit=WIDTH - 12)
        y += n * spacing + r.uniform(0.6, 2.0) * px
    return p.rgb(), [line[2] for line in sorted(p.lines)]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--pages", type=int, default=24)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    source = texts.TextSource(heldout=True)
    families = render.installed_families()
    r = random.Random(SEED)
    for i in range(args.pages):
        rgb, lines = page(r, source, families)
        base = os.path.join(args.out, f"page-{i:02d}")
        cv2.imwrite(base + ".png", cv2.cvtColor(rgb, cv2.COLOR_RGB2BGR),
                    [cv2.IMWRITE_PNG_COMPRESSION, 9])
        with open(base + ".txt", "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
