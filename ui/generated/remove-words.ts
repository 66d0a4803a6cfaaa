// Generated at build time from smart removal's settings. Do not edit.
// The default "settings.remove_words" and the range the command clamps each number into.
export const REMOVE_WORDS = {
  "defaults": {
    "duplicate": {
      "maxFrequency": 6,
      "minLength": 2,
      "prefixOffset": 0,
      "suffixOffset": 0
    },
    "filler": {
      "prefixOffset": 0,
      "suffixOffset": 0,
      "words": [
        "嗯",
        "啊",
        "呃",
        "额",
        "唉",
        "那个",
        "这个",
        "就是说",
        "其实",
        "you know",
        "i mean",
        "kind of",
        "sort of",
        "um",
        "uh",
        "ah",
        "er",
        "erm",
        "hmm",
        "mm"
      ]
    },
    "pause": {
      "minDurationMs": 800,
      "prefixPaddingMs": 0,
      "suffixPaddingMs": 0
    }
  },
  "highest": {
    "duplicate": {
      "maxFrequency": 20,
      "minLength": 40,
      "prefixOffset": 3000,
      "suffixOffset": 3000
    },
    "filler": {
      "prefixOffset": 3000,
      "suffixOffset": 3000
    },
    "pause": {
      "minDurationMs": 10000,
      "prefixPaddingMs": 3000,
      "suffixPaddingMs": 3000
    }
  },
  "lowest": {
    "duplicate": {
      "maxFrequency": 2,
      "minLength": 2,
      "prefixOffset": 0,
      "suffixOffset": 0
    },
    "filler": {
      "prefixOffset": 0,
      "suffixOffset": 0
    },
    "pause": {
      "minDurationMs": 0,
      "prefixPaddingMs": 0,
      "suffixPaddingMs": 0
    }
  }
} as const;
