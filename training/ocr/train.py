#!/usr/bin/python3
"""Trains the text detection and text recognition models on generated screen text and writes
them, in ONNX and in the native form, with their SHA-256 and training figures.

    /usr/bin/python3 training/ocr/train.py [--work DIR] [--out DIR] [--threads N] [--init DIR]

With --init the run starts from the weights of the models in DIR (the bundled ones, say) and
trains them further on the full generator with a shorter plan (FINE_PLAN) at a lower rate,
batch normalisation held at the folded statistics those files carry.
The run checkpoints into --work every minute and after each phase; started again with the
same --work it resumes where the last checkpoint left off, on any number of cores. Every
batch is drawn from a random generator seeded by its step, so a resumed run sees the data an
uninterrupted one would have seen.
"""

import argparse
import hashlib
import json
import math
import os
import random
import struct
import sys
import time

import numpy as np
import onnx
from onnx import numpy_helper
import torch
import torch.nn.functional as F
from torch.utils.data import DataLoader, Dataset

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import nets  # noqa: E402
import onnx_fix  # noqa: E402
import render  # noqa: E402
import texts  # noqa: E402

DET_SIDE = 320
DET_INPUT = (800, 600)  # height, width of the exported detection model
# Steps and batches of a full run, sized to end within an hour on 8 cores.
PLAN = {
    "det": {"steps": 2500, "batch": 12, "lr": 3e-3},
    "rec": {"steps": 8000, "batch": 48, "lr": 2e-3},
}
# Training further from exported models: fewer steps at a lower rate.
FINE_PLAN = {
    "det": {"steps": 700, "batch": 12, "lr": 6e-4},
    "rec": {"steps": 2200, "batch": 48, "lr": 4e-4},
}
NORM_MEAN, NORM_STD = 0.5, 0.5
SEED = 20261215
VALIDATION_SEED = 977

_worker = {}


def worker_state(heldout=False):
    key = "heldout" if heldout else "train"
    if key not in _worker:
        import cv2
        cv2.setNumThreads(1)
        _worker[key] = (texts.TextSource(heldout=heldout), render.installed_families())
    return _worker[key]


def det_batch(r, batch, heldout=False):
    source, families = worker_state(heldout)
    imgs, masks = [], []
    for _ in range(batch):
        img, mask = render.detection_sample(r, source, families, DET_SIDE)
        imgs.append(img)
        masks.append(mask)
    x = torch.from_numpy(np.stack(imgs)).permute(0, 3, 1, 2).float().div_(255)
    y = torch.from_numpy(np.stack(masks)).unsqueeze(1).float()
    return x, y


# (most words, widest crop) of a batch
WIDTH_CLASSES = [(1, 160), (2, 256), (3, 320), (5, 448), (8, 512)]
CLASS = {c: i + 1 for i, c in enumerate(texts.ALPHABET)}


def rec_batch(r, batch, heldout=False, sizes=render.TRAIN_SIZES):
    source, families = worker_state(heldout)
    # One length class per batch keeps the padding small.
    words, limit = r.choice(WIDTH_CLASSES)
    crops, labels = [], []
    while len(crops) < batch:
        s = render.recognition_sample(r, source, families, sizes, max_words=words)
        if s is None or s[0].shape[1] > limit or 2 * len(s[1]) + 1 > s[0].shape[1] // render.STRIDE:
            continue
        crops.append(s[0])
        labels.append(s[1])
    width = max(c.shape[1] for c in crops)
    # Beyond a crop the model sees zeros, as OpenCV's padding gives it at run time.
    x = torch.zeros(batch, 1, render.CROP_HEIGHT, width)
    for i, c in enumerate(crops):
        x[i, 0, :, : c.shape[1]] = (torch.from_numpy(c).float() / 255 - NORM_MEAN) / NORM_STD
    steps = torch.tensor([c.shape[1] // render.STRIDE for c in crops], dtype=torch.long)
    targets = torch.tensor([CLASS[ch] for l in labels for ch in l], dtype=torch.long)
    lengths = torch.tensor([len(l) for l in labels], dtype=torch.long)
    return x, targets, steps, lengths, labels


class Batches(Dataset):
    def __init__(self, kind, start, steps, batch):
        self.kind, self.start, self.steps, self.batch = kind, start, steps, batch

    def __len__(self):
        return self.steps - self.start

    def __getitem__(self, i):
        step = self.start + i
        r = random.Random(SEED * 1_000_003 + step * 2 + (self.kind == "rec"))
        return det_batch(r, self.batch) if self.kind == "det" else rec_batch(r, self.batch)


def det_loss(logits, y):
    bce = F.binary_cross_entropy_with_logits(logits, y)
    p = torch.sigmoid(logits)
    dice = 1 - (2 * (p * y).sum() + 1) / (p.sum() + y.sum() + 1)
    return bce + dice


def rec_loss(logits, targets, steps, lengths):
    lp = logits.squeeze(2).permute(2, 0, 1).log_softmax(2)
    return F.ctc_loss(lp, targets, steps, lengths, blank=0, zero_infinity=True)


def greedy(logits, steps):
    best = logits.squeeze(2).argmax(1)
    out = []
    for b in range(best.shape[0]):
        prev, s = 0, []
        for c in best[b, : steps[b]].tolist():
            if c != 0 and c != prev:
                s.append(texts.ALPHABET[c - 1])
            prev = c
        out.append("".join(s))
    return out


def edit_distance(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i] + [0] * len(b)
        for j, cb in enumerate(b, 1):
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb))
        prev = cur
    return prev[-1]


def validate(kind, model, frozen_norm=False):
    """Recognition: character error rate on held-out texts and sizes; detection: the
    intersection over union of the thresholded maps on held-out pages."""
    model.eval()
    r = random.Random(VALIDATION_SEED)
    with torch.no_grad():
        if kind == "rec":
            errors = chars = 0
            for _ in range(10):
                x, _, steps, _, labels = rec_batch(r, 40, heldout=True, sizes=render.HELDOUT_SIZES)
                for got, want in zip(greedy(model(x), steps), labels):
                    errors += edit_distance(got, want)
                    chars += len(want)
            result = {"cer": errors / max(chars, 1)}
        else:
            inter = union = 0.0
            for _ in range(4):
                x, y = det_batch(r, 8, heldout=True)
                p = (torch.sigmoid(model(x)) > 0.5).float()
                inter += float((p * y).sum())
                union += float(((p + y) > 0).float().sum())
            result = {"iou": inter / max(union, 1)}
    train_mode(model, frozen_norm)
    return result


def load_exported(model, path):
    """Sets the model's weights from its exported ONNX file. The export folded every batch
    normalisation into the convolution before it; the normalisations here become identities
    (mean 0, variance 1 - eps, scale 1) that add the folded bias."""
    graph = onnx.load(path).graph
    tensors = {t.name: torch.from_numpy(numpy_helper.to_array(t).copy()) for t in graph.initializer}
    convs = [n for n in graph.node if n.op_type == "Conv"]
    layers = [m for m in model.modules() if isinstance(m, (torch.nn.Conv2d, torch.nn.BatchNorm2d))]
    pairs = []
    for i, m in enumerate(layers):
        if isinstance(m, torch.nn.Conv2d):
            bn = layers[i + 1] if i + 1 < len(layers) and isinstance(layers[i + 1], torch.nn.BatchNorm2d) else None
            pairs.append((m, bn))
    if len(pairs) != len(convs):
        raise SystemExit(f"{path}: {len(convs)} convolutions, the network has {len(pairs)}")
    with torch.no_grad():
        for (conv, bn), node in zip(pairs, convs):
            weight, bias = tensors[node.input[1]], tensors[node.input[2]]
            if weight.shape != conv.weight.shape:
                raise SystemExit(f"{path}: {node.input[1]} is {tuple(weight.shape)}, "
                                 f"the network wants {tuple(conv.weight.shape)}")
            conv.weight.copy_(weight)
            if bn is None:
                conv.bias.copy_(bias)
            else:
                bn.weight.fill_(1)
                bn.bias.copy_(bias)
                bn.running_mean.zero_()
                bn.running_var.fill_(1 - bn.eps)


def train_mode(model, frozen_norm):
    """Training mode; with frozen_norm the batch normalisations keep their statistics."""
    model.train()
    if frozen_norm:
        for m in model.modules():
            if isinstance(m, torch.nn.BatchNorm2d):
                m.eval()


def save_atomic(obj, path):
    tmp = path + ".tmp"
    torch.save(obj, tmp)
    os.replace(tmp, path)


def exported_name(kind):
    return "text-detection" if kind == "det" else "text-recognition"


def train_phase(kind, work, workers, log, export_only=False, init=None):
    plan = (FINE_PLAN if init else PLAN)[kind]
    model = nets.Detector() if kind == "det" else nets.Recognizer(len(texts.ALPHABET) + 1)
    opt = torch.optim.AdamW(model.parameters(), lr=plan["lr"], weight_decay=1e-4)
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, plan["lr"], total_steps=plan["steps"],
                                                pct_start=0.1)
    ckpt_path = os.path.join(work, kind + ".ckpt")
    state = {"step": 0, "seconds": 0.0, "losses": []}
    if os.path.exists(ckpt_path):
        ck = torch.load(ckpt_path)
        model.load_state_dict(ck["model"])
        opt.load_state_dict(ck["opt"])
        sched.load_state_dict(ck["sched"])
        state = ck["state"]
        log(f"{kind}: resuming at step {state['step']} of {plan['steps']}")
    elif init:
        load_exported(model, os.path.join(init, exported_name(kind) + ".onnx"))
        state["init"] = init
        log(f"{kind}: starting from {init}")
    frozen_norm = "init" in state
    if state["step"] >= plan["steps"] or export_only:
        return model, state

    def checkpoint():
        save_atomic({"model": model.state_dict(), "opt": opt.state_dict(),
                     "sched": sched.state_dict(), "state": state}, ckpt_path)

    data = DataLoader(Batches(kind, state["step"], plan["steps"], plan["batch"]), batch_size=None,
                      num_workers=workers, prefetch_factor=4, persistent_workers=False)
    model = model.to(memory_format=torch.channels_last)
    train_mode(model, frozen_norm)
    started = time.monotonic()
    base_seconds = state["seconds"]
    last_save = started
    running = None
    for batch in data:
        x = batch[0].contiguous(memory_format=torch.channels_last)
        if kind == "det":
            loss = det_loss(model(x), batch[1])
        else:
            _, targets, steps, lengths, _ = batch
            loss = rec_loss(model(x), targets, steps, lengths)
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 5.0)
        opt.step()
        sched.step()
        state["step"] += 1
        running = float(loss) if running is None else 0.98 * running + 0.02 * float(loss)
        now = time.monotonic()
        state["seconds"] = base_seconds + now - started
        step = state["step"]
        if step % 50 == 0 or step == plan["steps"]:
            rate = step / max(state["seconds"], 1e-9)
            eta = (plan["steps"] - step) / max(rate, 1e-9)
            log(f"{kind} {step}/{plan['steps']} loss {running:.4f} "
                f"{state['seconds'] / 60:.1f} min, {eta / 60:.1f} min left")
            state["losses"].append((step, running))
        if step % 1000 == 0 or step == plan["steps"]:
            v = validate(kind, model, frozen_norm)
            state.setdefault("validation", []).append((step, v))
            log(f"{kind} {step}: validation {v}")
        if now - last_save > 60 or step == plan["steps"]:
            checkpoint()
            last_save = now
    return model, state


def native(onnx_bytes, meta):
    out = bytearray(b"VXOCRM\x00\x01")
    out += struct.pack("<I", len(meta))
    for k, v in meta:
        kb, vb = k.encode(), v.encode()
        out += struct.pack("<I", len(kb)) + kb + struct.pack("<I", len(vb)) + vb
    out += struct.pack("<Q", len(onnx_bytes)) + onnx_bytes
    return bytes(out)


def export(kind, model, out, band_growth):
    model = model.to(memory_format=torch.contiguous_format).eval()
    name = exported_name(kind)
    path = os.path.join(out, name + ".onnx")
    if kind == "det":
        x = torch.zeros(1, 3, *DET_INPUT)
        torch.onnx.export(nets.WithSigmoid(model), x, path, opset_version=11,
                          input_names=["image"], output_names=["prob"])
        # Without the key the engine grows each band by a quarter above and below.
        meta = [] if band_growth is None else [("vantelorix.band_growth", str(band_growth))]
    else:
        x = torch.zeros(1, 1, render.CROP_HEIGHT, 64)
        torch.onnx.export(model, x, path, opset_version=11, input_names=["crop"],
                          output_names=["scores"],
                          dynamic_axes={"crop": {3: "width"}, "scores": {3: "steps"}})
        meta = [("vantelorix.alphabet", texts.ALPHABET),
                ("vantelorix.crop_height", str(render.CROP_HEIGHT)),
                ("vantelorix.stride", str(render.STRIDE)),
                ("vantelorix.norm_mean", str(NORM_MEAN)),
                ("vantelorix.norm_std", str(NORM_STD))]
    m = onnx_fix.inline_identities(onnx.load(path))
    for k, v in meta:
        e = m.metadata_props.add()
        e.key, e.value = k, v
    m.producer_name = "vantelorix-training"
    onnx.checker.check_model(m)
    data = m.SerializeToString()
    with open(path, "wb") as f:
        f.write(data)
    with open(os.path.join(out, name + ".vxm"), "wb") as f:
        f.write(native(data, meta))


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--work", default=os.path.join(HERE, "work"), help="checkpoint folder")
    ap.add_argument("--out", default=os.path.join(HERE, "..", "..", "resources", "ocr-models"))
    ap.add_argument("--threads", type=int, default=0, help="training threads (0: cores - workers)")
    ap.add_argument("--workers", type=int, default=0, help="data processes (0: from the cores)")
    ap.add_argument("--scale", type=float, default=1.0, help="multiplies every phase's steps")
    ap.add_argument("--init", help="start from the exported models in this folder")
    ap.add_argument("--band-growth", type=float,
                    help="how much the engine grows a detected band's height for the crop it "
                    "reads (1.5 when not given)")
    ap.add_argument("--export-only", action="store_true",
                    help="export the last checkpoints as they are, without training")
    args = ap.parse_args()
    cores = os.cpu_count() or 1
    workers = args.workers or max(1, min(4, cores // 3 + 1))
    torch.set_num_threads(args.threads or max(1, cores - workers))
    torch.manual_seed(SEED)
    init = os.path.abspath(args.init) if args.init else None
    if init and os.path.abspath(args.out) == init:
        # The exported files are read at the start of each phase: write elsewhere.
        raise SystemExit("--out must differ from --init")
    for p in list(PLAN.values()) + list(FINE_PLAN.values()):
        p["steps"] = max(1, int(p["steps"] * args.scale))
    os.makedirs(args.work, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    log_file = open(os.path.join(args.work, "train.log"), "a", encoding="utf-8")

    def log(text):
        line = time.strftime("%H:%M:%S ") + text
        print(line, flush=True)
        log_file.write(line + "\n")
        log_file.flush()

    log(f"training on {torch.get_num_threads()} threads with {workers} data processes")
    # Trained further, each model keeps the figures of the run it started from.
    earlier = {}
    if init and os.path.exists(os.path.join(init, "training.json")):
        with open(os.path.join(init, "training.json"), encoding="utf-8") as f:
            earlier = json.load(f)
    figures = {}
    for kind in ("det", "rec"):
        model, state = train_phase(kind, args.work, workers, log, args.export_only, init)
        export(kind, model, args.out, args.band_growth)
        final = validate(kind, model)
        figures[kind] = {"steps": state["step"], "batch": (FINE_PLAN if init else PLAN)[kind]["batch"],
                         "minutes": round(state["seconds"] / 60, 1),
                         "final_loss": round(state["losses"][-1][1], 4) if state["losses"] else None,
                         "validation": {k: round(v, 4) for k, v in final.items()},
                         "from_bundled": bool(init)}
        if kind == "det" and args.band_growth is not None:
            figures[kind]["band_growth"] = args.band_growth
        if kind in earlier:
            figures[kind]["trained_further_from"] = earlier[kind]
        log(f"{kind}: exported, {figures[kind]}")
    files = sorted(f for f in os.listdir(args.out) if f.endswith((".onnx", ".vxm")))
    with open(os.path.join(args.out, "SHA256SUMS"), "w") as f:
        for name in files:
            f.write(f"{sha256(os.path.join(args.out, name))}  {name}\n")
    figures["cores"] = cores
    with open(os.path.join(args.out, "training.json"), "w") as f:
        json.dump(figures, f, indent=2, ensure_ascii=False)
        f.write("\n")
    log("done: " + json.dumps(figures))


if __name__ == "__main__":
    main()
