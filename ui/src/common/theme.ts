// The colour theme of the page, from the preferences: "dark", "light", or "system" (the system's
// choice, followed while the page is open). Every page applies it when it starts; the settings page
// applies a new choice as soon as it is saved.
const query = () => globalThis.matchMedia?.('(prefers-color-scheme: light)');
let chosen = 'dark';

function paint() {
  const light = chosen === 'light' || (chosen === 'system' && query()?.matches === true);
  document.documentElement.dataset.theme = light ? 'light' : 'dark';
}

export function applyTheme(theme: string) {
  chosen = theme;
  paint();
}

query()?.addEventListener('change', paint);
