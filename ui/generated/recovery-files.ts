// Generated at build time from the recovery files' names. Do not edit.
// The document of the main window's session snapshot; the program's normal exit removes it.
export const SESSION_RECOVERY_FILE = "session-main";
