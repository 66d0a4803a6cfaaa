// What "Index workspace" takes and what it leaves waiting: a whole-workspace (or folder) run
// indexes the videos, and audio files only when they are named; the audio files not indexed yet are
// listed here with the one action that indexes them.
import { useT } from '../i18n/messages';

export function IndexScope({
  videos,
  waitingAudio,
  busy,
  onIndexAudio,
}: {
  videos: number;
  waitingAudio: readonly string[];
  busy: boolean;
  onIndexAudio(): void;
}) {
  const t = useT();
  if (waitingAudio.length === 0) return null;
  return (
    <section className="index-scope" aria-label={t('scope.label')}>
      <p>{t('scope.takes', { videos: String(videos) })}</p>
      <p>{t('scope.audioWait', { count: String(waitingAudio.length), files: waitingAudio.join(', ') })}</p>
      <button type="button" disabled={busy} onClick={onIndexAudio}>
        {t('scope.indexAudio', { count: String(waitingAudio.length) })}
      </button>
    </section>
  );
}
