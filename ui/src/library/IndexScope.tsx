// What "Index workspace" takes and what it leaves: a whole-workspace (or folder) run indexes the
// videos not indexed yet and passes over audio files and names that begin with "."; the audio files
// not indexed yet are counted here, a few by name, with the one action that indexes them. However
// many files wait, only the list of names is shortened (a few names, each on a line of its own and
// cut to it, then how many more): the sentence saying why they wait is always read whole, and the
// section stays a few lines high, so the tree above keeps its room.
import { useT } from '../i18n/messages';

// Waiting audio files named before the rest are only counted.
const NAMED = 3;

const fileName = (path: string) => path.split('/').pop() ?? path;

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
  const named = waitingAudio.slice(0, NAMED);
  const unnamed = waitingAudio.slice(NAMED);
  return (
    <section className="index-scope" aria-label={t('scope.label')}>
      <p>{t('scope.takes', { videos: String(videos) })}</p>
      {leftOut > 0 && <p>{t('scope.leftOut', { count: leftOut })}</p>}
      {waitingAudio.length > 0 && (
        <>
          <p>{t('scope.audioWait', { count: String(waitingAudio.length) })}</p>
          <ul className="index-scope-names" aria-label={t('scope.names')}>
            {named.map((path) => (
              <li key={path} title={path}>
                {fileName(path)}
              </li>
            ))}
          </ul>
          {unnamed.length > 0 && <p title={unnamed.join('\n')}>{t('scope.andMore', { count: unnamed.length })}</p>}
          <p>{t('scope.audioNamed')}</p>
          <button type="button" disabled={busy} onClick={onIndexAudio}>
            {t('scope.indexAudio', { count: String(waitingAudio.length) })}
          </button>
        </>
      )}
    </section>
  );
}
