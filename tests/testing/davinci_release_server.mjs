// A loopback stand-in for the maker's DaVinci plug-in release service: https on 127.0.0.1 with a
// certificate made at start, a manifest and a plug-in archive (made with Python's zipfile), each
// with its minisign signature beside it ("<path>.sig", Base64 of the signature file), signed by a
// key made at start. `env` holds what the program needs to trust it and find it.
import { spawnSync } from 'node:child_process';
import { generateKeyPairSync, randomBytes, sign } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const b64 = (bytes) => Buffer.from(bytes).toString('base64');

function minisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const id = randomBytes(8);
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const pubkey = b64(`untrusted comment: minisign public key\n${b64(Buffer.concat([Buffer.from('Ed'), id, raw]))}\n`);
  const signFile = (data) => {
    const signature = sign(null, data, privateKey);
    const comment = 'timestamp:1 file:release';
    const global = sign(null, Buffer.concat([signature, Buffer.from(comment)]), privateKey);
    return b64(`untrusted comment: signature\n${b64(Buffer.concat([Buffer.from('Ed'), id, signature]))}\n` +
      `trusted comment: ${comment}\n${b64(global)}\n`);
  };
  return { pubkey, signFile };
}

function pluginArchive(folder, version) {
  const path = join(folder, 'plugin.zip');
  const code = 'import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],"w",zipfile.ZIP_DEFLATED)\n' +
    'z.writestr("com.norva.tamrix/manifest.xml","<manifest/>")\n' +
    'z.writestr("com.norva.tamrix/package.json","{\\"version\\":\\""+sys.argv[2]+"\\"}")\n' +
    'z.writestr("com.norva.tamrix/main.js","")\nz.close()';
  const made = spawnSync('python3', ['-c', code, path, version]);
  if (made.status !== 0) throw new Error(`zip failed: ${made.stderr}`);
  return readFileSync(path);
}

export async function startReleaseServer(version) {
  const folder = mkdtempSync(join(tmpdir(), 'tamrix-release-'));
  const cert = join(folder, 'cert.pem');
  const key = join(folder, 'key.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '1', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1']);
  if (made.status !== 0) throw new Error(`openssl failed: ${made.stderr}`);
  const signer = minisignKey();
  const files = new Map();
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    const body = files.get(req.url);
    res.writeHead(body ? 200 : 404);
    res.end(body ?? '');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = (path) => `https://127.0.0.1:${server.address().port}${path}`;
  const publish = (path, bytes) => {
    files.set(path, Buffer.from(bytes));
    files.set(`${path}.sig`, Buffer.from(signer.signFile(Buffer.from(bytes))));
  };
  publish('/plugin.zip', pluginArchive(folder, version));
  publish('/latest.json', JSON.stringify({ version, windows_url: url('/plugin.zip'), mac_url: url('/plugin-mac.zip') }));
  const programData = join(folder, 'programdata');
  return {
    version,
    downloadUrl: url('/plugin.zip'),
    programData,
    pluginRoot: join(programData, 'Blackmagic Design', 'DaVinci Resolve', 'Support', 'Workflow Integration Plugins'),
    env: { PROGRAMDATA: programData, DAVINCI_PLUGIN_RELEASE_URL: url('/latest.json'), TAMRIX_DAVINCI_PLUGIN_HOST: '127.0.0.1',
      TAMRIX_DAVINCI_PLUGIN_SIGNING_KEY: signer.pubkey, TAMRIX_DAVINCI_PLUGIN_CA_FILE: cert },
    close: () => { server.close(); rmSync(folder, { recursive: true, force: true }); },
  };
}
