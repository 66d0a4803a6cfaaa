// The generated bindings module against a fake of the shell's page-side invoke.
import { test } from "node:test";
import assert from "node:assert/strict";
import { pathToFileURL } from "node:url";

const modulePath = process.env.TAMRIX_BINDINGS_JS;
assert.ok(modulePath, "TAMRIX_BINDINGS_JS names the generated module");
const { commands, unwrap } = await import(pathToFileURL(modulePath).href);

// Records every call and answers with whatever the test queued for that command.
function fakeInvoke(replies = {}) {
  const calls = [];
  globalThis.__TAMRIX_IPC__ = {
    invoke(...args) {
      calls.push(args);
      const reply = replies[args[0]];
      if (reply && "reject" in reply) return Promise.reject(reply.reject);
      return Promise.resolve(reply ? reply.resolve : null);
    },
  };
  return calls;
}

const snake = (name) => name.replace(/[A-Z]/g, (c) => "_" + c.toLowerCase());

test("one async function per command, named in camelCase", async () => {
  const names = Object.keys(commands);
  assert.equal(names.length, 150);
  const calls = fakeInvoke();
  for (const name of names) {
    assert.match(name, /^[a-z][A-Za-z0-9]*$/);
    assert.equal(commands[name].constructor.name, "AsyncFunction");
    await commands[name]();
  }
  assert.deepEqual(calls.map((c) => c[0]), names.map(snake));
  assert.equal(names[0], "greet");
  assert.equal(names.at(-1), "updateQuickPaneShortcut");
});

test("arguments travel under their camelCase keys in signature order; none means the name alone", async () => {
  const calls = fakeInvoke();
  await commands.listWorkspaces();
  await commands.moveWorkspaceTreeEntry(3, "a/b.mp4", "c", "d.mp4");
  await commands.enqueueLocalTranscriptionTask(1, "/w/a.mp4", true, false);
  await commands.exportMedia({ mediaFilePath: "/w/a.mp4" });
  assert.deepEqual(calls[0], ["list_workspaces"]);
  assert.deepEqual(calls[1], [
    "move_workspace_tree_entry",
    { workspaceId: 3, sourceRelativePath: "a/b.mp4", targetDirectoryRelativePath: "c", targetName: "d.mp4" },
  ]);
  assert.deepEqual(Object.keys(calls[2][1]), [
    "workspaceId",
    "mediaFilePath",
    "replaceExisting",
    "runPostTranscriptionAudioAnalysis",
  ]);
  assert.deepEqual(calls[3], ["export_media", { request: { mediaFilePath: "/w/a.mp4" } }]);
});

test("an optional argument left out is sent as null", async () => {
  const calls = fakeInvoke();
  await commands.moveWorkspaceTreeEntry(3, "a", "b");
  await commands.openWorkspaceInFileManager(3);
  await commands.sendNativeNotification("Done");
  await commands.updateQuickPaneShortcut();
  assert.deepEqual(calls.map((c) => c[1]), [
    { workspaceId: 3, sourceRelativePath: "a", targetDirectoryRelativePath: "b", targetName: null },
    { workspaceId: 3, relativePath: null },
    { title: "Done", body: null },
    { shortcut: null },
  ]);
  for (const args of calls.map((c) => c[1])) {
    assert.ok(!("app" in args) && !("state" in args) && !("server" in args));
  }
});

test("results are wrapped; failures are values, script errors are thrown", async () => {
  const boom = new TypeError("bridge broke");
  fakeInvoke({
    list_workspaces: { resolve: [{ id: 1 }] },
    delete_workspace: { resolve: null },
    rename_workspace: { reject: "Workspace name cannot be empty" },
    load_emergency_data: { reject: { type: "FileNotFound" } },
    greet: { reject: boom },
  });
  assert.deepEqual(await commands.listWorkspaces(), { status: "ok", data: [{ id: 1 }] });
  assert.deepEqual(await commands.deleteWorkspace(1), { status: "ok", data: null });
  assert.deepEqual(await commands.renameWorkspace(1, " "), { status: "error", error: "Workspace name cannot be empty" });
  assert.deepEqual(await commands.loadEmergencyData("a.json"), { status: "error", error: { type: "FileNotFound" } });
  await assert.rejects(commands.greet("Ada"), (e) => e === boom);
});

test("the default shortcut is returned unwrapped and its rejection thrown", async () => {
  fakeInvoke({ get_default_quick_pane_shortcut: { resolve: "CommandOrControl+Shift+." } });
  assert.equal(await commands.getDefaultQuickPaneShortcut(), "CommandOrControl+Shift+.");
  fakeInvoke({ get_default_quick_pane_shortcut: { reject: "no" } });
  await assert.rejects(commands.getDefaultQuickPaneShortcut(), (e) => e === "no");
});

test("unwrap returns data or throws the error value", () => {
  assert.deepEqual(unwrap({ status: "ok", data: { a: 1 } }), { a: 1 });
  assert.equal(unwrap({ status: "ok", data: null }), null);
  assert.throws(() => unwrap({ status: "error", error: "Failed to open" }), (e) => e === "Failed to open");
});

test("calling without the shell's bridge fails clearly", async () => {
  delete globalThis.__TAMRIX_IPC__;
  await assert.rejects(commands.listWorkspaces(), /IPC bridge is not available/);
});
