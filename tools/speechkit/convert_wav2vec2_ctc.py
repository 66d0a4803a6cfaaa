"""Converts a published wav2vec2 CTC checkpoint (a folder with config.json, vocab.json and
model.safetensors, or pytorch_model.bin when torch is installed) into the kit's GGUF alignment model.

The positional convolution's weight normalisation is folded (w = g * v / |v|, the norm taken per kernel
position), the tensors are renamed to the kit's layout, and the vocabulary travels as
"tokenizer.ggml.tokens" in id order. Matrices are written as f16 (or q8_0 where their rows allow it, or
f32 with --f32); biases and norms stay f32.

usage: /usr/bin/python3 convert_wav2vec2_ctc.py CHECKPOINT_DIR OUTPUT.gguf [--f32 | --q8_0]
The output name is the one the alignment lookup expects, for example
wav2vec2-large-xlsr-53-chinese-zh-cn-q8_0.gguf in the model folder.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gguf_writer import GGML_F16, GGML_F32, GGML_Q8_0, write_gguf  # noqa: E402

_DTYPES = {"F32": np.float32, "F16": np.float16, "F64": np.float64}


def read_safetensors(path):
    with open(path, "rb") as f:
        n = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(n))
        data = f.read()
    out = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        begin, end = info["data_offsets"]
        raw = data[begin:end]
        if info["dtype"] == "BF16":
            bits = np.frombuffer(raw, dtype=np.uint16).astype(np.uint32) << 16
            array = bits.view(np.float32)
        else:
            array = np.frombuffer(raw, dtype=_DTYPES[info["dtype"]])
        out[name] = array.reshape(info["shape"]).astype(np.float32)
    return out


def read_checkpoint(folder):
    safetensors = os.path.join(folder, "model.safetensors")
    if os.path.exists(safetensors):
        return read_safetensors(safetensors)
    import torch  # only for the older pickle checkpoints

    state = torch.load(os.path.join(folder, "pytorch_model.bin"), map_location="cpu")
    return {k: v.float().numpy() for k, v in state.items()}


def fold_weight_norm(state, prefix):
    for g_name, v_name in ((prefix + "weight_g", prefix + "weight_v"),
                           (prefix + "parametrizations.weight.original0", prefix + "parametrizations.weight.original1")):
        if g_name in state:
            g, v = state[g_name], state[v_name]
            norm = np.sqrt((v.astype(np.float64) ** 2).sum(axis=(0, 1), keepdims=True))
            return (g * v / norm).astype(np.float32)
    return state[prefix + "weight"]


def kit_tensors(state, config):
    s = {k[len("wav2vec2."):] if k.startswith("wav2vec2.") else k: v for k, v in state.items()}
    t = {}
    layer = config.get("feat_extract_norm", "group") == "layer"
    for i in range(len(config["conv_dim"])):
        p = f"feature_extractor.conv_layers.{i}."
        t[f"fe.conv.{i}.weight"] = s[p + "conv.weight"]
        if config.get("conv_bias", False):
            t[f"fe.conv.{i}.bias"] = s[p + "conv.bias"]
        if layer or i == 0:
            t[f"fe.conv.{i}.norm.weight"] = s[p + "layer_norm.weight"]
            t[f"fe.conv.{i}.norm.bias"] = s[p + "layer_norm.bias"]
    t["fp.norm.weight"] = s["feature_projection.layer_norm.weight"]
    t["fp.norm.bias"] = s["feature_projection.layer_norm.bias"]
    t["fp.proj.weight"] = s["feature_projection.projection.weight"]
    t["fp.proj.bias"] = s["feature_projection.projection.bias"]
    t["enc.pos_conv.weight"] = fold_weight_norm(s, "encoder.pos_conv_embed.conv.")
    t["enc.pos_conv.bias"] = s["encoder.pos_conv_embed.conv.bias"]
    t["enc.norm.weight"] = s["encoder.layer_norm.weight"]
    t["enc.norm.bias"] = s["encoder.layer_norm.bias"]
    for i in range(config["num_hidden_layers"]):
        p = f"encoder.layers.{i}."
        q = f"enc.layers.{i}."
        for ours, theirs in (("q", "q_proj"), ("k", "k_proj"), ("v", "v_proj"), ("o", "out_proj")):
            t[q + f"attn.{ours}.weight"] = s[p + f"attention.{theirs}.weight"]
            t[q + f"attn.{ours}.bias"] = s[p + f"attention.{theirs}.bias"]
        t[q + "ln1.weight"] = s[p + "layer_norm.weight"]
        t[q + "ln1.bias"] = s[p + "layer_norm.bias"]
        t[q + "ln2.weight"] = s[p + "final_layer_norm.weight"]
        t[q + "ln2.bias"] = s[p + "final_layer_norm.bias"]
        t[q + "ff.up.weight"] = s[p + "feed_forward.intermediate_dense.weight"]
        t[q + "ff.up.bias"] = s[p + "feed_forward.intermediate_dense.bias"]
        t[q + "ff.down.weight"] = s[p + "feed_forward.output_dense.weight"]
        t[q + "ff.down.bias"] = s[p + "feed_forward.output_dense.bias"]
    t["lm_head.weight"] = s["lm_head.weight"]
    t["lm_head.bias"] = s["lm_head.bias"]
    return t


def metadata(config, tokens):
    return {
        "general.architecture": "wav2vec2",
        "wav2vec2.feat_extract_norm": config.get("feat_extract_norm", "group"),
        "wav2vec2.do_stable_layer_norm": 1 if config.get("do_stable_layer_norm", False) else 0,
        "wav2vec2.conv_bias": 1 if config.get("conv_bias", False) else 0,
        "wav2vec2.conv_dim": list(config["conv_dim"]),
        "wav2vec2.conv_kernel": list(config["conv_kernel"]),
        "wav2vec2.conv_stride": list(config["conv_stride"]),
        "wav2vec2.hidden_size": config["hidden_size"],
        "wav2vec2.num_hidden_layers": config["num_hidden_layers"],
        "wav2vec2.num_attention_heads": config["num_attention_heads"],
        "wav2vec2.intermediate_size": config["intermediate_size"],
        "wav2vec2.num_conv_pos_embeddings": config.get("num_conv_pos_embeddings", 128),
        "wav2vec2.num_conv_pos_embedding_groups": config.get("num_conv_pos_embedding_groups", 16),
        "wav2vec2.layer_norm_eps": float(config.get("layer_norm_eps", 1e-5)),
        "wav2vec2.vocab_size": config["vocab_size"],
        "wav2vec2.pad_token_id": config.get("pad_token_id", 0),
        "tokenizer.ggml.tokens": tokens,
    }


def tensor_type(name, array, mode):
    if mode == "f32" or array.ndim < 2:
        return GGML_F32
    # Convolution kernels feed im2col's product as they are; q8_0 needs rows in blocks of 32.
    if mode == "q8_0" and not name.startswith(("fe.conv.", "enc.pos_conv.")) and array.shape[-1] % 32 == 0:
        return GGML_Q8_0
    return GGML_F16


def convert(folder, output, mode="f16"):
    with open(os.path.join(folder, "config.json"), encoding="utf-8") as f:
        config = json.load(f)
    with open(os.path.join(folder, "vocab.json"), encoding="utf-8") as f:
        vocab = json.load(f)
    tokens = [""] * config["vocab_size"]
    for token, index in vocab.items():
        if 0 <= index < len(tokens):
            tokens[index] = token
    t = kit_tensors(read_checkpoint(folder), config)
    write_gguf(output, metadata(config, tokens), [(n, a, tensor_type(n, a, mode)) for n, a in t.items()])


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    if len(args) != 2 or any(f not in ("--f32", "--q8_0") for f in flags) or len(flags) > 1:
        sys.exit(__doc__)
    convert(args[0], args[1], flags[0][2:] if flags else "f16")
