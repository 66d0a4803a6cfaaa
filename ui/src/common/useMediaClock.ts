// The clock a view writes one file's times with: the user's choice of timecode or seconds (the
// setting "ui.time_format", read once for the whole page and changed through `setTimeFormat`) and
// the file's frame rate, from the probe the index stored (its "frame_rate" entry). Until both are
// read, and for a file not yet indexed, times count at the fallback rate. The editor hands its
// file's clock to everything inside it through `MediaClockContext` (`useClock()`).
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { backend } from '../client/commands';
import { useOnReconnect } from '../client/hooks';
import { defaultClock, FALLBACK_FRAME_RATE, frameRateOf, TIME_FORMAT_SETTING, timeFormatOf, type MediaClock, type TimeFormat } from './timecode';

let format: TimeFormat = 'timecode';
let read: Promise<void> | null = null;
const listeners = new Set<() => void>();

function adopt(next: TimeFormat): void {
  if (next === format) return;
  format = next;
  for (const l of listeners) l();
}

function readFormat(): Promise<void> {
  read = backend.getConfigValue(TIME_FORMAT_SETTING).then(
    (v) => adopt(timeFormatOf(v)),
    () => undefined,
  );
  return read;
}

const store = {
  subscribe(listener: () => void): () => void {
    listeners.add(listener);
    if (!read) void readFormat();
    return () => listeners.delete(listener);
  },
  snapshot: (): TimeFormat => format,
};

/** Stores the choice; every clock on the page follows once the back end has it. */
export async function setTimeFormat(next: TimeFormat): Promise<void> {
  await backend.setConfigValue(TIME_FORMAT_SETTING, next);
  adopt(next);
}

export function useTimeFormat(): TimeFormat {
  useOnReconnect(() => void readFormat());
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

const rates = new Map<string, Promise<number>>();

function frameRate(workspaceId: number, relativePath: string): Promise<number> {
  const key = `${workspaceId}\n${relativePath}`;
  let rate = rates.get(key);
  if (!rate) {
    rate = backend.getWorkspaceMediaIndexAsset(workspaceId, relativePath).then(
      (asset) => frameRateOf(asset?.metadata?.['frame_rate']),
      () => FALLBACK_FRAME_RATE,
    );
    // A file indexed later gets its rate read again next time.
    void rate.then((fps) => fps === FALLBACK_FRAME_RATE && rates.delete(key));
    rates.set(key, rate);
  }
  return rate;
}

/** The file's length as its index stored it (what the library and the inspector show), null until known. */
export function useMediaDurationMs(workspaceId: number | null, relativePath: string | null): number | null {
  const [duration, setDuration] = useState<number | null>(null);
  useEffect(() => {
    setDuration(null);
    if (workspaceId === null || relativePath === null) return;
    let live = true;
    backend.getWorkspaceMediaIndexAsset(workspaceId, relativePath).then(
      (asset) => live && setDuration(asset?.durationMs ?? null),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [workspaceId, relativePath]);
  return duration;
}

/** The clock of one file of a workspace (relative to its folder); null: no file, the fallback rate. */
export function useMediaClock(workspaceId: number | null, relativePath: string | null): MediaClock {
  const chosen = useTimeFormat();
  const [fps, setFps] = useState(FALLBACK_FRAME_RATE);
  useEffect(() => {
    if (workspaceId === null || relativePath === null) return setFps(FALLBACK_FRAME_RATE);
    let live = true;
    void frameRate(workspaceId, relativePath).then((r) => live && setFps(r));
    return () => {
      live = false;
    };
  }, [workspaceId, relativePath]);
  // One object while neither changes: the transcript's rows are redrawn only when the clock is.
  return useMemo(() => ({ format: chosen, fps }), [chosen, fps]);
}

export const MediaClockContext = createContext<MediaClock>(defaultClock);

/** The clock of the file the surrounding view shows. */
export const useClock = (): MediaClock => useContext(MediaClockContext);
