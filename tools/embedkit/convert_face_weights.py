"""Converts the face networks' TF.js weights (JSON manifests with their .bin shards) into the embedding
kit's two GGUF model files.

  convert_face_weights.py detector <model dir> <out.gguf>     tiny face detector + 68-point landmarks
  convert_face_weights.py recognizer <model dir> <out.gguf>   128-value face descriptor network and the
                                                               512-value kernel embedding over it

Each manifest entry names a tensor, its shape and either raw float32 data or uint8 data with a scale and
a minimum (value = q * scale + min). Tensors keep their TF.js names under a prefix and their TF layout
(row-major; filters are [height, width, in, out]); the kit reads them by name.
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "speechkit"))
from gguf_writer import GGML_F32, write_gguf  # noqa: E402

ARCH = "tamrix-face"
KERNEL_FEATURES = 512


def read_manifest(model_dir, name):
    with open(os.path.join(model_dir, name + "-weights_manifest.json"), encoding="utf-8") as f:
        groups = json.load(f)
    tensors = []
    for group in groups:
        data = b"".join(open(os.path.join(model_dir, p), "rb").read() for p in group["paths"])
        offset = 0
        for spec in group["weights"]:
            count = int(np.prod(spec["shape"])) if spec["shape"] else 1
            quant = spec.get("quantization")
            if quant is None:
                if spec["dtype"] != "float32":
                    raise SystemExit(f"{spec['name']}: unsupported dtype {spec['dtype']}")
                values = np.frombuffer(data, dtype="<f4", count=count, offset=offset)
                offset += 4 * count
            elif quant["dtype"] == "uint8":
                q = np.frombuffer(data, dtype=np.uint8, count=count, offset=offset).astype(np.float64)
                values = (q * quant["scale"] + quant["min"]).astype(np.float32)
                offset += count
            else:
                raise SystemExit(f"{spec['name']}: unsupported quantization {quant['dtype']}")
            tensors.append((spec["name"], values.reshape(spec["shape"]).astype(np.float32)))
        if offset != len(data):
            raise SystemExit(f"{name}: {len(data) - offset} bytes left over")
    return tensors


def main():
    kind, model_dir, out = sys.argv[1:4]
    if kind == "detector":
        tensors = [("detector/" + n, a) for n, a in read_manifest(model_dir, "tiny_face_detector_model")]
        tensors += [("landmarks/" + n, a) for n, a in read_manifest(model_dir, "face_landmark_68_tiny_model")]
        metadata = {
            "general.architecture": ARCH,
            f"{ARCH}.role": "detector",
            f"{ARCH}.detector.input_size": 416,
            f"{ARCH}.detector.iou_threshold": 0.4,
            f"{ARCH}.detector.mean_rgb": [117.001, 114.697, 97.404],
            f"{ARCH}.detector.anchors": [1.603231, 2.094468, 6.041143, 7.080126, 2.882459, 3.518061,
                                         4.266906, 5.178857, 9.041765, 10.66308],
            f"{ARCH}.landmarks.mean_rgb": [122.782, 117.001, 104.298],
        }
    elif kind == "recognizer":
        tensors = [("recognizer/" + n, a) for n, a in read_manifest(model_dir, "face_recognition_model")]
        # The descriptor network was trained so that one person's faces lie within a Euclidean distance of
        # about 0.6; the program compares faces by cosine distance. Random Fourier features of a Gaussian
        # kernel turn the one into the other: the cosine of two embeddings approximates
        # exp(-|d1 - d2|^2 / (2 sigma^2)), and sigma puts the distance 0.6 at a cosine distance of 0.5.
        sigma = math.sqrt(0.36 / (2 * math.log(2)))
        rng = np.random.default_rng(20240611)
        projection = (rng.standard_normal((128, KERNEL_FEATURES)) / sigma).astype(np.float32)
        phase = rng.uniform(0, 2 * math.pi, KERNEL_FEATURES).astype(np.float32)
        tensors += [("recognizer/kernel/projection", projection), ("recognizer/kernel/phase", phase)]
        metadata = {
            "general.architecture": ARCH,
            f"{ARCH}.role": "recognizer",
            f"{ARCH}.recognizer.mean_rgb": [122.782, 117.001, 104.298],
            f"{ARCH}.recognizer.kernel_sigma": sigma,
        }
    else:
        raise SystemExit("kind must be detector or recognizer")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    write_gguf(out, metadata, [(n, a, GGML_F32) for n, a in tensors])


if __name__ == "__main__":
    main()
