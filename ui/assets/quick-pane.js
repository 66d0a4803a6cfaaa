import { commands, unwrap } from '../generated/bindings.js';

const root = document.getElementById('root');
root.innerHTML = '<input id="entry" placeholder="Quick entry" autofocus>';
const entry = document.getElementById('entry');
entry.addEventListener('keydown', (event) => {
  if (event.key === 'Escape' || event.key === 'Enter') {
    entry.value = '';
    commands.dismissQuickPane().then(unwrap).catch((e) => console.error(e));
  }
});
window.addEventListener('focus', () => entry.focus());
