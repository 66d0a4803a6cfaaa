// What "Index workspace" takes and what it leaves: a whole-workspace (or folder) run indexes the
// videos not indexed yet and passes over audio files and names that begin with "."; the audio files
// not indexed yet are counted here, a few by name, with the one action that indexes them. The
// section stays a few lines high however many files wait, so the tree above keeps its room.
import { useT } from '../i18n/messages';

// Waiting audio files named before the rest are only counted.
const NAMED = 3;

export function IndexScope({
  videos,
  leftOut,
  waitingAudio,
  busy,
  onIndexAudio,
}: {
  videos: number;
  leftOut: number;
  waitingAudio: readonly string[];
  busy: boolean;
  onIndexAudio(): void;
}) {
  const t = useT();
  if (waitingAudio.length === 0 && leftOut === 0) return null;
  const names = waitingAudio.slice(0, NAMED).map((path) => path.split('/').pop() ?? path);
  const rest = waitingAudio.length - names.length;
  const files = rest > 0 ? t('scope.andMore', { names: names.join(', '), count: rest }) : names.join(', ');
  return (
    <section className="index-scope" aria-label={t('scope.label')}>
      <p>{t('scope.takes', { videos: String(videos) })}</p>
      {leftOut > 0 && <p>{t('scope.leftOut', { count: leftOut })}</p>}
      {waitingAudio.length > 0 && (
        <>
          <p className="index-scope-names" title={waitingAudio.join('\n')}>
            {t('scope.audioWait', { count: String(waitingAudio.length), files })}
          </p>
          <button type="button" disabled={busy} onClick={onIndexAudio}>
            {t('scope.indexAudio', { count: String(waitingAudio.length) })}
          </button>
        </>
      )}
    </section>
  );
}
