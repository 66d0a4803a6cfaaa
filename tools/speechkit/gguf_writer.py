"""Minimal GGUF (version 3) writer for the speech kit's model files.

Writes metadata values (int32, uint32, float32, string, arrays of int32/float32/string) and f32/f16 tensors.
Tensor shapes are given in ggml order (fastest dimension first), which is numpy's shape reversed.
Only the standard library and numpy are needed, so Debian's own python3 runs it.
"""
import struct

import numpy as np

ALIGNMENT = 32
_UINT32, _INT32, _FLOAT32, _STRING, _ARRAY = 4, 5, 6, 8, 9
GGML_F32, GGML_F16 = 0, 1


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


def write_gguf(path, metadata, tensors):
    """metadata: dict key -> value; tensors: list of (name, numpy array, ggml type); numpy's shape is reversed."""
    header = b"GGUF" + struct.pack("<IQQ", 3, len(tensors), len(metadata))
    kv = b"".join(_string(k) + _value(v) for k, v in metadata.items())
    infos = b""
    blobs = []
    offset = 0
    for name, array, ggml_type in tensors:
        data = np.ascontiguousarray(array, dtype=np.float16 if ggml_type == GGML_F16 else np.float32).tobytes()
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
