// The inspector's reading of a stored index's metadata map: readable names for the keys, the index
// steps' states as the interface's own words, dates as dates and paths by their file name, so that
// no raw key or internal path is the first thing a user reads.
import type { MessageKey } from '../i18n/en';
import type { Translate } from '../i18n/language';

const KEY_NAMES: Record<string, MessageKey> = {
  index_status: 'details.step.index',
  index_mode: 'details.step.mode',
  vad_index_status: 'details.step.voiceActivity',
  vad_segment_count: 'details.step.voiceSegments',
  sound_event_count: 'details.step.soundEvents',
  emotion_vad_count: 'details.step.emotions',
  video_codec: 'details.key.videoCodec',
  audio_codec: 'details.key.audioCodec',
  width: 'details.key.width',
  height: 'details.key.height',
  frame_rate: 'details.key.frameRate',
  audio_sample_rate: 'details.key.sampleRate',
  audio_channels: 'details.key.channels',
  bitrate_kbps: 'details.key.bitrate',
  mime_type: 'details.key.mimeType',
  file_extension: 'details.key.extension',
};

const STATES: Record<string, MessageKey> = {
  completed: 'details.stepState.completed',
  failed: 'details.stepState.failed',
  pending: 'details.stepState.pending',
  running: 'details.stepState.running',
  skipped: 'details.stepState.skipped',
  full: 'details.stepState.full',
  lightweight: 'details.stepState.lightweight',
  lightweight_completed: 'details.stepState.lightweightCompleted',
};

export function metadataKeyName(t: Translate, key: string): string {
  const known = KEY_NAMES[key];
  if (known) return t(known);
  const words = key.replace(/[_-]+/g, ' ').trim();
  return words.charAt(0).toUpperCase() + words.slice(1);
}

const looksLikeDateKey = (key: string) => /(_at|_time|time|date)$/i.test(key);
const looksLikePath = (value: string) => /^(\/|[A-Za-z]:[\\/])/.test(value);

/** The value as a user reads it; `title` holds the stored text when the shown one differs. */
export function metadataValue(t: Translate, key: string, value: string): { text: string; title?: string } {
  const state = STATES[value];
  if (state) return { text: t(state), title: value };
  if (looksLikeDateKey(key)) {
    const n = Number(value);
    // Whole Unix seconds, or milliseconds; an ISO text as it is.
    const ms = Number.isFinite(n) && value.trim() !== '' ? (n > 1e11 ? n : n * 1000) : Date.parse(value);
    if (Number.isFinite(ms) && ms > 0) return { text: new Date(ms).toLocaleString(), title: value };
  }
  if (looksLikePath(value)) return { text: value.split(/[\\/]/).filter(Boolean).pop() ?? value, title: value };
  return { text: value };
}
