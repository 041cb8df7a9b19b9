"""The two networks: a small fully convolutional word-region detector and a convolutional
line recogniser trained with CTC. Only operators OpenCV 4.6's ONNX importer reads are used
(Conv, BatchNormalization folded at export, Relu, MaxPool, Add, Resize nearest, Sigmoid)."""

import torch
from torch import nn
import torch.nn.functional as F

CROP_HEIGHT = 32
STRIDE = 4


def cbr(cin, cout, k=3, s=1, d=1, pad=None):
    if pad is None:
        pad = (d * (k[0] - 1) // 2, d * (k[1] - 1) // 2) if isinstance(k, tuple) else d * (k - 1) // 2
    return nn.Sequential(nn.Conv2d(cin, cout, k, s, pad, dilation=d, bias=False),
                         nn.BatchNorm2d(cout), nn.ReLU(inplace=True))


class Detector(nn.Module):
    """RGB in [0, 1] -> logit per pixel that it lies in a word's core band. Sides must be
    multiples of 8."""

    def __init__(self):
        super().__init__()
        self.s2 = nn.Sequential(cbr(3, 16, s=2), cbr(16, 16))
        self.s4 = nn.Sequential(cbr(16, 32, s=2), cbr(32, 32))
        self.s8 = nn.Sequential(cbr(32, 64, s=2), cbr(64, 64), cbr(64, 64, d=2), cbr(64, 64, d=4))
        self.lat4 = nn.Conv2d(32, 64, 1)
        self.up4 = cbr(64, 32)
        self.lat2 = nn.Conv2d(16, 32, 1)
        self.up2 = cbr(32, 16)
        self.head = nn.Conv2d(16, 1, 1)

    def forward(self, x):
        f2 = self.s2(x)
        f4 = self.s4(f2)
        f8 = self.s8(f4)
        u4 = self.up4(F.interpolate(f8, scale_factor=2.0, mode="nearest") + self.lat4(f4))
        u2 = self.up2(F.interpolate(u4, scale_factor=2.0, mode="nearest") + self.lat2(f2))
        return F.interpolate(self.head(u2), scale_factor=2.0, mode="nearest")


class Recognizer(nn.Module):
    """Grey crop 1 x 1 x 32 x N, normalised (g / 255 - 0.5) / 0.5 -> 1 x C x 1 x N / 4 class
    logits."""

    def __init__(self, classes):
        super().__init__()
        self.body = nn.Sequential(
            cbr(1, 16), nn.MaxPool2d(2, 2),
            cbr(16, 32), nn.MaxPool2d(2, 2),
            cbr(32, 64), nn.MaxPool2d((2, 1), (2, 1)),
            cbr(64, 96), cbr(96, 96), nn.MaxPool2d((2, 1), (2, 1)),
            cbr(96, 160, k=(2, 3), pad=(0, 1)),
            cbr(160, 160, k=(1, 5)),
            cbr(160, 160, k=(1, 5), d=2),
        )
        self.head = nn.Conv2d(160, classes, 1)

    def forward(self, x):
        return self.head(self.body(x))


class WithSigmoid(nn.Module):
    def __init__(self, net):
        super().__init__()
        self.net = net

    def forward(self, x):
        return torch.sigmoid(self.net(x))
