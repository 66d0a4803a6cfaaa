import { commands, unwrap } from '../generated/bindings.js';

const root = document.getElementById('root');
root.innerHTML = `<main><h1>Choose Workspace</h1>
  <ul id="workspaces"></ul>
  <form id="create">
    <input id="name" placeholder="Name" required>
    <input id="parent" placeholder="Folder" required>
    <button type="submit">Create</button>
  </form>
  <p id="error" class="error"></p></main>`;
const listEl = document.getElementById('workspaces');
const errorEl = document.getElementById('error');
const fail = (e) => { errorEl.textContent = String(e); };

async function open(workspace) {
  unwrap(await commands.activateWorkspace(workspace.id));
  // The selector closes itself here, so this call is not answered.
  commands.completeWorkspaceSelection(workspace.id, false);
}

async function refresh() {
  try {
    const list = unwrap(await commands.listWorkspaces());
    listEl.replaceChildren(...list.map((w) => {
      const li = document.createElement('li');
      const label = document.createElement('span');
      label.textContent = `${w.name} — ${w.localPath}`;
      const button = document.createElement('button');
      button.textContent = 'Open';
      button.addEventListener('click', () => open(w).catch(fail));
      li.append(label, button);
      return li;
    }));
    if (list.length === 0) listEl.innerHTML = '<li class="muted">No workspace yet</li>';
  } catch (e) {
    fail(e);
  }
}

document.getElementById('create').addEventListener('submit', async (event) => {
  event.preventDefault();
  try {
    const result = unwrap(await commands.createWorkspace(document.getElementById('name').value,
      document.getElementById('parent').value));
    await open(result.workspace);
  } catch (e) {
    fail(e);
  }
});
refresh();
