"""Minimal GGUF (version 3) writer for the speech kit's model files.

Writes metadata values (int32, uint32, float32, string, arrays of int32/float32/string) and f32/f16 tensors.
Tensor shapes are given in ggml order (fastest dimension first), which is numpy's shape reversed.
Only the standard library and numpy are needed, so Debian's own python3 runs it.
"""
import struct

import numpy as np

ALIGNMENT = 32
_UINT32, _INT32, _FLOAT32, _STRING, _ARRAY = 4, 5, 6, 8, 9
GGML_F32, GGML_F16, GGML_Q8_0 = 0, 1, 8


def _string(s):
    b = s.encode("utf-8")
    return struct.pack("<Q", len(b)) + b


def _value(v):
    if isinstance(v, str):
        return struct.pack("<I", _STRING) + _string(v)
    if isinstance(v, bool):
        raise TypeError("booleans are not used")
    if isinstance(v, int):
        return struct.pack("<Ii", _INT32, v)
    if isinstance(v, float):
        return struct.pack("<If", _FLOAT32, v)
    if isinstance(v, (list, tuple)):
        if all(isinstance(x, str) for x in v):
            return struct.pack("<IIQ", _ARRAY, _STRING, len(v)) + b"".join(_string(x) for x in v)
        if all(isinstance(x, int) for x in v):
            return struct.pack("<IIQ", _ARRAY, _INT32, len(v)) + struct.pack(f"<{len(v)}i", *v)
        return struct.pack("<IIQ", _ARRAY, _FLOAT32, len(v)) + struct.pack(f"<{len(v)}f", *v)
    raise TypeError(f"unsupported metadata value {v!r}")


def _q8_0(array):
    """ggml's q8_0: blocks of 32 values along the fastest dimension, an f16 scale then 32 int8 values."""
    blocks = np.ascontiguousarray(array, dtype=np.float32).reshape(-1, 32)
    scale = np.abs(blocks).max(axis=1) / 127.0
    safe = np.where(scale == 0, 1.0, scale)
    q = np.clip(np.rint(blocks / safe[:, None]), -127, 127).astype(np.int8)
    out = np.empty(len(blocks), dtype=[("d", "<f2"), ("q", "i1", 32)])
    out["d"] = scale.astype(np.float16)
    out["q"] = q
    return out.tobytes()


def write_gguf(path, metadata, tensors):
    """metadata: dict key -> value; tensors: list of (name, numpy array, ggml type); numpy's shape is reversed."""
    header = b"GGUF" + struct.pack("<IQQ", 3, len(tensors), len(metadata))
    kv = b"".join(_string(k) + _value(v) for k, v in metadata.items())
    infos = b""
    blobs = []
    offset = 0
    for name, array, ggml_type in tensors:
        data = _q8_0(array) if ggml_type == GGML_Q8_0 else np.ascontiguousarray(
            array, dtype=np.float16 if ggml_type == GGML_F16 else np.float32).tobytes()
        ne = list(reversed(array.shape)) or [1]
        infos += _string(name) + struct.pack("<I", len(ne)) + struct.pack(f"<{len(ne)}Q", *ne)
        infos += struct.pack("<IQ", ggml_type, offset)
        pad = (-len(data)) % ALIGNMENT
        blobs.append(data + b"\0" * pad)
        offset += len(data) + pad
    head = header + kv + infos
    head += b"\0" * ((-len(head)) % ALIGNMENT)
    with open(path, "wb") as out:
        out.write(head)
        for blob in blobs:
            out.write(blob)
