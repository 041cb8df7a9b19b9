#!/usr/bin/python3
"""Writes the small synthetic text models the engine tests run.

Detection: RGB in [0, 1] -> ink: black (dark in the blue channel as well) or white within
BAR_REACH rows of a navy (0, 0, 128) bar -> a horizontal closing (dilation then erosion over
2 * REACH + 1 columns), so the columns of one word join into one blob while the wider gap
between words stays open.

Recognition: the "stripe font". A glyph is GLYPH_HEIGHT pixels high and two cells of
CELL_COLS columns of COL_PX pixels: a code cell (column 0 dark, columns 1 to 7 the
character's bits) and a separator cell (column 0 dark, the rest white). A space is two white
cells. The crop is the ink and a quarter of its height above and below (CROP_HEIGHT). The
model thresholds the grey crop and scores each cell against every code with a convolution
whose kernel is +1 on the code's dark columns and -1 on its white ones (minus the number of
dark columns), so an exact code scores 0, any other code at most -1 and the blank -0.5.

Usage: make_models.py PATH KIND [options]; KIND is det, rec or rec-fixed-steps.
"""

import argparse
import itertools
import struct

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

CROP_HEIGHT = 48
COL_PX = 4
CELL_COLS = 8
STRIDE = COL_PX * CELL_COLS
REACH = 15
BAR_REACH = 16
ALPHABET = "".join(chr(c) for c in range(0x20, 0x7F))
MEAN, STD = 0.5, 0.5


def codes():
    """The code of each visible character: 7-bit patterns with 1 to 4 dark bits, in order."""
    patterns = [p for p in range(1, 128) if 1 <= bin(p).count("1") <= 4]
    return dict(zip(ALPHABET[1:], patterns))


def cell_bits(ch):
    if ch == " ":
        return [0] * CELL_COLS
    code = codes()[ch]
    return [1] + [(code >> (6 - i)) & 1 for i in range(7)]



def save(model, path, meta, pad):
    entries = [(k, v) for k, v in meta.items()]
    if pad:
        entries.append(("vantelorix.padding", "x" * pad))
    for k, v in entries:
        e = model.metadata_props.add()
        e.key, e.value = k, v
    onnx.save(model, path)


def detection(height, width):
    h = height if height > 0 else "height"
    w = width if width > 0 else "width"
    x = helper.make_tensor_value_info("image", TensorProto.FLOAT, [1, 3, h, w])
    y = helper.make_tensor_value_info("prob", TensorProto.FLOAT, [1, 1, h, w])
    def conv(name, rgb, bias):
        w = np.array(rgb, np.float32).reshape((1, len(rgb), 1, 1))
        return [numpy_helper.from_array(w, "w_" + name),
                numpy_helper.from_array(np.array([bias], np.float32), "b_" + name)]

    inits = (conv("dark", [0, 0, -1 / 0.6], 1.0) + conv("blue", [-5, 0, 5], -1.5)
             + conv("red", [2, 0, 0], -3.0) + conv("twice", [2], 0.0) + conv("neg", [-1], 1.0))
    k = 2 * REACH + 1
    pool = dict(kernel_shape=[1, k], pads=[0, REACH, 0, REACH], strides=[1, 1])
    near = dict(kernel_shape=[2 * BAR_REACH + 1, 1], pads=[BAR_REACH, 0, BAR_REACH, 0],
                strides=[1, 1])
    one = dict(kernel_shape=[1, 1])
    nodes = [
        # Black ink: dark in the blue channel too (a navy bar is not).
        helper.make_node("Conv", ["image", "w_dark", "b_dark"], ["dark_pre"], **one),
        helper.make_node("Relu", ["dark_pre"], ["dark"]),
        # White ink on a navy bar: white with the bar's blue within BAR_REACH rows.
        helper.make_node("Conv", ["image", "w_blue", "b_blue"], ["blue_pre"], **one),
        helper.make_node("Relu", ["blue_pre"], ["blue"]),
        helper.make_node("MaxPool", ["blue"], ["near"], **near),
        helper.make_node("Conv", ["near", "w_twice", "b_twice"], ["near2"], **one),
        helper.make_node("Conv", ["image", "w_red", "b_red"], ["red"], **one),
        helper.make_node("Add", ["red", "near2"], ["light_pre"]),
        helper.make_node("Relu", ["light_pre"], ["light"]),
        helper.make_node("Add", ["dark", "light"], ["ink"]),
        # Horizontal closing.
        helper.make_node("MaxPool", ["ink"], ["dil"], **pool),
        helper.make_node("Conv", ["dil", "w_neg", "b_neg"], ["inv"], **one),
        helper.make_node("MaxPool", ["inv"], ["inv_dil"], **pool),
        helper.make_node("Conv", ["inv_dil", "w_neg", "b_neg"], ["prob"], **one),
    ]
    graph = helper.make_graph(nodes, "detect", [x], [y], inits)
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])


def recognition(fixed_steps, classes_drop, meta_alphabet):
    alphabet = ALPHABET[: len(ALPHABET) - classes_drop]
    n = len(alphabet) + 1
    x = helper.make_tensor_value_info("crop", TensorProto.FLOAT, [1, 1, CROP_HEIGHT, "width"])
    y = helper.make_tensor_value_info("scores", TensorProto.FLOAT, [1, n, 1, "steps"])
    weights = np.zeros((n, 1, CROP_HEIGHT, STRIDE), np.float32)
    bias = np.zeros((n,), np.float32)
    bias[0] = -0.5
    # The crop is the ink and a quarter of its height above and below: the middle half of the
    # ink.
    rows = range(CROP_HEIGHT // 3, CROP_HEIGHT * 2 // 3)
    samples = [1, 2]
    per = 1.0 / (len(rows) * len(samples))
    for k, ch in enumerate(alphabet, start=1):
        bits = cell_bits(ch)
        bias[k] = -sum(bits)
        for col, bit in enumerate(bits):
            for r, s in itertools.product(rows, samples):
                weights[k, 0, r, col * COL_PX + s] = (2 * bit - 1) * per
    inits = [
        numpy_helper.from_array(np.full((1, 1, 1, 1), -8.0, np.float32), "w_ink"),
        numpy_helper.from_array(weights, "w_codes"),
        numpy_helper.from_array(bias, "b_codes"),
    ]
    nodes = [
        helper.make_node("Conv", ["crop", "w_ink"], ["pre"], kernel_shape=[1, 1]),
        helper.make_node("Sigmoid", ["pre"], ["ink"]),
        helper.make_node("Conv", ["ink", "w_codes", "b_codes"], ["raw"],
                         kernel_shape=[CROP_HEIGHT, STRIDE], strides=[CROP_HEIGHT, STRIDE]),
    ]
    out = "raw"
    if fixed_steps:
        inits.append(numpy_helper.from_array(np.array([1, n, 1, fixed_steps], np.int64), "shape"))
        nodes.append(helper.make_node("Reshape", ["raw", "shape"], ["scores"]))
    else:
        nodes[-1].output[0] = "scores"
    graph = helper.make_graph(nodes, "recognise", [x], [y], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    meta = {
        "vantelorix.alphabet": ALPHABET if meta_alphabet is None else meta_alphabet,
        "vantelorix.crop_height": str(CROP_HEIGHT),
        "vantelorix.norm_mean": str(MEAN),
        "vantelorix.norm_std": str(STD),
        "vantelorix.stride": str(STRIDE),
    }
    return model, meta


def native(onnx_bytes, meta):
    out = bytearray(b"VXOCRM\x00\x01")
    out += struct.pack("<I", len(meta))
    for k, v in meta.items():
        kb, vb = k.encode(), v.encode()
        out += struct.pack("<I", len(kb)) + kb + struct.pack("<I", len(vb)) + vb
    out += struct.pack("<Q", len(onnx_bytes)) + onnx_bytes
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("path")
    ap.add_argument("kind", choices=["det", "rec", "rec-fixed-steps"])
    ap.add_argument("--height", type=int, default=800, help="0: symbolic")
    ap.add_argument("--width", type=int, default=600, help="0: symbolic")
    ap.add_argument("--pad", type=int, default=70000)
    ap.add_argument("--drop-classes", type=int, default=0)
    ap.add_argument("--meta-alphabet", help="the alphabet written in the metadata")
    ap.add_argument("--native", action="store_true", help="write the native container")
    ap.add_argument("--band-growth", help="the detection model's band growth metadata")
    a = ap.parse_args()
    if a.kind == "det":
        model, meta = detection(a.height, a.width), {}
        if a.band_growth is not None:
            meta["vantelorix.band_growth"] = a.band_growth
    else:
        model, meta = recognition(4 if a.kind == "rec-fixed-steps" else 0, a.drop_classes, a.meta_alphabet)
    if a.native:
        pad = {"vantelorix.padding": "x" * a.pad} if a.pad else {}
        data = native(model.SerializeToString(), {**meta, **pad})
        with open(a.path, "wb") as f:
            f.write(data)
    else:
        save(model, a.path, meta, a.pad)


if __name__ == "__main__":
    main()
