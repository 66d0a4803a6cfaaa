// Where an export writes: a typed path (the only way on the headless front end) or one chosen in the
// window's save dialog (or folder dialog). An empty path lets the back end choose its default name
// beside the source. The dialog opens on the path in the field, or while it is empty on `startIn`
// (where an empty field writes), never in whatever folder the program was started from.
import { useId } from 'react';
import { ChooseButton } from '../common/ChooseButton';
import { useT } from '../i18n/messages';

interface Props {
  label: string;
  value: string;
  onChange(value: string): void;
  /** "file" asks for a file to save, "folder" for a folder to write into. */
  kind: 'file' | 'folder';
  hint?: string;
  /** Where the dialog opens while the field is empty: the file or folder an empty field writes to. */
  startIn: string;
}

export function OutputPathField({ label, value, onChange, kind, hint, startIn }: Props) {
  const t = useT();
  const hintId = useId();
  const defaultPath = value.trim() || startIn;
  return (
    <div className="field output-path">
      <label>
        <span>{label}</span>
        <input type="text" value={value} onChange={(e) => onChange(e.target.value)} aria-describedby={hint ? hintId : undefined} spellCheck={false} />
      </label>
      <ChooseButton
        label={t('export.choose')}
        operation={kind === 'file' ? 'plugin:dialog|save' : 'plugin:dialog|open'}
        options={kind === 'file' ? { title: label, defaultPath } : { title: label, directory: true, defaultPath }}
        onChosen={onChange}
      />
      {hint && (
        <small id={hintId} className="muted">
          {hint}
        </small>
      )}
    </div>
  );
}
