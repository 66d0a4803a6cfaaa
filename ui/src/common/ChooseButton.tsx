// A "Choose…" button beside a path field: the window's file or folder dialog, whose answer fills the
// field. Where no dialog can open (the headless front end has no display), it says in the
// interface's language to type the path instead, next to the button.
import { useState } from 'react';
import { pluginCall } from '../client/commands';
import { useT } from '../i18n/messages';

export interface ChooseButtonProps {
  label: string;
  /** "plugin:dialog|open" or "plugin:dialog|save" with its options. */
  operation: 'plugin:dialog|open' | 'plugin:dialog|save';
  options: Record<string, unknown>;
  onChosen(path: string): void;
}

export function ChooseButton({ label, operation, options, onChosen }: ChooseButtonProps) {
  const t = useT();
  const [unavailable, setUnavailable] = useState(false);
  const choose = async () => {
    setUnavailable(false);
    try {
      const picked = await pluginCall<string | null>(operation, { options });
      if (typeof picked === 'string' && picked !== '') onChosen(picked);
    } catch {
      setUnavailable(true);
    }
  };
  return (
    <>
      <button type="button" onClick={() => void choose()}>
        {label}
      </button>
      {unavailable && (
        <small role="status" className="muted">
          {t('dialog.typePath')}
        </small>
      )}
    </>
  );
}
