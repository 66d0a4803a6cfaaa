// The editor view: the main window's centre area while "editor" is chosen. It edits the file that
// was opened in it (openMedia.ts); with none, it asks for one.
import { useEffect, useRef, useState } from 'react';
import { useViewShown, type ViewProps } from '../common/viewProps';
import { useT } from '../i18n/messages';
import { FileEditor } from './FileEditor';
import { openInEditor, useMediaToOpen } from '../common/openMedia';
import './editor.css';

export function EditorView({ workspace }: ViewProps) {
  const t = useT();
  const media = useMediaToOpen();
  const [typed, setTyped] = useState('');
  // The view stays mounted while others are shown: the field takes the keys whenever it is shown.
  const shown = useViewShown();
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (shown) field.current?.focus();
  }, [shown, media, workspace]);
  if (!workspace) return <p className="placeholder">{t('editor.noWorkspace')}</p>;
  if (!media) {
    return (
      <form
        className="placeholder editor-open"
        onSubmit={(e) => {
          e.preventDefault();
          if (typed.trim()) openInEditor(typed.trim());
        }}
      >
        <p>{t('editor.chooseFile')}</p>
        <label>
          {t('editor.filePath')}
          <input ref={field} value={typed} onChange={(e) => setTyped(e.target.value)} placeholder={`${workspace.localPath}/…`} />
        </label>
        <button type="submit" className="primary" disabled={typed.trim() === ''}>
          {t('editor.open')}
        </button>
      </form>
    );
  }
  return (
    <FileEditor
      key={`${workspace.id}\n${media.mediaFilePath}`}
      workspace={workspace}
      mediaFilePath={media.mediaFilePath}
      atMs={media.atMs}
      openSerial={media.serial}
    />
  );
}
