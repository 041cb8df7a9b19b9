"""Turns the exporter's Identity nodes over shared initializers (equal constants it folded
into one) back into plain initializers: OpenCV 4.6 cannot import an Identity of a constant."""

import onnx


def inline_identities(model):
    g = model.graph
    inits = {t.name: t for t in g.initializer}
    keep = []
    for n in g.node:
        if n.op_type == "Identity" and n.input[0] in inits:
            t = onnx.TensorProto()
            t.CopyFrom(inits[n.input[0]])
            t.name = n.output[0]
            g.initializer.append(t)
            inits[t.name] = t
        else:
            keep.append(n)
    del g.node[:]
    g.node.extend(keep)
    return model
