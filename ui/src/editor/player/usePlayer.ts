// The editor's player for one open file: an HTML media element where the page is served over the
// loopback address (the headless front end), the embedded player in the desktop window. The
// address may ask for the other one ("?player=embedded" or "?player=element").
import { useEffect, useState } from 'react';
import { backend } from '../../client/commands';
import { bridge } from '../../client/bridge';
import { EmbeddedPlayer } from './embeddedPlayer';
import { HtmlMediaPlayer } from './htmlMediaPlayer';
import type { MediaPlayer, PlayerSnapshot } from './mediaPlayer';

export type PlayerKind = 'element' | 'embedded';

export function playerKind(): PlayerKind {
  const asked = new URLSearchParams(location.search).get('player');
  if (asked === 'embedded' || asked === 'element') return asked;
  return location.protocol === 'http:' || location.protocol === 'https:' ? 'element' : 'embedded';
}

export function embeddedCommands(windowLabel: string) {
  return {
    init: () => backend.initAvPlayer(windowLabel),
    load: (path: string) => backend.loadAvPlayerMedia(path, windowLabel),
    setPlaying: (playing: boolean) => backend.setAvPlayerPlaying(windowLabel, playing),
    seek: (seconds: number) => backend.seekAvPlayer(windowLabel, seconds),
    setVolume: (volume: number) => backend.setAvPlayerVolume(windowLabel, volume),
    setRate: (rate: number) => backend.setAvPlayerRate(windowLabel, rate),
    place: (ratio: Parameters<typeof backend.setAvPlayerMarginRatio>[1]) => backend.setAvPlayerMarginRatio(windowLabel, ratio),
    state: () => backend.getAvPlayerState(windowLabel),
    destroy: () => backend.destroyAvPlayer(windowLabel),
  };
}

// Creates the player once its element (or, for the embedded one, the box it covers) is on the
// page, opens `path` in it, and hands it out; null until then.
export function useMediaPlayer(kind: PlayerKind, host: HTMLElement | null, path: string | null, report: (error: unknown) => void): MediaPlayer | null {
  const [player, setPlayer] = useState<MediaPlayer | null>(null);
  useEffect(() => {
    if (!host || !path) return;
    let made: MediaPlayer | null = null;
    let gone = false;
    (async () => {
      if (kind === 'element') {
        made = new HtmlMediaPlayer(host as HTMLMediaElement, (p) => bridge().convertFileSrc(p));
      } else {
        const embedded = await EmbeddedPlayer.create(embeddedCommands(bridge().label));
        embedded.follow(host);
        made = embedded;
      }
      if (gone) return void made.destroy();
      await made.load(path);
      if (!gone) setPlayer(made);
      // A player let go while it opened its file (the editor closed, another file opened) fails no one.
    })().catch((e: unknown) => gone || report(e));
    return () => {
      gone = true;
      setPlayer(null);
      void made?.destroy().catch(report);
    };
  }, [kind, host, path, report]);
  return player;
}

const idle: PlayerSnapshot = { currentTime: 0, duration: 0, playing: false, rate: 1, volume: 1, ready: false };

// The player's state for rendering (re-rendered on every report, so use it where that is cheap).
export function usePlayerSnapshot(player: MediaPlayer | null): PlayerSnapshot {
  const [snapshot, setSnapshot] = useState(idle);
  useEffect(() => {
    if (!player) return;
    setSnapshot(player.snapshot());
    const stop = player.subscribe(setSnapshot);
    return () => void stop();
  }, [player]);
  return snapshot;
}
