// The inspector's reading of a stored index's metadata map: readable names for the keys, the index
// steps' states as the interface's own words, dates as dates in the interface's language, channel
// layouts as channel counts and paths by their file name, so that no raw key or internal path is the
// first thing a user reads. Every key the indexing stores has a name here; a key without one (written
// by a newer program, say) is shown as the key itself, never as a phrase made up from it.
import type { MessageKey } from '../i18n/en';
import { formatDateTime, type Language, type Translate } from '../i18n/language';

const KEY_NAMES: Record<string, MessageKey> = {
  file_name: 'details.key.fileName',
  relative_path: 'details.key.relativePath',
  directory: 'details.key.directory',
  file_size_bytes: 'details.key.fileSize',
  file_modified_at: 'details.key.modifiedAt',
  file_extension: 'details.key.extension',
  media_type: 'details.key.mediaType',
  mime_type: 'details.key.mimeType',
  duration_ms: 'details.key.durationMs',
  bitrate_kbps: 'details.key.bitrate',
  video_codec: 'details.key.videoCodec',
  audio_codec: 'details.key.audioCodec',
  width: 'details.key.width',
  height: 'details.key.height',
  rotation: 'details.key.rotation',
  frame_rate: 'details.key.frameRate',
  audio_sample_rate: 'details.key.sampleRate',
  audio_channels: 'details.key.channels',
  capture_created_at: 'details.key.capturedAt',
  container_brand: 'details.key.containerBrand',
  color_primaries: 'details.key.colorPrimaries',
  color_transfer: 'details.key.colorTransfer',
  color_matrix: 'details.key.colorMatrix',
  derived_audio_path: 'details.key.derivedAudio',
  peaks_json_path: 'details.key.peaks',
  index_status: 'details.step.index',
  index_mode: 'details.step.mode',
  audio_index_status: 'details.step.audio',
  vad_index_status: 'details.step.voiceActivity',
  vad_segment_count: 'details.step.voiceSegments',
  sound_event_count: 'details.step.soundEvents',
  emotion_vad_count: 'details.step.emotions',
};

const STATES: Record<string, MessageKey> = {
  completed: 'details.stepState.completed',
  failed: 'details.stepState.failed',
  pending: 'details.stepState.pending',
  running: 'details.stepState.running',
  in_progress: 'details.stepState.inProgress',
  skipped: 'details.stepState.skipped',
  not_applicable: 'details.stepState.notApplicable',
  full: 'details.stepState.full',
  lightweight: 'details.stepState.lightweight',
  lightweight_completed: 'details.stepState.lightweightCompleted',
};

const MEDIA_TYPES: Record<string, MessageKey> = { video: 'tree.video', audio: 'tree.audio' };

/** The key's name in the interface's language, or null for a key the interface has no name for. */
export function metadataKeyName(t: Translate, key: string): string | null {
  const known = KEY_NAMES[key];
  return known ? t(known) : null;
}

// The channel layouts a probe writes: ffprobe's names renamed to speaker positions ("C", "L R", …),
// ffprobe's own names for the others, or a bare channel count from the container readers.
const NAMED_LAYOUTS: Record<string, { count: number; name: MessageKey }> = {
  C: { count: 1, name: 'details.channels.mono' },
  mono: { count: 1, name: 'details.channels.mono' },
  'L R': { count: 2, name: 'details.channels.stereo' },
  stereo: { count: 2, name: 'details.channels.stereo' },
  'L R C LFE Ls Rs': { count: 6, name: 'details.channels.surround51' },
  '5.1': { count: 6, name: 'details.channels.surround51' },
};
const POSITION = /^(L|R|C|LFE|Ls|Rs|Lb|Rb|Lc|Rc|Cs|Lw|Rw|Tfl|Tfr|Tfc|Tbl|Tbr|Tbc|Tc)$/;

/** "1 channel, mono" for what the probe stored as "C" or "1"; null for a layout it cannot read. */
export function channelsText(t: Translate, stored: string): string | null {
  const value = stored.trim();
  const count = (n: number) => t('details.channels.count', { count: n });
  const named = NAMED_LAYOUTS[value];
  if (named) return t('details.channels.named', { channels: count(named.count), layout: t(named.name) });
  if (/^\d+$/.test(value)) {
    const n = Number(value);
    return n === 1 ? t('details.channels.named', { channels: count(1), layout: t('details.channels.mono') }) : count(n);
  }
  const positions = value.split(/\s+/);
  if (positions.every((p) => POSITION.test(p))) return count(positions.length);
  return null;
}

const looksLikeDateKey = (key: string) => /(_at|_time|time|date)$/i.test(key);
const looksLikePath = (value: string) => /^(\/|[A-Za-z]:[\\/])/.test(value);

/** The value as a user reads it; `title` holds the stored text when the shown one differs. */
export function metadataValue(t: Translate, language: Language, key: string, value: string): { text: string; title?: string } {
  const state = STATES[value];
  if (state) return { text: t(state), title: value };
  if (key === 'media_type' && MEDIA_TYPES[value]) return { text: t(MEDIA_TYPES[value]), title: value };
  if (key === 'audio_channels') {
    const channels = channelsText(t, value);
    if (channels !== null) return { text: channels, title: value };
  }
  if (looksLikeDateKey(key)) {
    const n = Number(value);
    // Whole Unix seconds, or milliseconds; an ISO text as it is.
    const ms = Number.isFinite(n) && value.trim() !== '' ? (n > 1e11 ? n : n * 1000) : Date.parse(value);
    if (Number.isFinite(ms) && ms > 0) return { text: formatDateTime(language, new Date(ms)), title: value };
  }
  if (looksLikePath(value)) return { text: value.split(/[\\/]/).filter(Boolean).pop() ?? value, title: value };
  return { text: value };
}
