// The sheet of the editor's keys ("?"), read from the action table the key handler uses.
import { useT } from '../i18n/messages';
import { actionIds, editorActions } from './actions';

export function ShortcutSheet({ onClose }: { onClose: () => void }) {
  const t = useT();
  return (
    <div className="sheet" role="dialog" aria-modal="true" aria-label={t('editor.shortcuts')} onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <h2>{t('editor.shortcuts')}</h2>
      <table>
        <tbody>
          {actionIds.map((id) => {
            const action = editorActions[id];
            return (
              action.keys && (
                <tr key={id}>
                  <th scope="row">
                    <kbd>{action.keys}</kbd>
                  </th>
                  <td>{t(action.hint)}</td>
                </tr>
              )
            );
          })}
        </tbody>
      </table>
      <button type="button" autoFocus onClick={onClose}>
        {t('editor.close')}
      </button>
    </div>
  );
}
