// The shell's call interface: commands, plug-in operations and events through the bridge that the
// shell puts into every page.
const bridge = () => {
  if (!window.__TAMRIX__) throw new Error('the desktop shell bridge is missing');
  return window.__TAMRIX__;
};
export const invoke = (cmd, args = {}) => bridge().invoke(cmd, args);
export const listen = (event, handler) => bridge().listen(event, handler);
export const currentWindowLabel = () => bridge().label;
export const convertFileSrc = (path) => bridge().convertFileSrc(path);
export const windowCall = (op, args = {}) => invoke(`plugin:window|${op}`, { label: currentWindowLabel(), ...args });
