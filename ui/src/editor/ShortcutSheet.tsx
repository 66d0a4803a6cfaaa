// The sheet of the editor's keys ("?"), read from the action table the key handler uses.
import { ModalDialog } from '../common/ModalDialog';
import { useT } from '../i18n/messages';
import { actionIds, editorActions } from './actions';

export function ShortcutSheet({ onClose }: { onClose: () => void }) {
  const t = useT();
  return (
    <ModalDialog
      title={t('editor.shortcuts')}
      onCancel={onClose}
      className="sheet"
      actions={
        <button type="button" onClick={onClose}>
          {t('editor.close')}
        </button>
      }
    >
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
    </ModalDialog>
  );
}
