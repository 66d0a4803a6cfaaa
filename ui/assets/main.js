import { commands, unwrap } from '../generated/bindings.js';
import { listen } from './core.js';

const root = document.getElementById('root');
root.innerHTML = `<main><h1 id="workspace-name" class="muted">No workspace open</h1>
  <p><button id="switch">Switch workspace</button></p>
  <p id="auth" class="muted"></p><p id="error" class="error"></p></main>`;
const nameEl = document.getElementById('workspace-name');
const errorEl = document.getElementById('error');

async function refresh() {
  try {
    const list = unwrap(await commands.listWorkspaces());
    if (Array.isArray(list) && list.length > 0) {
      nameEl.textContent = list[0].name;
      nameEl.className = '';
    }
  } catch (e) {
    errorEl.textContent = String(e);
  }
}

document.getElementById('switch').addEventListener('click', () =>
  commands.showWorkspaceSelector().then(unwrap).catch((e) => { errorEl.textContent = String(e); }));
listen('auth-callback-received', (e) => { document.getElementById('auth').textContent = e.payload; });
listen('workspace-selection-completed', () => refresh());
refresh();
