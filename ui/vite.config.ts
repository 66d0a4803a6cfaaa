// The interface's build: three pages (the main window, the workspace selector and the quick pane)
// from one React + TypeScript source tree, into the folder CMake names (the build folder), with
// nothing fetched from the network at run time. CMake passes the build folder through the environment,
// and the generated bindings come from there; without it (an editor, `npm test` or `vite` by hand) the
// committed copy in generated/ is used and the output goes to the dev build's folder.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const build = process.env.TAMRIX_UI_BUILD_DIR ?? `${here}../build/dev/ui`;
const generated = process.env.TAMRIX_UI_BUILD_DIR ? `${build}/generated` : `${here}generated`;

export default defineConfig({
  root: here,
  base: '/',
  cacheDir: `${build}/vite-cache`,
  plugins: [react()],
  resolve: { alias: { '@generated': generated } },
  build: {
    outDir: `${build}/dist`,
    emptyOutDir: true,
    // The pages run under a policy without inline scripts; every browser they run in has module preload.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      input: {
        index: `${here}index.html`,
        'workspace-selector': `${here}workspace-selector.html`,
        'quick-pane': `${here}quick-pane.html`,
      },
    },
  },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
  },
});
